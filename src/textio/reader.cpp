#include "textio/reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_bytes.h"
#include "host/file_system.h"
#include "textio/byte_scan.h"
#include "textio/file_table.h"
#include "textio/reader_window.h"

namespace textio {

using base::ByteString;
using base::Caller;
using base::raiseFailure;
using namespace base::bytes;
using namespace files;
using reading::blockForLine;
using reading::haveByte;
using reading::moveToFront;
using reading::nextBlockMovesWindow;
using reading::readBlockBehind;
using reading::readNextBlock;
using reading::shortLineGoesOn;

namespace {

// The byte source for a field or line being read from `keep` on: the bytes
// from there stay in the window, `keep` following them when they move.
bool haveByteKeeping(OpenFile& file, int& keep, const Caller& caller) {
  return file.nextByte < file.validBytes || readNextBlock(file, keep, caller);
}

uint8_t peekByte(const OpenFile& file) { return file.window[file.nextByte]; }

void skipByte(OpenFile& file) { ++file.nextByte; }

const uint8_t* unread(const OpenFile& file) { return file.window + file.nextByte; }
const uint8_t* validEnd(const OpenFile& file) { return file.window + file.validBytes; }

// A field or line in the window: the index of its first byte and its length.
std::string_view windowBytes(const OpenFile& file, int start, int length) {
  return {reinterpret_cast<const char*>(file.window + start), static_cast<size_t>(length)};
}

// The bytes that end a run of ordinary bytes in an unquoted field, and in a
// line. The CR behind the valid bytes stops both.
const uint8_t* fieldStop(const uint8_t* at) {
  return scan::firstOf<comma, carriageReturn, endOfText, lineFeed, tab>(at);
}
const uint8_t* lineStop(const uint8_t* at) { return scan::firstOf<carriageReturn, endOfText>(at); }
int fieldStopIndex(const OpenFile& file) {
  return static_cast<int>(fieldStop(unread(file)) - file.window);
}
int lineStopIndex(const OpenFile& file) {
  return static_cast<int>(lineStop(unread(file)) - file.window);
}

// A field or line is too long (15) as soon as this many of its bytes are
// taken, before any further block is read, and when it ends over the
// longest string.
void checkTaken(int length, const Caller& caller) {
  if (length >= gatherSize) raiseFailure(15, caller);
}
void checkLength(int length, const Caller& caller) {
  if (length > base::maxStringLength) raiseFailure(15, caller);
}

// Consumes the comma, or the CR and one LF behind it, that ends a field or
// line, the LF looked for across a refill that keeps the bytes from `keep`
// on; a Ctrl-Z stays unread.
void consumeEnd(OpenFile& file, int& keep, const Caller& caller) {
  const uint8_t byte = peekByte(file);
  if (byte == endOfText) return;
  skipByte(file);
  if (byte == carriageReturn && haveByteKeeping(file, keep, caller) && peekByte(file) == lineFeed) {
    skipByte(file);
  }
}

// Copies sixteen bytes at a time, up to fifteen beyond the count: fewer
// instructions than a call of memcpy for the short runs a field leaves
// between the bytes it drops.
void copyInChunks(uint8_t* to, const uint8_t* from, size_t count) {
  static_assert(scanPadding >= 16);
  for (size_t done = 0; done < count; done += 16) std::memcpy(to + done, from + done, 16);
}

// Collects the bytes of a field that drops some of its bytes in the
// gathering buffer.
class Gathering {
 public:
  explicit Gathering(const Caller& caller) : caller_(caller) {}
  // The bytes lie in a window, whose padding makes the sixteen bytes behind
  // the last of them readable.
  void add(const uint8_t* bytes, size_t count) {
    const size_t taken = std::min(count, static_cast<size_t>(gatherSize) - count_);
    copyInChunks(table().gather + count_, bytes, taken);
    count_ += taken;
    checkTaken(static_cast<int>(count_), caller_);
  }
  std::string_view finish() const {
    checkLength(static_cast<int>(count_), caller_);
    return {reinterpret_cast<const char*>(table().gather), count_};
  }

