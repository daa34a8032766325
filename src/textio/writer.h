// The file writer: unbuffered, one write request per write operation, so
// that every byte written is in the file however the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_string.h"
#include "base/text_bytes.h"
#include "textio/file_table.h"

namespace textio {

// Opens for writing, emptied: an existing file is cut to length 0, a missing
// one is created under the upper-cased name with read and write for all,
// less the umask. A link the user made is followed.
void openOutput(const base::ByteString& path, int fileNumber,
                const base::Caller& caller = base::Caller::current());

// The same for a file of the tool's own making (a cleaned copy): no link is
// followed, and only a regular file with no other hard link is accepted (75
// otherwise). A missing one is created with the permission bits of the file
// open under `permissionsOf` (with noFile, as openOutput creates), less the
// umask.
inline constexpr int noFile = 0;
void openOwnOutput(const base::ByteString& path, int fileNumber, int permissionsOf = noFile,
                   const base::Caller& caller = base::Caller::current());

inline void writeString(int fileNumber, std::string_view text,
                        const base::Caller& caller = base::Caller::current());
inline void writeLineEnd(int fileNumber, const base::Caller& caller = base::Caller::current());
// A line of text: writeString of it, then writeLineEnd, in one call (the
// same two requests, or the line end alone for an empty text).
inline void writeLine(int fileNumber, std::string_view text,
                      const base::Caller& caller = base::Caller::current());
// A 16-bit little-endian word.
void writeWord(int fileNumber, int16_t value, const base::Caller& caller = base::Caller::current());
void writeBlock(int fileNumber, const uint8_t* bytes, size_t length,
                const base::Caller& caller = base::Caller::current());

// The checks and the request of every write, inline: the cleaning pass
// writes twice a line. The failures take the call site by value, as the
// reader's paths out of line do.
namespace writing {

// 52 when no file is open under the number.
[[noreturn, gnu::cold]] void raiseNotOpen(base::Caller caller);
// 54 for a file open for input.
[[noreturn, gnu::cold]] void raiseNotOutput(base::Caller caller);

// The file open under the number, in either direction.
inline OpenFile& openFile(int fileNumber, const base::Caller& caller) {
  if (static_cast<unsigned>(fileNumber - 1) < maxFileNumber) {
    OpenFile& file = files::table().files[fileNumber];
    if (file.direction != Direction::free) return file;
  }
  raiseNotOpen(caller);
}

// 52 or 54 for a number not open for output.
[[noreturn, gnu::cold]] void raiseNotOpenForOutput(int fileNumber, base::Caller caller);

// The file open for output under the number.
inline OpenFile& outputFile(int fileNumber, const base::Caller& caller) {
  if (static_cast<unsigned>(fileNumber - 1) < maxFileNumber) {
    OpenFile& file = files::table().files[fileNumber];
    if (file.direction == Direction::output) return file;
  }
  raiseNotOpenForOutput(fileNumber, caller);
}

// One write request for all the bytes, to a file open for output.
void requestWrite(OpenFile& file, const uint8_t* bytes, size_t count, const base::Caller& caller);
// A line's requests, its text (none for an empty one) and its line end, in
// one call: the requests themselves are inline in it.
void requestLine(OpenFile& file, std::string_view text, const base::Caller& caller);
// The lines gathered for a file (see host::FileSystem::takesGatheredWrites)
// written in one request, with its failures.
void writeGathered(OpenFile& file, const base::Caller& caller);

// The same, for a file open in either direction.
inline void writeBytes(OpenFile& file, const uint8_t* bytes, size_t count,
                       const base::Caller& caller) {
  if (file.direction != Direction::output) raiseNotOutput(caller);
  requestWrite(file, bytes, count, caller);
}

inline constexpr uint8_t lineEnd[] = {base::bytes::carriageReturn, base::bytes::lineFeed};

}  // namespace writing

// An empty string makes no request.
inline void writeString(int fileNumber, std::string_view text, const base::Caller& caller) {
  OpenFile& file = writing::openFile(fileNumber, caller);
  if (text.empty()) return;
  writing::writeBytes(file, reinterpret_cast<const uint8_t*>(text.data()), text.size(), caller);
}

inline void writeLineEnd(int fileNumber, const base::Caller& caller) {
  writing::writeBytes(writing::openFile(fileNumber, caller), writing::lineEnd,
                      sizeof writing::lineEnd, caller);
}

// A file open for output, looked up once for many lines: writeLine's
// requests and failures without the checks of the number at every line.
// For as long as the file stays open.
class LineWriter {
 public:
  explicit LineWriter(int fileNumber, const base::Caller& caller = base::Caller::current())
      : file_(writing::outputFile(fileNumber, caller)) {}

  void writeLine(std::string_view text, const base::Caller& caller = base::Caller::current()) {
    writing::requestLine(file_, text, caller);
  }
  // The lines still gathered written, before the file is closed.
  void finish(const base::Caller& caller = base::Caller::current()) {
    writing::writeGathered(file_, caller);
  }

 private:
  OpenFile& file_;
};

// One check of the file for both requests: a number that is open, but not
// for output, fails with 54 at either.
inline void writeLine(int fileNumber, std::string_view text, const base::Caller& caller) {
  LineWriter(fileNumber, caller).writeLine(text, caller);
}

}  // namespace textio
