// The field and line reader: text files read a block of 128 bytes at a
// time. Fields are separated by commas and line ends; a quoted field keeps
// commas and line ends up to its closing quote; Ctrl-Z ends the text.
//
// A field or line is handed out as a view of its bytes, valid until the
// next read of any file: a view into the file's window, or into the
// gathering buffer for a field with bytes to drop. A pass makes a string
// only of what it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "textio/fields_across_lines.h"

namespace textio {

// Opens for reading; a link the user made is followed.
void openInput(const base::ByteString& path, int fileNumber,
               const base::Caller& caller = base::Caller::current());
// The same for a file of the tool's own making (a cleaned copy): no link is
// followed, and only a regular file with no other hard link is accepted (75
// otherwise).
void openOwnInput(const base::ByteString& path, int fileNumber,
                  const base::Caller& caller = base::Caller::current());
std::string_view readField(int fileNumber, const base::Caller& caller = base::Caller::current());
inline std::string_view readLine(int fileNumber,
                                 const base::Caller& caller = base::Caller::current());
// Reads fields as readField does, while the text has not ended, until one
// equals the keyword ignoring case: true when one did (it is the last field
// read), false at the end of the text. The same as readField in a loop
// after atEnd, in one call.
bool skipPastField(int fileNumber, std::string_view keyword,
                   const base::Caller& caller = base::Caller::current());
// skipPastField, telling `acrossLines` of every field it reads that holds a
// CR, as the readField loop would find them: the same fields, starts,
// requests and failures.
bool skipPastField(int fileNumber, std::string_view keyword, FieldsAcrossLines& acrossLines,
                   const base::Caller& caller = base::Caller::current());
// Reads lines as readLine does, while the text has not ended, until one
// equals `endLine`: each line before it is appended to `text` with a CR LF
// after it. True when the end line was read (it is the last line read),
// false at the end of the text. The same as readLine and two appends in a
// loop after atEnd, in one call: lines that end in CR LF within the bytes
// already read go into the text as one piece, and a short line that goes
// on in the next block is searched again with the lines after it once
// that block is read.
bool appendLinesUntil(int fileNumber, std::string_view endLine, base::ByteString& text,
                      const base::Caller& caller = base::Caller::current());
inline bool atEnd(int fileNumber, const base::Caller& caller = base::Caller::current());

// A line and the number of its bytes before its first `mark` byte: all of
// them when it holds none.
struct MarkedLine {
  std::string_view line;
  size_t beforeMark = 0;
};
// readLine, which also says where the line's first `mark` byte is: the same
// line, start, requests and failures. The search for the line's end looks
// for the mark too, so that finding it takes no search of its own. Like
// every line, it lies in the window with the byte that ended it after it
// (its CR or Ctrl-Z, or the CR after the valid bytes) and scanPadding
// readable bytes after that: a scan:: search from within its bytes before
// the mark stops at the mark or at that byte.
template <uint8_t mark>
inline MarkedLine readLineMarking(int fileNumber,
                                  const base::Caller& caller = base::Caller::current());

// readLineMarking while the text has not ended, handing each line to
// `take(MarkedLine)` as it is read: the same lines, starts and requests as
// readLineMarking after atEnd one by one. Lines that end in CR LF within
// the valid bytes are read at once, and a short line that goes on after
// them is searched again with those after it once the next block is read.
// Returns before a line that does not end so (one that ends in a lone CR
// or a Ctrl-Z, or a long one), or before the read of a block that no line
// has begun in, for atEnd and readLineMarking to read; only after the last
// line at the physical end has the text ended. `take` must not read the
// file.
template <uint8_t mark, class Take>
inline void readLinesMarking(int fileNumber, Take&& take,
                             const base::Caller& caller = base::Caller::current());

// A file open for input, as a person must be told where a read failed: its
// host path and the offset of the first byte of the last field (after the
// spaces skipped) or line read from it, 0 before the first read.
struct ReadSite {
  std::string path;
  uint64_t start = 0;
};
// Nothing when the number names no file open for input.
std::optional<ReadSite> readSite(int fileNumber);
// The start alone, 0 when the number names no file open for input.
uint64_t readStart(int fileNumber);
// Where the first byte not read yet of a file open for input lies in it
// (0 when it is not open for input).
uint64_t unreadOffset(int fileNumber);

}  // namespace textio

// The definitions of the inline operations above, and the window internals
// they use, which are the reader's own.
#include "textio/reader_inline.h"