 private:
  const Caller& caller_;
  size_t count_ = 0;
};

// Gathers the unread bytes up to the first stop byte or the end of the
// valid bytes, in one copy; the stop byte stays unread. True when a stop
// byte was reached, false when the valid bytes ran out first.
bool gatherUntilFieldStop(OpenFile& file, Gathering& gathering) {
  const uint8_t* start = unread(file);
  const uint8_t* at = fieldStop(start);
  gathering.add(start, static_cast<size_t>(at - start));
  file.nextByte += static_cast<int>(at - start);
  return at != validEnd(file);
}

// The one rule for the byte that stopped the search in an unquoted field,
// on every path: LF and TAB are dropped and the field goes on; a comma, a
// CR (and an LF behind it) or a Ctrl-Z ends it.
bool droppedInField(uint8_t byte) { return byte == lineFeed || byte == tab; }

// The stop byte of a gathered field: false when it was dropped.
bool consumeFieldStop(OpenFile& file, const Caller& caller) {
  if (droppedInField(peekByte(file))) {
    skipByte(file);
    return false;
  }
  int nothingKept = file.nextByte;
  consumeEnd(file, nothingKept, caller);
  return true;
}

// An unquoted field from its first byte to drop on, `start` being the index
// of its first byte: what lies before that byte is gathered, then the rest.
std::string_view readDroppingField(OpenFile& file, int start, const Caller& caller) {
  Gathering field(caller);
  field.add(file.window + start, static_cast<size_t>(file.nextByte - start));
  while (haveByte(file, caller)) {
    if (gatherUntilFieldStop(file, field) && consumeFieldStop(file, caller)) break;
  }
  return field.finish();
}

// An unquoted field that the valid bytes do not end, or that holds a byte
// to drop: the unread bytes before the index `stop` hold no stop byte.
// Out of line, like the other slow paths, to keep the common one small.
[[gnu::noinline]] std::string_view readLongField(OpenFile& file, int stop, const Caller& caller) {
  int start = file.nextByte;
  while (stop == file.validBytes) {
    file.nextByte = stop;
    checkTaken(stop - start, caller);
    if (!readNextBlock(file, start, caller)) {  // the field ends at the physical end
      checkLength(file.validBytes - start, caller);
      return windowBytes(file, start, file.validBytes - start);
    }
    stop = fieldStopIndex(file);
  }
  file.nextByte = stop;
  if (droppedInField(peekByte(file))) return readDroppingField(file, start, caller);
  const int length = stop - start;
  checkTaken(length, caller);
  consumeEnd(file, start, caller);
  checkLength(length, caller);
  return windowBytes(file, start, length);
}

// A quoted field: the bytes up to its closing quote, or to the physical end
// when it has none. Spaces, TABs and LFs behind the closing quote are
// skipped, and a comma or a CR (and an LF) behind them is consumed.
[[gnu::noinline]] std::string_view readQuotedField(OpenFile& file, const Caller& caller) {
  skipByte(file);  // the opening quote
  int start = file.nextByte;
  int stop = 0;
  bool closed = false;
  while (!closed && haveByteKeeping(file, start, caller)) {
    const size_t left = static_cast<size_t>(file.validBytes - file.nextByte);
    const void* found = std::memchr(unread(file), quote, left);
    stop = found ? static_cast<int>(static_cast<const uint8_t*>(found) - file.window)
                 : file.validBytes;
    checkTaken(stop - start, caller);
    file.nextByte = stop;
    closed = found != nullptr;
  }
  if (!closed) stop = file.validBytes;
  const int length = stop - start;
  if (!closed) {
    checkLength(length, caller);
    return windowBytes(file, start, length);
  }
  skipByte(file);  // the closing quote
  // What lies between the closing quote and the end of the field need not
  // stay: should reading it need a further block, the field moves to the
  // gathering buffer first, and the window keeps nothing.
  bool gathered = false;
  const auto haveFollowingByte = [&file, &gathered, start, length, &caller] {
    if (file.nextByte < file.validBytes) return true;
    if (!gathered) copyInChunks(table().gather, file.window + start, static_cast<size_t>(length));
    gathered = true;
    return reading::refillForByte(file, caller);
  };
  while (haveFollowingByte()) {
    const uint8_t byte = peekByte(file);
    if (byte != space && byte != tab && byte != lineFeed) break;
    skipByte(file);
  }
  if (haveFollowingByte()) {
    const uint8_t byte = peekByte(file);
    if (byte == comma) {
      skipByte(file);
    } else if (byte == carriageReturn) {
      skipByte(file);
      if (haveFollowingByte() && peekByte(file) == lineFeed) skipByte(file);
    }
  }
  checkLength(length, caller);
  if (gathered) return {reinterpret_cast<const char*>(table().gather), static_cast<size_t>(length)};
  return windowBytes(file, start, length);
}

// The first field from the unread byte on. The common case of an unquoted
// field that ends at a comma, CR or Ctrl-Z in the valid bytes and holds no
// byte to drop is inline; the LF behind its CR may be looked for in the
// next block, which the window takes behind it.
[[gnu::always_inline]] inline std::string_view fieldBehindSpaces(OpenFile& file,
                                                                 const Caller& caller);

[[gnu::always_inline]] inline std::string_view nextField(OpenFile& file, const Caller& caller) {
  while (haveByte(file, caller) && peekByte(file) == space) skipByte(file);
  return fieldBehindSpaces(file, caller);
}

// The rest of nextField once the spaces before the field are skipped.
[[gnu::always_inline]] inline std::string_view fieldBehindSpaces(OpenFile& file,
                                                                 const Caller& caller) {
  file.readStart = file.offsetAt(file.nextByte);
  if (!haveByte(file, caller) || peekByte(file) == endOfText) raiseFailure(62, caller);
  if (peekByte(file) == quote) return readQuotedField(file, caller);
  // Read into locals once: a store through the window's bytes could alias
  // the file's fields for the compiler.
  const uint8_t* window = file.window;
  const int start = file.nextByte;
  const int stop = static_cast<int>(fieldStop(window + start) - window);
  const uint8_t byte = window[stop];
  if (stop == file.validBytes || droppedInField(byte)) return readLongField(file, stop, caller);
  file.nextByte = stop + (byte == endOfText ? 0 : 1);
  if (byte == carriageReturn) {
    if (file.nextByte < file.validBytes) {
      if (window[file.nextByte] == lineFeed) ++file.nextByte;
    } else {
      int keep = start;
      if (readNextBlock(file, keep, caller) && peekByte(file) == lineFeed) skipByte(file);
      return windowBytes(file, keep, stop - start);
    }
  }
  return windowBytes(file, start, stop - start);
}

void openForReading(const ByteString& path, int fileNumber, host::LinkPolicy links,
                    const Caller& caller) {
  checkDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string& hostPath = resolvedHostPath(path.view(), caller);
  const host::IoResult opened = fileSystem().openRead(hostPath, links);
  if (opened.error != 0) raiseSystemFailure(opened.error, hostPath, caller);
  file.direction = Direction::input;
  file.handle = static_cast<host::FileHandle>(opened.value);
  file.posixRequests = fileSystem().makesPosixRequests();
  file.path = hostPath;
  file.window = table().windows[fileNumber - 1];
  // The first block is read at once; when that is refused the open fails
  // and leaves the number free.
  int nothingKept = 0;
  if (const int error = readBlockBehind(file, nothingKept); error != 0) {
    table().close(fileSystem(), file);
    raiseSystemFailure(error, hostPath, caller);
  }
}

}  // namespace

namespace reading {

void moveToFront(OpenFile& file, int& keep) {
  const int kept = file.validBytes - keep;
  std::memmove(file.window, file.window + keep, static_cast<size_t>(kept));
  file.windowOffset += static_cast<uint64_t>(keep);
  file.validBytes = kept;
  file.nextByte -= keep;
  keep = 0;
}

void raiseRefusedRead(const OpenFile& file, int error, Caller caller) {
  raiseSystemFailure(error, file.path, caller);
}

void raiseNotInput(int fileNumber, Caller caller) {
  const OpenFile* file = slot(fileNumber);
  raiseFailure(file == nullptr || file->direction == Direction::free ? 52 : 54, caller);
}

bool refillForByte(OpenFile& file, Caller caller) {
  int nothingKept = file.nextByte;
  return readNextBlock(file, nothingKept, caller);
}

// A line that does not end at a CR in the valid bytes: the unread bytes
// before the index `stop` hold no stop byte. It ends at a CR (consumed with
// an LF behind it), at a Ctrl-Z (left unread) or at the physical end, and
// is empty only when it ends at a CR.
std::string_view readLongLine(OpenFile& file, int stop, Caller caller) {
  int start = file.nextByte;
  bool ended = false;
  while (stop == file.validBytes) {
    file.nextByte = stop;
    checkTaken(stop - start, caller);
    if (!readNextBlock(file, start, caller)) {
      ended = true;
      break;
    }
    stop = lineStopIndex(file);
  }
  if (!ended) {
    checkTaken(stop - start, caller);
    file.nextByte = stop;
  }
  const int length = file.nextByte - start;
  if (!ended && peekByte(file) == carriageReturn) {
    consumeEnd(file, start, caller);
  } else if (length == 0) {
    raiseFailure(62, caller);
  }
  checkLength(length, caller);
  return windowBytes(file, start, length);
}

std::string_view lineEndAcrossBlocks(OpenFile& file, int start, int length, Caller caller) {
  if (readNextBlock(file, start, caller) && peekByte(file) == lineFeed) skipByte(file);
  return windowBytes(file, start, length);
}

bool readBlockForLine(OpenFile& file, int start, int stop, std::string_view& line, Caller caller) {
  return blockForLine(file, start, stop, line, caller);
}

}  // namespace reading

void openInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::follow, caller);
}

void openOwnInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::refuse, caller);
}

std::string_view readField(int fileNumber, const Caller& caller) {
  return nextField(reading::inputFile(fileNumber, caller), caller);
}

namespace {

bool isUpperCaseLetter(char byte) { return byte >= 'A' && byte <= 'Z'; }

// How far readPlainFields took the text.
enum class PlainFields { readOn, textEnded, keywordRead };

// The offset in the file of a byte in the window.
uint64_t offsetOf(const OpenFile& file, const uint8_t* byte) {
  return file.offsetAt(static_cast<int>(byte - file.window));
}

const uint8_t* behindSpaces(const uint8_t* at) {
  while (*at == space) ++at;  // the CR behind the valid bytes stops it
  return at;
}

// A field that ends at the physical end of the file, its first byte at the
// index `start`, after the read that found the end: what nextField would
// have done with it, with no further request than nextField makes.
PlainFields plainFieldAtEnd(OpenFile& file, int start, std::string_view keyword,
                            const Caller& caller) {
  const uint8_t* first = behindSpaces(file.window + start);
  const uint8_t* end = file.window + file.validBytes;
  file.nextByte = file.validBytes;
  if (start == file.validBytes) return PlainFields::textEnded;  // a comma was the last byte
  file.readStart = offsetOf(file, first);
  if (first != end) return PlainFields::readOn;  // the field ends at the physical end
  // Spaces alone: nextField asks for a byte once more.
  const std::string_view field = fieldBehindSpaces(file, caller);
  const bool found = field.size() == keyword.size() && base::upperCaseEquals(field, keyword);
  return found ? PlainFields::keywordRead : PlainFields::readOn;
}

// A plain field as long as this goes the ordinary way, so that the bytes
// kept across a refill stay few and a field too long fails as it does.
constexpr int longestPlainField = 1024;

// The first byte of the field behind a comma or CR; the LF behind a CR goes
// with it, once it is read.
int behindSeparator(const OpenFile& file, const uint8_t* separator) {
  int next = static_cast<int>(separator - file.window) + 1;
  if (*separator == carriageReturn && next < file.validBytes && file.window[next] == lineFeed) {
    ++next;
  }
  return next;
}

// The last scan of readPlainFields, in indices into the window, which move
// with its bytes when a block is read: where it began, the last separator
// in it (-1 when it has none) and where the field ended by that separator
// began, or at least the field before it. Small enough to go in registers.
struct LastScan {
  int from;
  int lastSeparator;
  int fieldStartBefore;
};

// Where the last field read began, behind the separator before the last,
// looked for only when it is needed: -1 when the last scan ended no field
// (no field was read before it in this call, or the read site names it
// already).
int lastFieldRead(const OpenFile& file, LastScan last) {
  if (last.lastSeparator < 0) return -1;
  const uint8_t* before =
      scan::lastSeparator(file.window + last.from, file.window + last.lastSeparator);
  return before != nullptr ? behindSeparator(file, before) : last.fieldStartBefore;
}

void nameLastFieldRead(OpenFile& file, LastScan last) {
  if (const int start = lastFieldRead(file, last); start >= 0) {
    file.readStart = offsetOf(file, behindSpaces(file.window + start));
  }
}

// What readPlainFields leaves when it stops before a byte that plain runs
// do not take: the fields before the one that holds it, which begins at
// `fieldStart`, read, that one unread, and the offset behind the byte from
// which they may go on.
PlainFields stopBefore(OpenFile& file, int fieldStart, LastScan last, const uint8_t* stop,
                       uint64_t& retryFrom) {
  nameLastFieldRead(file, last);
  file.nextByte = fieldStart;
  retryFrom = offsetOf(file, stop) + 1;
  return PlainFields::readOn;
}

// The field a plain run stops at, read as nextField reads it from the start
// of its field when its bytes and those behind it that nextField looks at
// lie in the valid bytes: then no request is made, and no failure can be
// raised. `outside` when they do not, nothing read.
enum class FieldInWindow { outside, read, keywordRead };

// What the read leaves: `first` names the field, which ends before `next`.
FieldInWindow fieldReadInWindow(OpenFile& file, const uint8_t* first, std::string_view field,
                                const uint8_t* next, std::string_view keyword) {
  file.readStart = offsetOf(file, first);
  file.nextByte = static_cast<int>(next - file.window);
  const bool isKeyword = field.size() == keyword.size() && base::upperCaseEquals(field, keyword);
  return isKeyword ? FieldInWindow::keywordRead : FieldInWindow::read;
}

FieldInWindow readQuotedInWindow(OpenFile& file, const uint8_t* opening, std::string_view keyword) {
  const uint8_t* end = validEnd(file);
  const uint8_t* content = opening + 1;
  const void* closingFound = std::memchr(content, quote, static_cast<size_t>(end - content));
  if (closingFound == nullptr) return FieldInWindow::outside;
  const auto* closing = static_cast<const uint8_t*>(closingFound);
  const auto length = static_cast<size_t>(closing - content);
  if (length > static_cast<size_t>(base::maxStringLength)) return FieldInWindow::outside;
  // As readQuotedField: spaces, TABs and LFs, then a comma or a CR and an LF.
  const uint8_t* at = closing + 1;
  while (at != end && (*at == space || *at == tab || *at == lineFeed)) ++at;
  if (at == end) return FieldInWindow::outside;
  if (*at == comma) {
    ++at;
  } else if (*at == carriageReturn) {
    if (++at == end) return FieldInWindow::outside;
    if (*at == lineFeed) ++at;
  }
  return fieldReadInWindow(file, opening, {reinterpret_cast<const char*>(content), length}, at,
                           keyword);
}

// An unquoted field, as fieldBehindSpaces reads it when it holds no byte to
// drop and ends in the valid bytes, with the LF behind its CR.
FieldInWindow readUnquotedInWindow(OpenFile& file, const uint8_t* first, std::string_view keyword) {
  const uint8_t* end = validEnd(file);
  const uint8_t* stop = fieldStop(first);
  if (stop == end || droppedInField(*stop)) return FieldInWindow::outside;
  const uint8_t* next = stop + (*stop == endOfText ? 0 : 1);
  if (*stop == carriageReturn) {
    if (next == end) return FieldInWindow::outside;
    if (*next == lineFeed) ++next;
  }
  return fieldReadInWindow(
      file, first, {reinterpret_cast<const char*>(first), static_cast<size_t>(stop - first)}, next,
      keyword);
}

// The field that holds the byte a run stopped at, `stop`, its first byte at
// `fieldStart`: a quote, or the keyword's letters behind spaces alone.
FieldInWindow readStoppingField(OpenFile& file, const uint8_t* fieldStart, const uint8_t* stop,
                                std::string_view keyword) {
  if (*stop == quote) return readQuotedInWindow(file, stop, keyword);
  if (*stop == endOfText || *stop == lineFeed || behindSpaces(fieldStart) != stop) {
    return FieldInWindow::outside;
  }
  return readUnquotedInWindow(file, stop, keyword);
}

// Reads plain fields, many lines of them at once, as nextField would read
// them one by one: fields that are not quoted, hold no lone LF and cannot
// equal a keyword that begins with `first` and `second` (lower case; see
// scan::plainRun). The requests are those nextField makes: a block is read
// when the field being read goes on behind the valid bytes. A field where
// that is no longer so is read in place when it lies in the window (see
// readStoppingField), and the fields behind it are taken as by a new call;
// otherwise it stops at that field, read up to its first byte, and sets
// `retryFrom` to the offset behind the byte that made it stop. What a
// person is told of a failure names the last field read, as when each is
// read alone.
PlainFields readPlainFields(OpenFile& file, uint8_t first, uint8_t second, std::string_view keyword,
                            uint64_t& retryFrom, const Caller& caller) {
  // Where it has got to, in indices into the window: this call's first
  // byte, where a field begins; the first byte of the field being read;
  // where the last scan began.
  int low = file.nextByte;
  int fieldStart = file.nextByte;
  int scannedFrom = file.nextByte;
  bool afterReturn = false;  // the byte before the scan is a CR
  for (;;) {
    const uint8_t* window = file.window;
    const uint8_t* validEnd = window + file.validBytes;
    const uint8_t* scanned = window + scannedFrom;
    const uint8_t* runEnd =
        scan::plainRun(scanned, validEnd, window + low, first, second, afterReturn);
    // The field being read now begins behind the last separator scanned.
    const int fieldStartBefore = fieldStart;
    const uint8_t* separator = scan::lastSeparator(scanned, runEnd);
    if (separator != nullptr) fieldStart = behindSeparator(file, separator);
    const auto lastScan = [&] {
      const int lastSeparator = separator != nullptr ? static_cast<int>(separator - window) : -1;
      return LastScan{scannedFrom, lastSeparator, fieldStartBefore};
    };
    if (runEnd != validEnd || file.validBytes - fieldStart > longestPlainField) {
      // The field stopped at is read here when it lies in the window, and
      // plain fields go on behind it as a new call would take them, unless
      // the text ends or the next byte needs a read.
      if (runEnd != validEnd) {
        const FieldInWindow read = readStoppingField(file, window + fieldStart, runEnd, keyword);
        if (read == FieldInWindow::keywordRead) return PlainFields::keywordRead;
        if (read == FieldInWindow::read) {
          if (file.nextByte == file.validBytes || peekByte(file) == endOfText) {
            return PlainFields::readOn;
          }
          low = fieldStart = scannedFrom = file.nextByte;
          afterReturn = false;
          continue;
        }
      }
      return stopBefore(file, fieldStart, lastScan(), runEnd, retryFrom);
    }
    // The field goes on behind the valid bytes: the next block, or its end.
    // A field-by-field read has begun the field by now, unless it is spaces
    // so far; else the last field read is the one before it.
    if (const uint8_t* begun = behindSpaces(window + fieldStart); begun != validEnd) {
      file.readStart = offsetOf(file, begun);
    } else {
      nameLastFieldRead(file, lastScan());
    }
    afterReturn = validEnd[-1] == carriageReturn;
    const int validBefore = file.validBytes;
    int keep = fieldStart;
    if (const int error = readBlockBehind(file, keep); error != 0) {
      raiseSystemFailure(error, file.path, caller);
    }
    const int moved = fieldStart - keep;
    const int end = validBefore - moved;  // where the new block begins
    low = std::max(low - moved, 0);
    fieldStart = keep;
    scannedFrom = end;
    if (file.validBytes == end) {  // the physical end
      if (keep == end && afterReturn) {
        file.nextByte = end;  // nextField looked for an LF behind the CR, and looks again
        return PlainFields::readOn;
      }
      return plainFieldAtEnd(file, keep, keyword, caller);
    }
    if (afterReturn && keep == end && file.window[end] == lineFeed) ++fieldStart;
    // The last byte before the new block may pair with the first in it.
    const uint8_t* last = file.window + end - 1;
    if (end > fieldStart && scan::plain::beginsKeyword(last, file.window + low, first, second)) {
      return stopBefore(file, fieldStart, {scannedFrom, -1, 0}, last, retryFrom);
    }
  }
}

}  // namespace

