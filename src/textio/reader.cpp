#include "textio/reader.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "host/file_system.h"
#include "textio/file_table.h"

namespace textio {

using base::ByteString;
using base::Caller;
using base::raiseFailure;
using namespace files;

namespace {

constexpr uint8_t space = 32, tab = 9, lineFeed = 10, carriageReturn = 13, endOfText = 26,
                  quote = 34, comma = 44;

[[noreturn, gnu::noinline]] void raiseNotInput(int fileNumber, const Caller& caller) {
  const OpenFile* file = slot(fileNumber);
  raiseFailure(file == nullptr || file->direction == Direction::free ? 52 : 54, caller);
}

// The file open for input under the number; 52 when none is open under it,
// 54 when it is open for output. Every read asks, so the open case comes first.
OpenFile& inputFile(int fileNumber, const Caller& caller) {
  if (static_cast<unsigned>(fileNumber - 1) < maxFileNumber) {
    OpenFile& file = table().files[fileNumber];
    if (file.direction == Direction::input) return file;
  }
  raiseNotInput(fileNumber, caller);
}

// Reads the block that begins at the first unread byte; the errno of a
// refused read, 0 otherwise.
int refillBlock(OpenFile& file) {
  const uint64_t at = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  const host::IoResult read = fileSystem().readAt(file.handle, at, file.block, blockSize);
  if (read.error != 0) return read.error;
  file.blockOffset = at;
  file.validBytes = static_cast<int>(read.value);
  file.nextByte = 0;
  file.block[file.validBytes] = carriageReturn;
  return 0;
}

// Refills the block for haveByte; kept out of line so that the test for an
// unread byte, made before every byte looked at, stays small.
[[gnu::noinline]] bool refillForByte(OpenFile& file, const Caller& caller) {
  if (const int error = refillBlock(file); error != 0) raiseSystemFailure(error, file.path, caller);
  return file.validBytes > 0;
}

// The byte source: refills the block when it has no unread byte left.
// False at the physical end of the file.
inline bool haveByte(OpenFile& file, const Caller& caller) {
  return file.nextByte < file.validBytes || refillForByte(file, caller);
}

uint8_t peekByte(const OpenFile& file) { return file.block[file.nextByte]; }

void skipByte(OpenFile& file) { ++file.nextByte; }

// Consumes one LF directly behind a CR just consumed, across a refill.
inline void skipLineFeedAfterReturn(OpenFile& file, const Caller& caller) {
  if (file.nextByte < file.validBytes) {
    if (peekByte(file) == lineFeed) skipByte(file);
  } else if (haveByte(file, caller) && peekByte(file) == lineFeed) {
    skipByte(file);
  }
}

// Collects the bytes of a field or line in the gathering buffer and moves
// them to the result a full buffer at a time.
class Gathering {
 public:
  explicit Gathering(const Caller& caller) : caller_(caller) {}
  void add(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const size_t room = static_cast<size_t>(gatherSize - count_);
      const size_t taken = count < room ? count : room;
      std::memcpy(table().gather + count_, bytes, taken);
      count_ += static_cast<int>(taken);
      bytes += taken;
      count -= taken;
      if (count_ == gatherSize) flush();
    }
  }
  ByteString finish() {
    // A field or line shorter than the buffer becomes its string in one copy.
    if (result_.empty()) return ByteString(gathered(), caller_);
    flush();
    return std::move(result_);
  }

 private:
  std::string_view gathered() const {
    return {reinterpret_cast<const char*>(table().gather), static_cast<size_t>(count_)};
  }
  void flush() {
    result_.append(gathered(), caller_);
    count_ = 0;
  }
  const Caller& caller_;
  ByteString result_;
  int count_ = 0;
};

// The bytes that end a run of ordinary bytes in an unquoted field.
using StopTable = std::array<bool, 256>;

constexpr StopTable stopsAt(std::initializer_list<uint8_t> bytes) {
  StopTable table{};
  for (uint8_t byte : bytes) table[byte] = true;
  return table;
}

constexpr StopTable unquotedFieldStops = stopsAt({comma, carriageReturn, endOfText, lineFeed, tab});
static_assert(unquotedFieldStops[carriageReturn], "the CR behind the block ends every scan");

// Gathers the unread bytes of the block up to the first stop byte or the
// block's end, in one copy; the stop byte stays unread. True when a stop
// byte was reached, false when the block ran out first.
bool gatherUntil(OpenFile& file, Gathering& gathering, const StopTable& stops) {
  // `stops` holds the CR, which stands behind the valid bytes.
  const uint8_t* start = file.block + file.nextByte;
  const uint8_t* end = file.block + file.validBytes;
  const uint8_t* at = start;
  while (!stops[*at]) ++at;  // the CR behind the block stops it
  gathering.add(start, static_cast<size_t>(at - start));
  file.nextByte += static_cast<int>(at - start);
  return at != end;
}

// The same for a run that ends at one of at most two bytes, found with the
// library's fast byte search: lines (CR, Ctrl-Z) and quoted fields (").
bool gatherUntilEither(OpenFile& file, Gathering& gathering, uint8_t stop, uint8_t otherStop) {
  const uint8_t* start = file.block + file.nextByte;
  const size_t length = static_cast<size_t>(file.validBytes - file.nextByte);
  const void* found = std::memchr(start, stop, length);
  size_t taken = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - start) : length;
  if (const void* other = std::memchr(start, otherStop, taken)) {
    taken = static_cast<size_t>(static_cast<const uint8_t*>(other) - start);
  }
  gathering.add(start, taken);
  file.nextByte += static_cast<int>(taken);
  return taken != length;
}

