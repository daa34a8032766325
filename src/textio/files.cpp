#include "textio/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>

#include "host/host.h"
#include "textio/dos_path.h"

namespace textio {

namespace {

constexpr int maxFileNumber = 15;
constexpr uint8_t space = 32, tab = 9, lineFeed = 10, carriageReturn = 13, endOfText = 26,
                  quote = 34, comma = 44;

enum class Direction { free, input, output };

struct OpenFile {
  Direction direction = Direction::free;
  host::FileHandle handle = -1;
  // Input: the block buffer and where it stands in the file.
  // One byte more than a block: a CR is kept behind the valid bytes, so that
  // a scan for the bytes that end a field stops there without testing for
  // the end of the block at every byte.
  uint8_t block[blockSize + 1] = {};
  uint64_t blockOffset = 0;
  int validBytes = 0;
  int nextByte = 0;
  // Input: where the last field or line began, for a person told where a
  // read failed.
  uint64_t readStart = 0;
  // Output: the offset behind the last byte written.
  uint64_t position = 0;
  // The host path, named in what a person is told about a refused request.
  std::string path;
};

struct FileTable {
  OpenFile files[maxFileNumber + 1];
  uint8_t gather[gatherSize] = {};
  std::optional<host::FileHandle> directoryLock;
};

FileTable* table = nullptr;

host::FileSystem& fileSystem() { return *host::current().files; }

OpenFile* slot(int fileNumber) {
  if (table == nullptr || fileNumber < 1 || fileNumber > maxFileNumber) return nullptr;
  return &table->files[fileNumber];
}

[[noreturn, gnu::noinline]] void raiseNotInput(int fileNumber, const Caller& caller) {
  const OpenFile* file = slot(fileNumber);
  raiseFailure(file == nullptr || file->direction == Direction::free ? 52 : 54, caller);
}

// The file open for input under the number; 52 when none is open under it,
// 54 when it is open for output. Every read asks, so the open case comes first.
OpenFile& inputFile(int fileNumber, const Caller& caller) {
  if (table != nullptr && static_cast<unsigned>(fileNumber - 1) < maxFileNumber) {
    OpenFile& file = table->files[fileNumber];
    if (file.direction == Direction::input) return file;
  }
  raiseNotInput(fileNumber, caller);
}

// The path as the system will see it: upper-cased, and never cut, so that a
// source's path and its copy's path cannot become one file. A NUL byte would
// cut it on its way to the system, so it is a bad name like "*" and "?".
std::string checkedDosPath(const ByteString& path, const Caller& caller) {
  const std::string upper = upperCaseAscii(std::string(path.view()));
  constexpr std::string_view badBytes("*?\0", 3);
  if (upper.empty() || upper.find_first_of(badBytes) != std::string::npos) {
    raiseFailure(64, caller);
  }
  return upper;
}

OpenFile& freeSlot(int fileNumber, const Caller& caller) {
  OpenFile* file = slot(fileNumber);
  if (file == nullptr) raiseFailure(52, caller);
  if (file->direction != Direction::free) raiseFailure(55, caller);
  return *file;
}

std::string resolvedHostPath(const std::string& dosPath, const Caller& caller) {
  const ResolvedPath resolved = resolveDosPath(fileSystem(), dosPath);
  if (resolved.error != 0) raiseRefusal(resolved.error, resolved.hostPath, caller);
  if (resolved.directoryMissing) raiseFailure(76, caller, {resolved.hostPath, {}, ENOENT});
  return resolved.hostPath;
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
  if (const int error = refillBlock(file); error != 0) raiseRefusal(error, file.path, caller);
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
      std::memcpy(table->gather + count_, bytes, taken);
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
    return {reinterpret_cast<const char*>(table->gather), static_cast<size_t>(count_)};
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

void readUnquotedField(OpenFile& file, Gathering& field, const Caller& caller) {
  while (haveByte(file, caller)) {
    if (!gatherUntil(file, field, unquotedFieldStops)) continue;
    const uint8_t byte = peekByte(file);
    if (byte == endOfText) return;
    skipByte(file);
    if (byte == comma) return;
    if (byte == carriageReturn) {
      skipLineFeedAfterReturn(file, caller);
      return;
    }
    // LF and TAB are dropped and the field goes on.
  }
}

OpenFile& outputFile(int fileNumber, const Caller& caller) {
  OpenFile* file = slot(fileNumber);
  if (file == nullptr || file->direction == Direction::free) raiseFailure(52, caller);
  return *file;
}

// One write request for all the bytes; 61 when the system takes fewer.
void writeBytes(OpenFile& file, const uint8_t* bytes, size_t count, const Caller& caller) {
  if (file.direction != Direction::output) raiseFailure(54, caller);
  const host::IoResult written = fileSystem().write(file.handle, bytes, count);
  if (written.error != 0) raiseRefusal(written.error, file.path, caller);
  file.position += static_cast<uint64_t>(written.value);
  if (static_cast<size_t>(written.value) < count) raiseFailure(61, caller, {file.path, {}, 0});
}

void closeSlot(OpenFile& file) {
  if (file.direction == Direction::output) fileSystem().truncate(file.handle, file.position);
  if (file.direction != Direction::free) fileSystem().close(file.handle);
  file = OpenFile();
}

}  // namespace

bool obtainFileTable() {
  void* block = host::current().obtainMemory(sizeof(FileTable));
  if (block == nullptr) return false;
  table = new (block) FileTable();
  forgetListings();
  return true;
}

void releaseFileTable() {
  if (table == nullptr) return;
  closeAllFiles();
  table->~FileTable();
  host::current().releaseMemory(table);
  table = nullptr;
  forgetListings();
}

void lockWorkingDirectory(const Caller& caller) {
  if (table == nullptr || table->directoryLock) return;
  const host::IoResult locked = fileSystem().lockDirectory(".");
  if (locked.error == ENOLCK || locked.error == EOPNOTSUPP) return;
  if (locked.error != 0) raiseRefusal(locked.error, ".", caller);
  table->directoryLock = static_cast<host::FileHandle>(locked.value);
}

void openInput(const ByteString& path, int fileNumber, host::LinkPolicy links,
               const Caller& caller) {
  const std::string dosPath = checkedDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string hostPath = resolvedHostPath(dosPath, caller);
  const host::IoResult opened = fileSystem().openRead(hostPath, links);
  if (opened.error != 0) raiseRefusal(opened.error, hostPath, caller);
  file.direction = Direction::input;
  file.handle = static_cast<host::FileHandle>(opened.value);
  file.path = hostPath;
  // The first block is read at once; when that is refused the open fails
  // and leaves the number free.
  if (const int error = refillBlock(file); error != 0) {
    closeSlot(file);
    raiseRefusal(error, hostPath, caller);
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
  if (at == end || *at == lineFeed || *at == tab) return -1;
  return static_cast<int>(at - start);
}

// Consumes the comma or the CR (and an LF behind it) that ends a field; a
// Ctrl-Z stays unread.
void skipFieldEnd(OpenFile& file, const Caller& caller) {
  const uint8_t byte = peekByte(file);
  if (byte == endOfText) return;
  skipByte(file);
  if (byte == carriageReturn) skipLineFeedAfterReturn(file, caller);
}

std::string_view unreadBytes(const OpenFile& file, int length) {
  return {reinterpret_cast<const char*>(file.block + file.nextByte), static_cast<size_t>(length)};
}

// The field is made before its end is consumed: looking for an LF behind a
// CR may refill the block.
ByteString takeFieldWithinBlock(OpenFile& file, int length, const Caller& caller) {
  ByteString field(unreadBytes(file, length), caller);
  file.nextByte += length;
  skipFieldEnd(file, caller);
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

void closeFile(int fileNumber) {
  if (OpenFile* file = slot(fileNumber)) closeSlot(*file);
}

namespace {

// The permission bits a file created by openOutput takes.
uint32_t permissionsFor(int permissionsOf, const Caller& caller) {
  if (permissionsOf == noFile) return host::defaultPermissions;
  const OpenFile* model = slot(permissionsOf);
  if (model == nullptr || model->direction == Direction::free) raiseFailure(52, caller);
  const host::IoResult bits = fileSystem().permissions(model->handle);
  if (bits.error != 0) raiseRefusal(bits.error, model->path, caller);
  return static_cast<uint32_t>(bits.value);
}

}  // namespace

void openOutput(const ByteString& path, int fileNumber, host::LinkPolicy links, int permissionsOf,
                const Caller& caller) {
  const std::string dosPath = checkedDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string hostPath = resolvedHostPath(dosPath, caller);
  host::IoResult opened =
      fileSystem().openWrite(hostPath, false, links, host::defaultPermissions);
  if (opened.error == ENOENT) {
    opened = fileSystem().openWrite(hostPath, true, links, permissionsFor(permissionsOf, caller));
    // Creating finds no file by definition: "no such entry" then means a
    // directory on the way is missing (gone since the lookup, or the target
    // directory of a link).
    if (opened.error == ENOENT) raiseFailure(76, caller, {hostPath, {}, ENOENT});
    if (opened.error == 0) noteEntryCreated(hostPath);
  }
  if (opened.error != 0) raiseRefusal(opened.error, hostPath, caller);
  const auto handle = static_cast<host::FileHandle>(opened.value);
  if (const int error = fileSystem().truncate(handle, 0); error != 0) {
    fileSystem().close(handle);
    raiseRefusal(error, hostPath, caller);
  }
  file.direction = Direction::output;
  file.handle = handle;
  file.position = 0;
  file.path = hostPath;
}

void writeString(int fileNumber, const ByteString& text, const Caller& caller) {
  OpenFile& file = outputFile(fileNumber, caller);
  if (text.empty()) return;
  writeBytes(file, reinterpret_cast<const uint8_t*>(text.data()),
             static_cast<size_t>(text.length()), caller);
}

void writeLineEnd(int fileNumber, const Caller& caller) {
  static constexpr uint8_t lineEnd[] = {carriageReturn, lineFeed};
  writeBytes(outputFile(fileNumber, caller), lineEnd, sizeof lineEnd, caller);
}

void writeWord(int fileNumber, int16_t value, const Caller& caller) {
  const auto bits = static_cast<uint16_t>(value);
  const uint8_t bytes[] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
  writeBytes(outputFile(fileNumber, caller), bytes, sizeof bytes, caller);
}

void writeBlock(int fileNumber, const uint8_t* bytes, size_t length, const Caller& caller) {
  writeBytes(outputFile(fileNumber, caller), bytes, length, caller);
}

void closeAllFiles() {
  if (table == nullptr) return;
  for (int number = 1; number <= maxFileNumber; ++number) closeSlot(table->files[number]);
  if (table->directoryLock) fileSystem().close(*table->directoryLock);
  table->directoryLock.reset();
}

void deleteFiles(const ByteString& path, const Caller& caller) {
  const std::string dosPath = checkedDosPath(path, caller);
  const std::string hostPath = resolvedHostPath(dosPath, caller);
  const int error = fileSystem().remove(hostPath);
  noteEntryRemoved(hostPath);
  if (error != 0) raiseRefusal(error, hostPath, caller);
}

}  // namespace textio
