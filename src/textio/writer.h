// The file writer: unbuffered, one write request per write operation, so
// that every byte written is in the file however the run ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.h"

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

void writeString(int fileNumber, const base::ByteString& text,
                 const base::Caller& caller = base::Caller::current());
void writeLineEnd(int fileNumber, const base::Caller& caller = base::Caller::current());
// A 16-bit little-endian word.
void writeWord(int fileNumber, int16_t value, const base::Caller& caller = base::Caller::current());
void writeBlock(int fileNumber, const uint8_t* bytes, size_t length,
                const base::Caller& caller = base::Caller::current());

}  // namespace textio
