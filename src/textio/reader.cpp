#include "textio/reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/file_system.h"
#include "textio/byte_scan.h"
#include "textio/file_table.h"

namespace textio {

using base::ByteString;
using base::Caller;
using base::raiseFailure;
using namespace files;
using reading::endOfText;
using reading::haveByte;

namespace {

constexpr uint8_t space = 32, tab = 9, lineFeed = 10, carriageReturn = 13, quote = 34, comma = 44;

// Reads the block that begins at the first unread byte into the other
// buffer, which becomes the current one; the errno of a refused read, 0
// otherwise.
int refillBlock(OpenFile& file) {
  const uint64_t at = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  uint8_t* into = file.blocks[1 - file.current];
  const host::IoResult read = files::readAt(file, at, into, blockSize);
  if (read.error != 0) return read.error;
  file.current = 1 - file.current;
  file.blockOffset = at;
  file.validBytes = static_cast<int>(read.value);
  file.nextByte = 0;
  into[file.validBytes] = carriageReturn;
  return 0;
}

uint8_t peekByte(const OpenFile& file) { return file.block()[file.nextByte]; }

void skipByte(OpenFile& file) { ++file.nextByte; }

// Consumes one LF directly behind a CR just consumed, across a refill.
inline void skipLineFeedAfterReturn(OpenFile& file, const Caller& caller) {
  if (haveByte(file, caller) && peekByte(file) == lineFeed) skipByte(file);
}

const uint8_t* unread(const OpenFile& file) { return file.block() + file.nextByte; }
const uint8_t* blockEnd(const OpenFile& file) { return file.block() + file.validBytes; }

std::string_view bytesBetween(const uint8_t* start, const uint8_t* end) {
  return {reinterpret_cast<const char*>(start), static_cast<size_t>(end - start)};
}

// The bytes that end a run of ordinary bytes in an unquoted field, and in a
// line. The CR behind the block stops both.
const uint8_t* fieldStop(const uint8_t* at) {
  return scan::firstOf<comma, carriageReturn, endOfText, lineFeed, tab>(at);
}
const uint8_t* lineStop(const uint8_t* at) { return scan::firstOf<carriageReturn, endOfText>(at); }

// Copies sixteen bytes at a time, up to fifteen beyond the count: fewer
// instructions than a call of memcpy for the short runs a field or line
// leaves in a block.
void copyInChunks(uint8_t* to, const uint8_t* from, size_t count) {
  static_assert(scanPadding >= 16);
  for (size_t done = 0; done < count; done += 16) std::memcpy(to + done, from + done, 16);
}

// Collects the bytes of a field or line that crosses blocks in the
// gathering buffer.
class Gathering {
 public:
  explicit Gathering(const Caller& caller) : caller_(caller) {}
  // The bytes lie in a block, whose padding makes the sixteen bytes behind
  // the last of them readable.
  void add(const uint8_t* bytes, size_t count) {
    const size_t taken = std::min(count, static_cast<size_t>(gatherSize) - count_);
    copyInChunks(table().gather + count_, bytes, taken);
    count_ += taken;
    if (count_ == gatherSize) raiseFailure(15, caller_);
  }
  std::string_view finish() const {
    if (count_ > static_cast<size_t>(base::maxStringLength)) raiseFailure(15, caller_);
    return {reinterpret_cast<const char*>(table().gather), count_};
  }

