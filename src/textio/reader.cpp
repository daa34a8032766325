#include "textio/reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_bytes.h"
#include "host/file_system.h"
#include "textio/byte_scan.h"
#include "textio/file_table.h"
#include "textio/plain_fields.h"
#include "textio/reader_window.h"

namespace textio {

using base::ByteString;
using base::Caller;
using base::raiseFailure;
using namespace base::bytes;
using namespace files;
using namespace reading;

namespace {

// The byte source for a field or line being read from `keep` on: the bytes
// from there stay in the window, `keep` following them when they move.
bool haveByteKeeping(OpenFile& file, int& keep, const Caller& caller) {
  return FileBytes{file, keep, caller}.have();
}

uint8_t peekByte(const OpenFile& file) { return file.window[file.nextByte]; }

void skipByte(OpenFile& file) { ++file.nextByte; }

const uint8_t* unread(const OpenFile& file) { return file.window + file.nextByte; }
const uint8_t* validEnd(const OpenFile& file) { return file.window + file.validBytes; }

// The bytes that end a run of ordinary bytes in a line. The CR after the
// valid bytes stops it.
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
  if (length >= gatherSize) raiseFailure(base::codeTooLong, caller);
}
void checkLength(int length, const Caller& caller) {
  if (length > base::maxStringLength) raiseFailure(base::codeTooLong, caller);
}

// Takes the end of a field or line at the unread byte (passFieldEnd), the
// LF after a CR looked for across a refill that keeps the bytes from `keep`
// on.
void consumeEnd(OpenFile& file, int& keep, const Caller& caller) {
  FileBytes bytes{file, keep, caller};
  passFieldEnd(bytes);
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
  // The bytes lie in a window, whose padding makes the sixteen bytes after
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

// The bytes after the closing quote of a quoted field, its `length` bytes
// at `start` in the window. They need not stay: should reading them need a
// further block, the field moves to the gathering buffer first, and the
// window keeps nothing.
class BytesAfterQuote {
 public:
  BytesAfterQuote(OpenFile& file, int start, int length, const Caller& caller)
      : file_(file), start_(start), length_(length), caller_(caller) {}

  bool have() {
    if (file_.nextByte < file_.validBytes) return true;
    if (!gathered_) {
      copyInChunks(table().gather, file_.window + start_, static_cast<size_t>(length_));
    }
    gathered_ = true;
    return refillForByte(file_, caller_);
  }
  uint8_t peek() const { return peekByte(file_); }
  void skip() { skipByte(file_); }

  // The field's bytes, wherever they are now.
  std::string_view field() const {
    if (gathered_) {
      return {reinterpret_cast<const char*>(table().gather), static_cast<size_t>(length_)};
    }
    return windowBytes(file_, start_, length_);
  }

 private:
  OpenFile& file_;
  int start_;
  int length_;
  const Caller& caller_;
  bool gathered_ = false;
};

// A quoted field: the bytes up to its closing quote, or to the physical end
// when it has none, and what follows the closing quote (passAfterClosingQuote).
[[gnu::noinline]] std::string_view readQuotedField(OpenFile& file, const Caller& caller) {
  skipByte(file);  // the opening quote
  int start = file.nextByte;
  int stop = 0;
  bool closed = false;
  while (!closed && haveByteKeeping(file, start, caller)) {
    const uint8_t* found = closingQuote(unread(file), validEnd(file));
    stop = found ? static_cast<int>(found - file.window) : file.validBytes;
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
  BytesAfterQuote after(file, start, length, caller);
  passAfterClosingQuote(after);
  checkLength(length, caller);
  return after.field();
}

// The first field from the unread byte on. The common case of an unquoted
// field that ends at a comma, CR or Ctrl-Z in the valid bytes and holds no
// byte to drop is inline; the LF after its CR may be looked for in the
// next block, which the window takes after it.
[[gnu::always_inline]] inline std::string_view fieldAfterSpaces(OpenFile& file,
                                                                const Caller& caller);

[[gnu::always_inline]] inline std::string_view nextField(OpenFile& file, const Caller& caller) {
  while (haveByte(file, caller) && peekByte(file) == space) skipByte(file);
  return fieldAfterSpaces(file, caller);
}

// The rest of nextField once the spaces before the field are skipped.
[[gnu::always_inline]] inline std::string_view fieldAfterSpaces(OpenFile& file,
                                                                const Caller& caller) {
  file.readStart = file.offsetAt(file.nextByte);
  if (!haveByte(file, caller) || peekByte(file) == endOfText)
    raiseFailure(base::codePastEnd, caller);
  if (peekByte(file) == quote) return readQuotedField(file, caller);
  // Read into locals once: a store through the window's bytes could alias
  // the file's fields for the compiler.
  const uint8_t* window = file.window;
  const int start = file.nextByte;
  const int stop = static_cast<int>(fieldStop(window + start) - window);
  if (stop == file.validBytes || droppedInField(window[stop])) {
    return readLongField(file, stop, caller);
  }
  file.nextByte = stop;
  int keep = start;  // where the field is once the LF after a CR is looked for
  FileBytes bytes{file, keep, caller};
  passFieldEnd(bytes);
  return windowBytes(file, keep, stop - start);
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
  if (const int error = readFollowingBlock(file, nothingKept); error != 0) {
    table().close(fileSystem(), file);
    raiseSystemFailure(error, hostPath, caller);
  }
}

}  // namespace

namespace reading {

void moveToFront(OpenFile& file, int keep) {
  const int kept = file.validBytes - keep;
  std::memmove(file.window, file.window + keep, static_cast<size_t>(kept));
  file.windowOffset += static_cast<uint64_t>(keep);
  file.validBytes = kept;
  file.nextByte -= keep;
}

void raiseRefusedRead(const OpenFile& file, int error, Caller caller) {
  raiseSystemFailure(error, file.path, caller);
}

void raiseNotInput(int fileNumber, Caller caller) { raiseNotOpenHere(fileNumber, caller); }

bool refillForByte(OpenFile& file, Caller caller) {
  int nothingKept = file.nextByte;
  return readNextBlock(file, nothingKept, caller);
}

// A line that does not end at a CR in the valid bytes: the unread bytes
// before the index `stop` hold no stop byte. It ends at a CR (consumed with
// an LF after it), at a Ctrl-Z (left unread) or at the physical end, and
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
    raiseFailure(base::codePastEnd, caller);
  }
  checkLength(length, caller);
  return windowBytes(file, start, length);
}

std::string_view lineEndAcrossBlocks(OpenFile& file, int start, int length, Caller caller) {
  FileBytes bytes{file, start, caller};
  passFeedAfterReturn(bytes);
  return windowBytes(file, start, length);
}

bool readBlockForLine(OpenFile& file, int start, int stop, std::string_view& line, Caller caller) {
  return blockForLine(file, start, stop, line, caller);
}

std::string_view readFieldAfterSpaces(OpenFile& file, Caller caller) {
  return fieldAfterSpaces(file, caller);
}

}  // namespace reading

void openInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::follow, caller);
}

void openOwnInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::refuse, caller);
}

std::string_view readField(int fileNumber, const Caller& caller) {
  return nextField(inputFile(fileNumber, caller), caller);
}

namespace {

bool isUpperCaseLetter(char byte) { return byte >= 'A' && byte <= 'Z'; }

}  // namespace

namespace {

// skipPastField's loop, telling `acrossLines` (when given) of each field it
// reads that holds a CR: only a quoted field can hold one.
[[gnu::always_inline]] inline bool skipPast(int fileNumber, std::string_view keyword,
                                            FieldsAcrossLines* acrossLines, const Caller& caller) {
  OpenFile& file = inputFile(fileNumber, caller);
  const bool plainFieldsAtOnce =
      keyword.size() >= 2 && isUpperCaseLetter(keyword[0]) && isUpperCaseLetter(keyword[1]);
  const auto first = static_cast<uint8_t>(plainFieldsAtOnce ? keyword[0] | scan::caseBit : 0);
  const auto second = static_cast<uint8_t>(plainFieldsAtOnce ? keyword[1] | scan::caseBit : 0);
  uint64_t retryFrom = 0;
  while (haveByte(file, caller) && peekByte(file) != endOfText) {
    if (plainFieldsAtOnce && file.offsetAt(file.nextByte) >= retryFrom) {
      const PlainFields read =
          readPlainFields(file, first, second, keyword, retryFrom, acrossLines, caller);
      if (read == PlainFields::textEnded) return false;
      if (read == PlainFields::keywordRead) return true;
      continue;
    }
    const std::string_view field = nextField(file, caller);
    if (acrossLines != nullptr &&
        field.find(static_cast<char>(carriageReturn)) != std::string_view::npos) {
      acrossLines->fieldAcrossLines(file.readStart, field.size());
    }
    if (field.size() == keyword.size() && base::upperCaseEquals(field, keyword)) return true;
  }
  return false;
}

}  // namespace

bool skipPastField(int fileNumber, std::string_view keyword, const Caller& caller) {
  return skipPast(fileNumber, keyword, nullptr, caller);
}

bool skipPastField(int fileNumber, std::string_view keyword, FieldsAcrossLines& acrossLines,
                   const Caller& caller) {
  return skipPast(fileNumber, keyword, &acrossLines, caller);
}

namespace {

// The first byte of the last line of a run from `start` to `end`: after
// the CR LF before the one that ends it, every CR of the run ending a line.
int lastLineOfRun(const OpenFile& file, int start, int end) {
  for (int at = end - 3; at >= start; --at) {
    if (file.window[at] == carriageReturn) return at + 2;
  }
  return start;
}

// Whether the runs taken from `first` on can wait for the short line from
// `end` to its stop that goes on after the valid bytes: the window keeps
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
  // short line after it goes on in, while the window keeps it where it is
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
    // While the runs can wait for the short line after them, the block it
    // goes on in is read and the line searched again with those after it.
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
      // The next read is that of atEnd, or that of the line after the run,
      // its stop found already.
      if (end != start && (end == file.validBytes || peekByte(file) == endOfText)) {
        file.readStart = file.offsetAt(lastLineOfRun(file, start, end));
        continue;
      }
      file.readStart = file.offsetAt(end);
      if (!shortLineGoesOn(file, end, stop)) {
        line = reading::lineEndingAt(file, stop, caller);
      } else if (blockForLine(file, end, stop, line, caller)) {
        continue;  // the line is searched again with those after it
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

// The same loop around the wide search, built for it.
[[CMDBUILD_WIDE_SEARCH_TARGET]] bool appendLinesWide(OpenFile& file, int fileNumber,
                                                     std::string_view endLine, ByteString& text,
                                                     const Caller& caller) {
  return appendLines<scan::lineRunWide>(file, fileNumber, endLine, text, caller);
}

}  // namespace

bool appendLinesUntil(int fileNumber, std::string_view endLine, ByteString& text,
                      const Caller& caller) {
  OpenFile& file = inputFile(fileNumber, caller);
  if (scan::haveWideSearch()) return appendLinesWide(file, fileNumber, endLine, text, caller);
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

uint64_t unreadOffset(int fileNumber) {
  const OpenFile* file = slot(fileNumber);
  return file != nullptr && file->direction == Direction::input ? file->offsetAt(file->nextByte)
                                                                : 0;
}

}  // namespace textio
