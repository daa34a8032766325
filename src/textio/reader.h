// The field and line reader: text files read a block of 128 bytes at a
// time. Fields are separated by commas and line ends; a quoted field keeps
// commas and line ends up to its closing quote; Ctrl-Z ends the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_string.h"

namespace textio {

// Opens for reading; a link the user made is followed.
void openInput(const base::ByteString& path, int fileNumber,
               const base::Caller& caller = base::Caller::current());
// The same for a file of the tool's own making (a cleaned copy): no link is
// followed, and only a regular file with no other hard link is accepted (75
// otherwise).
void openOwnInput(const base::ByteString& path, int fileNumber,
                  const base::Caller& caller = base::Caller::current());
base::ByteString readField(int fileNumber, const base::Caller& caller = base::Caller::current());
base::ByteString readLine(int fileNumber, const base::Caller& caller = base::Caller::current());
bool atEnd(int fileNumber, const base::Caller& caller = base::Caller::current());

// A file open for input, as a person must be told where a read failed: its
// host path and the offset of the first byte of the last field (behind the
// spaces skipped) or line read from it, 0 before the first read.
struct ReadSite {
  std::string path;
  uint64_t start = 0;
};
// Nothing when the number names no file open for input.
std::optional<ReadSite> readSite(int fileNumber);
// The start alone, 0 when the number names no file open for input.
uint64_t readStart(int fileNumber);

}  // namespace textio
