// The source cleaning pass: a cleaned copy of each source.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text_bytes.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/byte_search.h"
#include "textio/console.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace builder {

using base::ByteString;

namespace {

constexpr int sourceFile = 1;
constexpr int copyFile = 2;

}  // namespace

namespace {

// The spaces a line begins with, eight at a time while eight bytes are
// left: lines of assembly text are indented by several.
const char* behindLeadingSpaces(const char* begin, const char* end) {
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

constexpr uint8_t commentMark = base::bytes::semicolon;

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

}  // namespace

std::string_view cleanLine(std::string_view line) {
  return cleaned<false>(line, std::min(line.find(static_cast<char>(commentMark)), line.size()));
}

namespace {

// A line of the source, its comment beginning `beforeMark` bytes into it,
// cleaned into the copy. Inline wherever the pass reads a line.
template <bool observed>
[[gnu::always_inline]] inline void cleanLine(const textio::MarkedLine& read,
                                             textio::LineWriter& copy, PassObserver* observer) {
  const std::string_view line = cleaned<true>(read.line, read.beforeMark);
  if constexpr (observed) {
    observer->sourceLine(textio::readStart(sourceFile), read.line, read.beforeMark, line);
  }
  if (!line.empty()) copy.writeLine(line);
}

// Flattened: every call in it is inlined where its body can be had, so
// that link-time optimisation takes the reader's block read and the copy's
// writes into the cleaning loop, while the requests stay in the reader's
// and the writer's files. A build passes no observer: its loop is made
// without the observer's test.
template <bool observed>
[[gnu::flatten]] void cleanSourceObserved(int position, PassObserver* observer) {
  const ByteString& baseName = tables().LibraryFiles[position];
  textio::openInput(libraryPath(baseName, "TXT"), sourceFile);
  // A new copy gets its source's permissions: a private source must not
  // leave a copy others can read.
  textio::openOwnOutput(libraryPath(baseName, "$$$"), copyFile, sourceFile);
  // Each line and where its comment begins, found in one search.
  textio::LineWriter copy(copyFile);
  const auto clean = [&copy, observer](const textio::MarkedLine& read) {
    cleanLine<observed>(read, copy, observer);
  };
  while (!textio::atEnd(sourceFile)) {
    // Lines many at once, then one that ends otherwise.
    textio::readLinesMarking<commentMark>(sourceFile, clean);
    if (textio::atEnd(sourceFile)) break;
    clean(textio::readLineMarking<commentMark>(sourceFile));
  }
  textio::closeFile(sourceFile);
  textio::closeFile(copyFile);
}

}  // namespace

void cleanSource(int position, PassObserver* observer) {
  if (observer == nullptr) {
    cleanSourceObserved<false>(position, nullptr);
  } else {
    cleanSourceObserved<true>(position, observer);
  }
}

void cleanSources() {
  textio::printString("Preprocessing all .TXT files...");
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) cleanSource(i);
  textio::printString("ok.");
  textio::printLineEnd();
}

}  // namespace builder