bool skipPastField(int fileNumber, std::string_view keyword, const Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  const bool plainFieldsAtOnce =
      keyword.size() >= 2 && isUpperCaseLetter(keyword[0]) && isUpperCaseLetter(keyword[1]);
  const auto first = static_cast<uint8_t>(plainFieldsAtOnce ? keyword[0] | scan::caseBit : 0);
  const auto second = static_cast<uint8_t>(plainFieldsAtOnce ? keyword[1] | scan::caseBit : 0);
  uint64_t retryFrom = 0;
  while (haveByte(file, caller) && peekByte(file) != endOfText) {
    if (plainFieldsAtOnce && file.offsetAt(file.nextByte) >= retryFrom) {
      const PlainFields read = readPlainFields(file, first, second, keyword, retryFrom, caller);
      if (read == PlainFields::textEnded) return false;
      if (read == PlainFields::keywordRead) return true;
      continue;
    }
    const std::string_view field = nextField(file, caller);
    if (field.size() == keyword.size() && base::upperCaseEquals(field, keyword)) return true;
  }
  return false;
}

namespace {

// The first byte of the last line of a run from `start` to `end`: behind
// the CR LF before the one that ends it, every CR of the run ending a line.
int lastLineOfRun(const OpenFile& file, int start, int end) {
  for (int at = end - 3; at >= start; --at) {
    if (file.window[at] == carriageReturn) return at + 2;
  }
  return start;
}

// Whether the runs taken from `first` on can wait for the short line from
// `end` to its stop that goes on behind the valid bytes: the window keeps
// them where they are when the next block is read, and the text has the
// room for them, so that they cannot make it too long either.
bool runsWaitFor(const OpenFile& file, const ByteString& text, int first, int end, int stop) {
  return end < file.validBytes && shortLineGoesOn(file, end, stop) && !text.empty() &&
         !nextBlockMovesWindow(file) && static_cast<size_t>(end - first) <= text.spareRoom();
}

// The loop of appendLinesUntil, with `runOfLines` as the search for a run
// of lines: inline in each of the versions below, so that the search is
// inline in it.
template <scan::LineRun (*runOfLines)(const uint8_t*, const uint8_t*, std::string_view)>
[[gnu::always_inline]] inline bool appendLines(OpenFile& file, int fileNumber,
                                               std::string_view endLine, ByteString& text,
                                               const Caller& caller) {
  // The first byte of the runs taken for the text but not appended yet, -1
  // when there are none. A run waits across the read of the block that the
  // short line behind it goes on in, while the window keeps it where it is
  // and the text has the room for it: appended later it cannot fail, as
  // appended at once it would not. The runs of a text then take a few
  // appends instead of one a block.
  int waiting = -1;
  const auto appendWaiting = [&](int upTo) {
    if (waiting >= 0 && upTo != waiting) {
      text.append(windowBytes(file, waiting, upTo - waiting), caller);
    }
    waiting = -1;
  };
  while (haveByte(file, caller) && peekByte(file) != endOfText) {
    // Lines that end in CR LF within the valid bytes, up to the end line:
    // their bytes and line ends are the text's bytes as they stand, unless
    // they would make it too long: then line by line, which fails at the
    // line that does.
    const int first = waiting >= 0 ? waiting : file.nextByte;
    int start = file.nextByte;
    int end = 0;
    int stop = 0;
    std::string_view line;
    // While the runs can wait for the short line behind them, the block it
    // goes on in is read and the line searched again with those behind it.
    bool textEndedInLine = false;
    for (;;) {
      const scan::LineRun run = runOfLines(unread(file), validEnd(file), endLine);
      end = static_cast<int>(run.end - file.window);
      stop = static_cast<int>(run.stop - file.window);
      if (!runsWaitFor(file, text, first, end, stop)) break;
      waiting = first;
      file.readStart = file.offsetAt(end);
      try {
        textEndedInLine = !blockForLine(file, end, stop, line, caller);
      } catch (...) {
        appendWaiting(end);  // a refused read leaves the text as the loop leaves it
        throw;
      }
      if (textEndedInLine) break;
      start = end;
    }
    if (textEndedInLine) {
      appendWaiting(end);
    } else if (end != start && text.length() + (end - first) > base::maxStringLength) {
      appendWaiting(start);
      line = readLine(fileNumber, caller);
    } else {
      file.nextByte = end;
      appendWaiting(start);
      if (end != start) text.append(windowBytes(file, start, end - start), caller);
      // The next read is that of atEnd, or that of the line behind the run,
      // its stop found already.
      if (end != start && (end == file.validBytes || peekByte(file) == endOfText)) {
        file.readStart = file.offsetAt(lastLineOfRun(file, start, end));
        continue;
      }
      file.readStart = file.offsetAt(end);
      if (!shortLineGoesOn(file, end, stop)) {
        line = reading::lineEndingAt(file, stop, caller);
      } else if (blockForLine(file, end, stop, line, caller)) {
        continue;  // the line is searched again with those behind it
      }
    }
    if (line == endLine) return true;
    text.append(line, caller);
    text.append(lineEnd, caller);
  }
  return false;
}

bool appendLinesNarrow(OpenFile& file, int fileNumber, std::string_view endLine, ByteString& text,
                       const Caller& caller) {
  return appendLines<scan::lineRunNarrow>(file, fileNumber, endLine, text, caller);
}

#if defined(CMDBUILD_WIDE_LINE_RUN)
[[gnu::target("avx2")]] bool appendLinesWide(OpenFile& file, int fileNumber,
                                             std::string_view endLine, ByteString& text,
                                             const Caller& caller) {
  return appendLines<scan::lineRunWide>(file, fileNumber, endLine, text, caller);
}
#endif

}  // namespace

bool appendLinesUntil(int fileNumber, std::string_view endLine, ByteString& text,
                      const Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
#if defined(CMDBUILD_WIDE_LINE_RUN)
  if (scan::haveWideSearch()) return appendLinesWide(file, fileNumber, endLine, text, caller);
#endif
  return appendLinesNarrow(file, fileNumber, endLine, text, caller);
}

std::optional<ReadSite> readSite(int fileNumber) {
  const OpenFile* file = slot(fileNumber);
  if (file == nullptr || file->direction != Direction::input) return std::nullopt;
  return ReadSite{file->path, file->readStart};
}

uint64_t readStart(int fileNumber) {
  const OpenFile* file = slot(fileNumber);
  return file != nullptr && file->direction == Direction::input ? file->readStart : 0;
}

}  // namespace textio
