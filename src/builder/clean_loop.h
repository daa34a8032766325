// The loop of the source cleaning pass over one source, a template over the
// observer's class: the library checker's observer is of a final class, so
// its calls are made inline in the loop; the pass (clean.cpp) takes the loop
// with no observer, or with any.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/byte_string.h"
#include "base/text_bytes.h"
#include "builder/pass_observer.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/byte_search.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace builder::cleaning {

inline constexpr int sourceFile = 1;
inline constexpr int copyFile = 2;

// The spaces a line begins with, eight at a time while eight bytes are
// left: lines of assembly text are indented by several.
inline const char* behindLeadingSpaces(const char* begin, const char* end) {
  constexpr uint64_t eightSpaces = 0x2020202020202020;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - begin >= 8; begin += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, begin, sizeof bytes);
      if (const uint64_t others = bytes ^ eightSpaces; others != 0) {
        return begin + std::countr_zero(others) / 8;
      }
    }
  }
  while (begin != end && *begin == ' ') ++begin;
  return begin;
}

inline constexpr uint8_t commentMark = base::bytes::semicolon;

// What lies before the comment, which begins `beforeComment` bytes into the
// line (or there is none), without the spaces at either end. Inline in the
// cleaning loop, which cleans every line. A line in the reader's window has
// its comment mark or the byte that ended it after those bytes, and
// padding after that: there the spaces it begins with are found in one
// vector search.
template <bool inWindow>
[[gnu::always_inline]] inline std::string_view cleaned(std::string_view line,
                                                       size_t beforeComment) {
  if (beforeComment == 0) return {};
  const char* begin = line.data();
  const char* end = begin + beforeComment;
  if constexpr (inWindow) {
    begin = reinterpret_cast<const char*>(
        textio::scan::firstNotOf<' '>(reinterpret_cast<const uint8_t*>(begin)));
  } else {
    begin = behindLeadingSpaces(begin, end);
  }
  if (begin == end) return {};
  // The first byte is no space: the search for the last one stops there.
  while (end[-1] == ' ') --end;
  return {begin, static_cast<size_t>(end - begin)};
}

// The loop without an observer.
struct NoObserver {};

// A line of the source, its comment beginning `beforeMark` bytes into it,
// cleaned into the copy. Inline wherever the pass reads a line.
template <class Observer>
[[gnu::always_inline]] inline void cleanLine(const textio::MarkedLine& read,
                                             textio::LineWriter& copy, Observer* observer) {
  const std::string_view line = cleaned<true>(read.line, read.beforeMark);
  if constexpr (!std::is_same_v<Observer, NoObserver>) {
    observer->sourceLine(textio::readStart(sourceFile), read.line, read.beforeMark, line);
  }
  if (!line.empty()) copy.writeLine(line);
}

// Flattened: every call in it is inlined where its body can be had, so
// that link-time optimisation takes the reader's block read and the copy's
// writes into the cleaning loop, while the requests stay in the reader's
// and the writer's files. A build passes no observer: its loop is made
// without the observer's test.
template <class Observer>
[[gnu::flatten]] void cleanSourceWith(int position, Observer* observer) {
  const base::ByteString& baseName = tables().LibraryFiles[position];
  textio::openInput(libraryPath(baseName, "TXT"), sourceFile);
  // A new copy gets its source's permissions: a private source must not
  // leave a copy others can read.
  textio::openOwnOutput(libraryPath(baseName, "$$$"), copyFile, sourceFile);
  // Each line and where its comment begins, found in one search.
  textio::LineWriter copy(copyFile);
  const auto clean = [&copy, observer](const textio::MarkedLine& read) {
    cleanLine(read, copy, observer);
  };
  while (!textio::atEnd(sourceFile)) {
    // Lines many at once, then one that ends otherwise.
    textio::readLinesMarking<commentMark>(sourceFile, clean);
    if (textio::atEnd(sourceFile)) break;
    clean(textio::readLineMarking<commentMark>(sourceFile));
  }
  copy.finish();
  textio::closeFile(sourceFile);
  textio::closeFile(copyFile);
}

}  // namespace builder::cleaning
