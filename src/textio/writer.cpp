#include "textio/writer.h"

#include <cerrno>
#include <string>

#include "base/database_layout.h"
#include "host/file_system.h"
#include "textio/file_requests.h"
#include "textio/file_table.h"

namespace textio {

using base::Caller;
using namespace files;

namespace {

// The permission bits a file created by openOwnOutput takes.
uint32_t permissionsFor(int permissionsOf, const Caller& caller) {
  if (permissionsOf == noFile) return host::defaultPermissions;
  const OpenFile* model = slot(permissionsOf);
  if (model == nullptr || model->direction == Direction::free)
    base::raiseFailure(base::codeNotOpen, caller);
  const host::IoResult bits = fileSystem().permissions(model->handle);
  if (bits.error != 0) raiseSystemFailure(bits.error, model->path, caller);
  return static_cast<uint32_t>(bits.value);
}

// Cuts a file just opened for writing to length 0, unless it is empty
// already (a file just created, mostly): a cut of an empty file would change
// nothing but make some file systems write the file out at its close.
int emptyFile(host::FileHandle handle) {
  const host::IoResult length = fileSystem().size(handle);
  if (length.error == 0 && length.value == 0) return 0;
  return fileSystem().truncate(handle, 0);
}

void openForWriting(const base::ByteString& path, int fileNumber, host::LinkPolicy links,
                    int permissionsOf, const Caller& caller) {
  checkDosPath(path, caller);
  OpenFile& file = freeSlot(fileNumber, caller);
  const std::string& hostPath = resolvedHostPath(path.view(), caller);
  host::IoResult opened = fileSystem().openWrite(hostPath, false, links, host::defaultPermissions);
  if (opened.error == ENOENT) {
    opened = fileSystem().openWrite(hostPath, true, links, permissionsFor(permissionsOf, caller));
    // Creating finds no file by definition: "no such entry" then means a
    // directory on the way is missing (gone since the lookup, or the target
    // directory of a link).
    if (opened.error == ENOENT)
      base::raiseFailure(base::codePathNotFound, caller, {hostPath, {}, ENOENT});
  }
  if (opened.error != 0) raiseSystemFailure(opened.error, hostPath, caller);
  const auto handle = static_cast<host::FileHandle>(opened.value);
  if (const int error = emptyFile(handle); error != 0) {
    fileSystem().close(handle);
    raiseSystemFailure(error, hostPath, caller);
  }
  file.direction = Direction::output;
  file.handle = handle;
  file.posixRequests = fileSystem().makesPosixRequests();
  file.position = 0;
  file.path = hostPath;
  // Lines gathered in the number's window, which an output file does not
  // read through.
  if (!file.posixRequests && fileSystem().takesGatheredWrites()) {
    file.window = table().windows[fileNumber - 1];
    file.gathered = 0;
  }
}

}  // namespace

namespace writing {

void raiseNotOpen(Caller caller) { base::raiseFailure(base::codeNotOpen, caller); }

void raiseNotOutput(Caller caller) { base::raiseFailure(base::codeWrongDirection, caller); }

void raiseNotOpenForOutput(int fileNumber, Caller caller) { raiseNotOpenHere(fileNumber, caller); }

namespace {

// A write the system refused (its code) or took short (61, after the bytes
// it took are counted).
[[noreturn, gnu::cold, gnu::noinline]] void raiseRefusedWrite(OpenFile& file,
                                                              host::IoResult written,
                                                              Caller caller) {
  if (written.error != 0) raiseSystemFailure(written.error, file.path, caller);
  file.position += static_cast<uint64_t>(written.value);
  base::raiseFailure(base::codeDiskFull, caller, {file.path, {}, 0});
}

// The request of requestWrite, inline in each request of this file.
[[gnu::always_inline]] inline void makeRequest(OpenFile& file, const uint8_t* bytes, size_t count,
                                               const Caller& caller) {
  host::IoResult written;
  if (!writeWhole(file, bytes, count, written)) [[unlikely]] {
    raiseRefusedWrite(file, written, caller);
  }
  file.position += count;
}

}  // namespace

void writeGathered(OpenFile& file, const Caller& caller) {
  if (file.gathered <= 0) return;
  const auto count = static_cast<size_t>(file.gathered);
  file.gathered = 0;
  file.position -= count;  // counted again once written
  makeRequest(file, file.window, count, caller);
}

void requestWrite(OpenFile& file, const uint8_t* bytes, size_t count, const Caller& caller) {
  if (file.gathered > 0) writeGathered(file, caller);
  makeRequest(file, bytes, count, caller);
}

void requestLine(OpenFile& file, std::string_view text, const Caller& caller) {
  // The build's requests first: a file on the real host gathers nothing.
  if (!file.posixRequests && file.gathered >= 0) {
    // A line and its CR LF fit an empty window: a line holds at most
    // 32,750 bytes.
    const size_t count = text.size() + sizeof lineEnd;
    if (static_cast<size_t>(file.gathered) + count > windowBufferSize) {
      writeGathered(file, caller);
    }
    uint8_t* to = file.window + file.gathered;
    if (!text.empty())
      base::detail::copyBytes(reinterpret_cast<char*>(to), text.data(), text.size());
    to[text.size()] = lineEnd[0];
    to[text.size() + 1] = lineEnd[1];
    file.gathered += static_cast<int>(count);
    file.position += count;
    return;
  }
  if (!text.empty()) {
    makeRequest(file, reinterpret_cast<const uint8_t*>(text.data()), text.size(), caller);
  }
  makeRequest(file, lineEnd, sizeof lineEnd, caller);
}

}  // namespace writing

void openOutput(const base::ByteString& path, int fileNumber, const Caller& caller) {
  openForWriting(path, fileNumber, host::LinkPolicy::follow, noFile, caller);
}

void openOwnOutput(const base::ByteString& path, int fileNumber, int permissionsOf,
                   const Caller& caller) {
  openForWriting(path, fileNumber, host::LinkPolicy::refuse, permissionsOf, caller);
}

void writeWord(int fileNumber, int16_t value, const Caller& caller) {
  uint8_t bytes[base::wordSize];
  base::putWord(bytes, value);
  writing::writeBytes(writing::openFile(fileNumber, caller), bytes, sizeof bytes, caller);
}

void writeBlock(int fileNumber, const uint8_t* bytes, size_t length, const Caller& caller) {
  writing::writeBytes(writing::openFile(fileNumber, caller), bytes, length, caller);
}

}  // namespace textio
