// The reader's inline operations (declared in reader.h, which includes this
// file at its end) and the window internals they use. Private to the
// reader: only reader.h includes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/byte_string.h"
#include "base/run_error.h"
#include "base/text_bytes.h"
#include "textio/byte_search.h"
#include "textio/file_table.h"

namespace textio {

// The checks every read makes, inline: the passes ask atEnd before each read.
// The paths out of line take the call site by value, in a register, so that
// the inline checks keep no copy of it in memory.
namespace reading {

using namespace base::bytes;

// 52 when no file is open under the number, 54 when it is open for output.
[[noreturn]] void raiseNotInput(int fileNumber, base::Caller caller);
// Reads the next block when no unread byte is left; false at the physical
// end of the file.
bool refillForByte(OpenFile& file, base::Caller caller);

// The file open for input under the number. Every read asks, so the open
// case comes first.
inline OpenFile& inputFile(int fileNumber, const base::Caller& caller) {
  if (static_cast<unsigned>(fileNumber - 1) < maxFileNumber) {
    OpenFile& file = files::table().files[fileNumber];
    if (file.direction == Direction::input) return file;
  }
  raiseNotInput(fileNumber, caller);
}

// The byte source: reads the next block when no unread byte is left.
// False at the physical end of the file.
inline bool haveByte(OpenFile& file, const base::Caller& caller) {
  return file.nextByte < file.validBytes || refillForByte(file, caller);
}

// A line that does not end at a CR in the valid bytes; the unread bytes
// before the index `stop` hold no CR or Ctrl-Z.
[[gnu::noinline]] std::string_view readLongLine(OpenFile& file, int stop, base::Caller caller);
// A line whose CR is the last valid byte, its first byte at the index
// `start`: the LF after it is looked for in the next block.
[[gnu::noinline]] std::string_view lineEndAcrossBlocks(OpenFile& file, int start, int length,
                                                       base::Caller caller);

// A line that goes on after the valid bytes and is short enough to be
// searched again with the lines after it once the next block is there:
// its stop, the first CR or Ctrl-Z from its first byte `start`, is the CR
// after the valid bytes, or a CR that is the last valid byte (the LF
// after it is looked for in the next block). A longer line goes the way
// readLine takes it, which reads on to its end without searching its
// bytes again.
inline constexpr int longestLineSearchedAgain = blockSize;

inline bool shortLineGoesOn(const OpenFile& file, int start, int stop) {
  return stop - start <= longestLineSearchedAgain &&
         (stop == file.validBytes ||
          (stop + 1 == file.validBytes && file.window[stop] == carriageReturn));
}

// Reads the next block for such a line, the unread byte at its first
// byte `start`, as readLine would for it: true when the block brought
// bytes, the line left unread (the unread byte at it, wherever the window
// moved it); false at the physical end, the line read (its view in `line`).
bool readBlockForLine(OpenFile& file, int start, int stop, std::string_view& line,
                      base::Caller caller);

}  // namespace reading

inline bool atEnd(int fileNumber, const base::Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  return !reading::haveByte(file, caller) || file.window[file.nextByte] == reading::endOfText;
}

namespace reading {

// The line that begins at the unread byte, `stop` being the index of the
// first CR or Ctrl-Z at or after it (or of the CR after the valid bytes).
inline std::string_view lineEndingAt(OpenFile& file, int stop, const base::Caller& caller) {
  const uint8_t* window = file.window;
  const int start = file.nextByte;
  if (stop == file.validBytes || window[stop] != carriageReturn)
    return readLongLine(file, stop, caller);
  // The CR, and an LF after it. The byte after a CR that is the last
  // valid byte is the CR kept after them: its LF is looked for in the
  // next block.
  const bool feedFollows = window[stop + 1] == lineFeed;
  file.nextByte = stop + 1 + (feedFollows ? 1 : 0);
  if (!feedFollows && file.nextByte == file.validBytes) {
    return lineEndAcrossBlocks(file, start, stop - start, caller);
  }
  return {reinterpret_cast<const char*>(window + start), static_cast<size_t>(stop - start)};
}

}  // namespace reading

// A line ends at a CR, which is consumed with one LF after it, at a Ctrl-Z
// (left unread) or at the physical end. The common case of a line that ends
// at a CR in the valid bytes is inline: the passes read a line at a time.
inline std::string_view readLine(int fileNumber, const base::Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  file.readStart = file.offsetAt(file.nextByte);
  if (!reading::haveByte(file, caller)) return reading::readLongLine(file, file.nextByte, caller);
  const uint8_t* unread = file.window + file.nextByte;
  const int stop = static_cast<int>(
      scan::firstOf<reading::carriageReturn, reading::endOfText>(unread) - file.window);
  return reading::lineEndingAt(file, stop, caller);
}

namespace reading {

// The line with its first `mark` byte, its bytes before `searched` holding
// none: a line that did not end where the search stopped is searched on, up
// to the byte that ended it at the most.
template <uint8_t mark>
inline MarkedLine markedFrom(std::string_view line, size_t searched) {
  if (line.size() == searched) return {line, searched};
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  return {line, static_cast<size_t>(
                    scan::firstOf<carriageReturn, endOfText, mark>(bytes + searched) - bytes)};
}

}  // namespace reading

template <uint8_t mark>
inline MarkedLine readLineMarking(int fileNumber, const base::Caller& caller) {
  static_assert(mark != reading::carriageReturn && mark != reading::endOfText,
                "the mark must not end a line");
  OpenFile& file = reading::inputFile(fileNumber, caller);
  file.readStart = file.offsetAt(file.nextByte);
  if (!reading::haveByte(file, caller)) {
    return reading::markedFrom<mark>(reading::readLongLine(file, file.nextByte, caller), 0);
  }
  // A mark found lies in the valid bytes: the CR after them stops the
  // search before any byte after them.
  const uint8_t* window = file.window;
  const uint8_t* unread = window + file.nextByte;
  const uint8_t* stop = scan::firstOf<reading::carriageReturn, reading::endOfText, mark>(unread);
  const bool markFound = *stop == mark;
  const auto beforeMark = static_cast<size_t>(stop - unread);
  if (markFound) stop = scan::firstOf<reading::carriageReturn, reading::endOfText>(stop + 1);
  const auto length = static_cast<size_t>(stop - unread);
  // Mostly a CR and an LF in the valid bytes end the line; the byte after
  // the CR kept after them lies in the padding.
  if (stop[0] == reading::carriageReturn && stop[1] == reading::lineFeed &&
      stop + 1 < window + file.validBytes) {
    file.nextByte = static_cast<int>(stop + 2 - window);
    return {{reinterpret_cast<const char*>(unread), length}, beforeMark};
  }
  const std::string_view line =
      reading::lineEndingAt(file, static_cast<int>(stop - window), caller);
  if (markFound) return {line, beforeMark};
  return reading::markedFrom<mark>(line, length);
}

template <uint8_t mark, class Take>
inline void readLinesMarking(int fileNumber, Take&& take, const base::Caller& caller) {
  OpenFile& file = reading::inputFile(fileNumber, caller);
  const uint8_t* const window = file.window;  // it stays, its bytes move
  for (;;) {
    const uint8_t* const validEnd = window + file.validBytes;
    const uint8_t* line = window + file.nextByte;
    const uint8_t* stop;
    size_t beforeMark;
    for (;;) {
      stop = scan::firstOf<reading::carriageReturn, reading::endOfText, mark>(line);
      beforeMark = static_cast<size_t>(stop - line);
      if (*stop == mark)
        stop = scan::firstOf<reading::carriageReturn, reading::endOfText>(stop + 1);
      // The LF of a CR before the last valid byte is a valid byte.
      if (stop + 1 >= validEnd || stop[0] != reading::carriageReturn ||
          stop[1] != reading::lineFeed) {
        break;
      }
      file.readStart = file.offsetAt(static_cast<int>(line - window));
      file.nextByte = static_cast<int>(stop + 2 - window);
      take(MarkedLine{{reinterpret_cast<const char*>(line), static_cast<size_t>(stop - line)},
                      beforeMark});
      line = stop + 2;
    }
    const int start = static_cast<int>(line - window);
    if (line == validEnd ||
        !reading::shortLineGoesOn(file, start, static_cast<int>(stop - window))) {
      return;
    }
    file.readStart = file.offsetAt(start);
    std::string_view last;
    if (!reading::readBlockForLine(file, start, static_cast<int>(stop - window), last, caller)) {
      take(MarkedLine{last, beforeMark});
      return;
    }
  }
}

}  // namespace textio