 private:
  const Caller& caller_;
  size_t count_ = 0;
};

// Gathers the unread bytes of the block up to the first stop byte or the
// block's end, in one copy; the stop byte stays unread. True when a stop
// byte was reached, false when the block ran out first.
template <const uint8_t* (*stop)(const uint8_t*)>
bool gatherUntil(OpenFile& file, Gathering& gathering) {
  const uint8_t* start = unread(file);
  const uint8_t* at = stop(start);
  gathering.add(start, static_cast<size_t>(at - start));
  file.nextByte += static_cast<int>(at - start);
  return at != blockEnd(file);
}

// The same for a quoted field, which ends at the closing quote only.
bool gatherUntilQuote(OpenFile& file, Gathering& gathering) {
  const uint8_t* start = unread(file);
  const size_t length = static_cast<size_t>(file.validBytes - file.nextByte);
  const void* found = std::memchr(start, quote, length);
  const size_t taken =
      found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - start) : length;
  gathering.add(start, taken);
  file.nextByte += static_cast<int>(taken);
  return taken != length;
}

void readQuotedField(OpenFile& file, Gathering& field, const Caller& caller) {
  skipByte(file);  // the opening quote
  bool closed = false;
  while (!closed && haveByte(file, caller)) closed = gatherUntilQuote(file, field);
  if (!closed) return;  // an unclosed quote ends at the physical end
  skipByte(file);       // the closing quote
  while (haveByte(file, caller)) {
    const uint8_t byte = peekByte(file);
    if (byte != space && byte != tab && byte != lineFeed) break;
    skipByte(file);
  }
  if (!haveByte(file, caller)) return;
  if (peekByte(file) == comma) {
    skipByte(file);
  } else if (peekByte(file) == carriageReturn) {
    skipByte(file);
    skipLineFeedAfterReturn(file, caller);
  }
}

// The one rule for the byte that stopped the search in an unquoted field,
// for both the straight and the gathering path: LF and TAB are dropped and
// the field goes on (false); a comma, or a CR and an LF behind it, is
// consumed and ends the field, and so does a Ctrl-Z, which stays unread
// (true).
bool droppedInField(uint8_t byte) { return byte == lineFeed || byte == tab; }

bool consumeFieldStop(OpenFile& file, const Caller& caller) {
  const uint8_t byte = peekByte(file);
  if (byte == endOfText) return true;
  skipByte(file);
  if (byte == carriageReturn) skipLineFeedAfterReturn(file, caller);
  return !droppedInField(byte);
}

void readUnquotedField(OpenFile& file, Gathering& field, const Caller& caller) {
  while (haveByte(file, caller)) {
    if (gatherUntil<fieldStop>(file, field) && consumeFieldStop(file, caller)) return;
  }
}

// Takes the first `known` unread bytes, which the straight path has found
// to hold no stop byte, so that they are not searched again.
void takeKnown(OpenFile& file, Gathering& gathering, int known) {
  gathering.add(unread(file), static_cast<size_t>(known));
  file.nextByte += known;
}

// Every field that cannot be handed out straight from the block: quoted,
// across a refill, or holding bytes to drop. Out of line, like the other
// slow paths, to keep the common one small.
[[gnu::noinline]] std::string_view readGatheredField(OpenFile& file, int known,
                                                     const Caller& caller) {
  Gathering field(caller);
  takeKnown(file, field, known);
  if (known == 0 && peekByte(file) == quote) {
    readQuotedField(file, field, caller);
  } else {
    readUnquotedField(file, field, caller);
  }
  return field.finish();
}

// Every line that does not end at a CR inside the current block.
[[gnu::noinline]] std::string_view readGatheredLine(OpenFile& file, int known,
                                                    const Caller& caller) {
  Gathering line(caller);
  takeKnown(file, line, known);
  bool tookByte = known > 0;
  while (haveByte(file, caller)) {
    const int before = file.nextByte;
    const bool stopped = gatherUntil<lineStop>(file, line);
    tookByte = tookByte || file.nextByte > before;
    if (!stopped) continue;
    if (peekByte(file) == endOfText) break;
    skipByte(file);  // the CR
    skipLineFeedAfterReturn(file, caller);
    return line.finish();
  }
  if (!tookByte) raiseFailure(62, caller);
  return line.finish();
}

void openForReading(const ByteString& path, int fileNumber, host::LinkPolicy links,
                    const Caller& caller) {
  const std::string dosPath = checkedDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string hostPath = resolvedHostPath(dosPath, caller);
  const host::IoResult opened = fileSystem().openRead(hostPath, links);
  if (opened.error != 0) raiseSystemFailure(opened.error, hostPath, caller);
  file.direction = Direction::input;
  file.handle = static_cast<host::FileHandle>(opened.value);
  file.posixRequests = fileSystem().makesPosixRequests();
  file.path = hostPath;
  // The first block is read at once; when that is refused the open fails
  // and leaves the number free.
  if (const int error = refillBlock(file); error != 0) {
    table().close(fileSystem(), file);
    raiseSystemFailure(error, hostPath, caller);
  }
}

}  // namespace

namespace reading {

void raiseNotInput(int fileNumber, const Caller& caller) {
  const OpenFile* file = slot(fileNumber);
  raiseFailure(file == nullptr || file->direction == Direction::free ? 52 : 54, caller);
}

bool refillForByte(OpenFile& file, const Caller& caller) {
  if (const int error = refillBlock(file); error != 0) raiseSystemFailure(error, file.path, caller);
  return file.validBytes > 0;
}

}  // namespace reading

void openInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::follow, caller);
}

void openOwnInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::refuse, caller);
}

// The common case of an unquoted field: it ends at a comma, CR or Ctrl-Z
// inside the current block and holds no byte to drop, so it is handed out
// straight from the block. The LF behind its CR may be looked for in the
// next block: that goes into the other buffer and leaves the view valid.
std::string_view readField(int fileNumber, const Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  while (haveByte(file, caller) && peekByte(file) == space) skipByte(file);
  file.readStart = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  if (!haveByte(file, caller) || peekByte(file) == endOfText) raiseFailure(62, caller);
  // Read into locals once: a store through the block's bytes could alias
  // the file's fields for the compiler.
  const uint8_t* block = file.block();
  const uint8_t* start = block + file.nextByte;
  if (*start != quote) {
    const uint8_t* stop = fieldStop(start);
    const uint8_t byte = *stop;
    if (stop != block + file.validBytes && !droppedInField(byte)) {
      // A comma or CR is consumed with the field, a Ctrl-Z stays unread.
      file.nextByte = static_cast<int>(stop - block) + (byte == endOfText ? 0 : 1);
      if (byte == carriageReturn) skipLineFeedAfterReturn(file, caller);
      return bytesBetween(start, stop);
    }
    return readGatheredField(file, static_cast<int>(stop - start), caller);
  }
  return readGatheredField(file, 0, caller);
}

// The same for a line that ends at a CR inside the current block.
std::string_view readLine(int fileNumber, const Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  file.readStart = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  if (haveByte(file, caller)) {
    const uint8_t* block = file.block();
    const uint8_t* start = block + file.nextByte;
    const uint8_t* stop = lineStop(start);
    if (stop != block + file.validBytes && *stop == carriageReturn) {
      file.nextByte = static_cast<int>(stop - block) + 1;  // and the CR
      skipLineFeedAfterReturn(file, caller);
      return bytesBetween(start, stop);
    }
    return readGatheredLine(file, static_cast<int>(stop - start), caller);
  }
  return readGatheredLine(file, 0, caller);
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