void readQuotedField(OpenFile& file, Gathering& field, const Caller& caller) {
  skipByte(file);  // the opening quote
  bool closed = false;
  while (!closed && haveByte(file, caller)) closed = gatherUntilEither(file, field, quote, quote);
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

// The one rule for the byte that stopped the scan of an unquoted field, for
// both the straight and the gathering path: LF and TAB are dropped and the
// field goes on (false); a comma, or a CR and an LF behind it, is consumed
// and ends the field, and so does a Ctrl-Z, which stays unread (true).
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
    if (gatherUntil(file, field, unquotedFieldStops) && consumeFieldStop(file, caller)) return;
  }
}

// The common case of an unquoted field: it ends at a comma, CR or Ctrl-Z
// inside the current block and holds no byte to drop, so it can be made
// straight from the block (a block is shorter than the gathering buffer, so
// nothing would be gathered). Its length, or -1 for every other field.
int fieldLengthWithinBlock(const OpenFile& file) {
  const uint8_t* start = file.block + file.nextByte;
  const uint8_t* end = file.block + file.validBytes;
  const uint8_t* at = start;
  while (!unquotedFieldStops[*at]) ++at;  // the CR behind the block stops it
  if (at == end || droppedInField(*at)) return -1;
  return static_cast<int>(at - start);
}

std::string_view unreadBytes(const OpenFile& file, int length) {
  return {reinterpret_cast<const char*>(file.block + file.nextByte), static_cast<size_t>(length)};
}

// The field is made before its end is consumed: looking for an LF behind a
// CR may refill the block.
ByteString takeFieldWithinBlock(OpenFile& file, int length, const Caller& caller) {
  ByteString field(unreadBytes(file, length), caller);
  file.nextByte += length;
  consumeFieldStop(file, caller);  // ends the field: no dropped byte was found
  return field;
}

// Every field that cannot be made straight from the block: quoted, across
// a refill, or holding bytes to drop. Out of line, like the other slow
// paths, to keep the common one small.
[[gnu::noinline]] ByteString readGatheredField(OpenFile& file, const Caller& caller) {
  Gathering field(caller);
  if (peekByte(file) == quote) {
    readQuotedField(file, field, caller);
  } else {
    readUnquotedField(file, field, caller);
  }
  return field.finish();
}

// The common case of a line: it ends at a CR inside the current block, with
// no Ctrl-Z before it, so it can be made straight from the block. Its length
// up to the CR, or -1 for every other line.
int lineLengthWithinBlock(const OpenFile& file) {
  const uint8_t* start = file.block + file.nextByte;
  const size_t length = static_cast<size_t>(file.validBytes - file.nextByte);
  const void* found = std::memchr(start, carriageReturn, length);
  if (found == nullptr) return -1;
  const size_t taken = static_cast<size_t>(static_cast<const uint8_t*>(found) - start);
  if (std::memchr(start, endOfText, taken) != nullptr) return -1;
  return static_cast<int>(taken);
}

// As for a field: the line is made before the LF behind its CR is looked for.
ByteString takeLineWithinBlock(OpenFile& file, int length, const Caller& caller) {
  ByteString line(unreadBytes(file, length), caller);
  file.nextByte += length + 1;  // and the CR
  skipLineFeedAfterReturn(file, caller);
  return line;
}

// Every line that does not end inside the current block.
[[gnu::noinline]] ByteString readGatheredLine(OpenFile& file, const Caller& caller) {
  Gathering line(caller);
  bool tookByte = false;
  while (haveByte(file, caller)) {
    const int before = file.nextByte;
    const bool stopped = gatherUntilEither(file, line, carriageReturn, endOfText);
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

}  // namespace

namespace {

void openForReading(const ByteString& path, int fileNumber, host::LinkPolicy links,
                    const Caller& caller) {
  const std::string dosPath = checkedDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string hostPath = resolvedHostPath(dosPath, caller);
  const host::IoResult opened = fileSystem().openRead(hostPath, links);
  if (opened.error != 0) raiseSystemFailure(opened.error, hostPath, caller);
  file.direction = Direction::input;
  file.handle = static_cast<host::FileHandle>(opened.value);
  file.path = hostPath;
  // The first block is read at once; when that is refused the open fails
  // and leaves the number free.
  if (const int error = refillBlock(file); error != 0) {
    table().close(fileSystem(), file);
    raiseSystemFailure(error, hostPath, caller);
  }
}

}  // namespace

void openInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::follow, caller);
}

void openOwnInput(const ByteString& path, int fileNumber, const Caller& caller) {
  openForReading(path, fileNumber, host::LinkPolicy::refuse, caller);
}

ByteString readField(int fileNumber, const Caller& caller) {
  OpenFile& file = inputFile(fileNumber, caller);
  while (haveByte(file, caller) && peekByte(file) == space) skipByte(file);
  file.readStart = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  if (!haveByte(file, caller) || peekByte(file) == endOfText) raiseFailure(62, caller);
  if (peekByte(file) != quote) {
    if (const int length = fieldLengthWithinBlock(file); length >= 0) {
      return takeFieldWithinBlock(file, length, caller);
    }
  }
  return readGatheredField(file, caller);
}

ByteString readLine(int fileNumber, const Caller& caller) {
  OpenFile& file = inputFile(fileNumber, caller);
  file.readStart = file.blockOffset + static_cast<uint64_t>(file.nextByte);
  if (haveByte(file, caller)) {
    if (const int length = lineLengthWithinBlock(file); length >= 0) {
      return takeLineWithinBlock(file, length, caller);
    }
  }
  return readGatheredLine(file, caller);
}

bool atEnd(int fileNumber, const Caller& caller) {
  OpenFile& file = inputFile(fileNumber, caller);
  return !haveByte(file, caller) || peekByte(file) == endOfText;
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
