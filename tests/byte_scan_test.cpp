// The search for stop bytes, for a line of plain fields and for a run of
// lines: the vector path and the byte-by-byte path find the same as a plain
// search, wherever the byte that ends it lies in a block.
#include "textio/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "textio/open_file.h"

namespace {

constexpr uint8_t cr = 13, ctrlZ = 26;
using Buffer = std::array<uint8_t, textio::blockSize + textio::scanPadding>;

// The index of the first stop byte the reader would find: the CR it keeps
// behind the valid bytes ends every search.
template <uint8_t... stops>
size_t expectedStop(const Buffer& buffer, size_t start) {
  for (size_t i = start;; ++i) {
    if (((buffer[i] == stops) || ...)) return i;
  }
}

template <uint8_t... stops>
void checkBothPaths(const Buffer& buffer, size_t start) {
  const size_t expected = expectedStop<stops...>(buffer, start);
  EXPECT_EQ(textio::scan::firstOfByteByByte<stops...>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
  EXPECT_EQ(textio::scan::firstOf<stops...>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
#if defined(__SSE2__)
  EXPECT_EQ(textio::scan::firstOfVector<stops...>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
#endif
}

TEST(ByteScan, BothPathsFindTheFirstStopAnywhereInABlock) {
  std::mt19937 random(13);
  for (int round = 0; round < 2000; ++round) {
    Buffer buffer{};
    const size_t valid = random() % (textio::blockSize + 1);
    // Mostly ordinary bytes, with stop bytes and bytes next to them
    // (12, 14, 25, 27, 0x8D, 0xAC: a signed or masked compare would take them).
    constexpr uint8_t tricky[] = {9, 10, 12, 13, 14, 25, 26, 27, 44, 0x8D, 0x9A, 0xAC, 0xFF};
    for (size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = random() % 4 == 0 ? tricky[random() % std::size(tricky)]
                                    : static_cast<uint8_t>(' ' + random() % 90);
    }
    // Now and then a block without any stop byte before the kept CR.
    if (round % 5 == 0)
      std::replace_if(
          buffer.begin(), buffer.begin() + valid, [](uint8_t b) { return b < 32 || b == 44; }, 'x');
    buffer[valid] = cr;
    const size_t start = random() % (valid + 1);
    checkBothPaths<44, cr, ctrlZ, 10, 9>(buffer, start);
    checkBothPaths<cr, ctrlZ>(buffer, start);
  }
}

TEST(ByteScan, AStopInTheLastLoadOfABlockIsFound) {
  // Every position of the one stop byte, from every start before it.
  for (size_t stop = 0; stop <= textio::blockSize; ++stop) {
    Buffer buffer;
    buffer.fill('x');
    buffer[stop] = cr;
    for (size_t start = 0; start <= stop; ++start) checkBothPaths<cr, ctrlZ>(buffer, start);
  }
}

}  // namespace

// The plain-line search, by its definition, one byte at a time with no
// shortcut: the first byte that is a CR, any other control byte or a quote,
// or the start of the keyword's first two letters in any case; and the last
// two commas before it.
struct ExpectedLine {
  bool plain;
  size_t end;
  std::optional<size_t> lastComma, commaBeforeLast;
};

uint8_t lowerCaseAscii(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

ExpectedLine expectedLine(const Buffer& buffer, size_t start, uint8_t first, uint8_t second) {
  std::optional<size_t> lastComma, commaBeforeLast;
  for (size_t i = start;; ++i) {
    const uint8_t byte = buffer[i];
    if (byte == cr) return {true, i, lastComma, commaBeforeLast};
    const bool notPlain =
        byte < 32 || byte == '"' ||
        (lowerCaseAscii(byte) == first && lowerCaseAscii(buffer[i + 1]) == second);
    if (notPlain) return {false, i, lastComma, commaBeforeLast};
    if (byte == ',') {
      commaBeforeLast = lastComma;
      lastComma = i;
    }
  }
}

void checkComma(const uint8_t* got, const Buffer& buffer, std::optional<size_t> expected) {
  if (expected) {
    EXPECT_EQ(got - buffer.data(), static_cast<ptrdiff_t>(*expected));
  } else {
    EXPECT_EQ(got, nullptr);
  }
}

void checkPlainLine(const textio::scan::PlainLine& got, const Buffer& buffer,
                    const ExpectedLine& expected) {
  EXPECT_EQ(got.plain, expected.plain);
  EXPECT_EQ(got.end - buffer.data(), static_cast<ptrdiff_t>(expected.end));
  checkComma(got.lastComma, buffer, expected.lastComma);
  checkComma(got.commaBeforeLast, buffer, expected.commaBeforeLast);
}

void checkPlainLineBothPaths(const Buffer& buffer, size_t start, uint8_t first = 'c',
                             uint8_t second = 'o') {
  const ExpectedLine expected = expectedLine(buffer, start, first, second);
  SCOPED_TRACE("start " + std::to_string(start) + ", ends at " + std::to_string(expected.end));
  checkPlainLine(textio::scan::plainLineByteByByte(&buffer[start], first, second), buffer,
                 expected);
  checkPlainLine(textio::scan::plainLine(&buffer[start], first, second), buffer, expected);
#if defined(__SSE2__)
  checkPlainLine(textio::scan::plainLineVector(&buffer[start], first, second), buffer, expected);
#endif
}

TEST(PlainLineScan, BothPathsAgreeWithTheDefinitionOnRandomLines) {
  std::mt19937 random(26);
  // Stop bytes, the letters of the pair in both cases, bytes one bit away
  // from them ('C' ^ 0x80, 'o' ^ 1, '@' and '`' that fold like letters
  // under a bare OR), the comma and control bytes.
  constexpr uint8_t tricky[] = {9,   10,  12,  13,  14,   25,   26,  27,  34,   44,   'c', 'C',
                                'o', 'O', 'n', 'b', 0xC3, 0xEF, '@', '`', 0x0F, 0x03, 0xFF};
  for (int round = 0; round < 4000; ++round) {
    Buffer buffer{};
    const size_t valid = random() % (textio::blockSize + 1);
    for (uint8_t& byte : buffer) {
      byte = random() % 3 == 0 ? tricky[random() % std::size(tricky)]
                               : static_cast<uint8_t>(' ' + random() % 90);
    }
    // Now and then only the pair, commas and ordinary bytes before the CR.
    if (round % 3 == 0) {
      std::replace_if(
          buffer.begin(), buffer.begin() + valid,
          [](uint8_t b) { return b < 32 || b == '"' || b >= 0x7F; }, 'x');
    }
    buffer[valid] = cr;
    const size_t start = random() % (valid + 1);
    checkPlainLineBothPaths(buffer, start);
    checkPlainLineBothPaths(buffer, start, 'x', 'x');
  }
}

TEST(PlainLineScan, APairIsFoundAcrossEveryChunkBoundary) {
  // "co" in every case at every place, from starts that put its two bytes
  // in one load and in two; then a comma right before the CR at every place.
  for (const char* pair : {"co", "CO", "cO", "Co"}) {
    for (size_t at = 0; at + 2 < textio::blockSize; ++at) {
      Buffer buffer;
      buffer.fill('x');
      buffer[at] = static_cast<uint8_t>(pair[0]);
      buffer[at + 1] = static_cast<uint8_t>(pair[1]);
      buffer[textio::blockSize] = cr;
      for (size_t start = 0; start <= at + 2; ++start) checkPlainLineBothPaths(buffer, start);
    }
  }
  for (size_t crAt = 1; crAt <= textio::blockSize; ++crAt) {
    Buffer buffer;
    buffer.fill('o');  // the second letter alone does not stop the line
    buffer[0] = 'x';
    buffer[crAt - 1] = ',';
    buffer[crAt] = cr;
    buffer[crAt + 1] = ',';  // behind the CR: not the line's last comma
    for (size_t start = 0; start <= crAt; ++start) checkPlainLineBothPaths(buffer, start);
  }
}

TEST(PlainLineScan, TheFirstLetterRightBeforeTheCrDoesNotPairWithWhatFollows) {
  // 'c' then the CR, then 'o' in the padding: the line is plain.
  Buffer buffer;
  buffer.fill('o');
  for (size_t crAt = 1; crAt <= textio::blockSize; ++crAt) {
    buffer[crAt - 1] = 'c';
    buffer[crAt] = cr;
    checkPlainLineBothPaths(buffer, 0);
    EXPECT_TRUE(textio::scan::plainLine(buffer.data(), 'c', 'o').plain);
    buffer[crAt - 1] = 'o';
    buffer[crAt] = 'o';
  }
}

// The run of lines of an assembly text, by its definition, a line at a
// time with no shortcut: the index of the first byte of the line that
// stops it, and that line's first CR or Ctrl-Z.
std::pair<size_t, size_t> expectedRun(const Buffer& buffer, size_t start, size_t valid,
                                      std::string_view endLine) {
  for (size_t line = start;;) {
    size_t stop = line;
    while (buffer[stop] != cr && buffer[stop] != ctrlZ) ++stop;
    const std::string_view bytes(reinterpret_cast<const char*>(&buffer[line]), stop - line);
    if (stop + 1 >= valid || buffer[stop] != cr || buffer[stop + 1] != '\n' || bytes == endLine) {
      return {line, stop};
    }
    line = stop + 2;
  }
}

void checkLineRunBothPaths(const Buffer& buffer, size_t start, size_t valid,
                           std::string_view endLine) {
  const auto [end, stop] = expectedRun(buffer, start, valid, endLine);
  SCOPED_TRACE("start " + std::to_string(start) + ", valid " + std::to_string(valid) +
               ", end line \"" + std::string(endLine) + "\"");
  const auto check = [&, end = end, stop = stop](const textio::scan::LineRun& run) {
    EXPECT_EQ(run.end - buffer.data(), static_cast<ptrdiff_t>(end));
    EXPECT_EQ(run.stop - buffer.data(), static_cast<ptrdiff_t>(stop));
  };
  const uint8_t* validEnd = &buffer[valid];
  check(textio::scan::lineRunByteByByte(&buffer[start], validEnd, endLine));
  check(textio::scan::lineRun(&buffer[start], validEnd, endLine));
#if defined(__SSE2__)
  check(textio::scan::lineRunVector(&buffer[start], validEnd, endLine));
#endif
}

// Lines of the pieces an assembly text is made of, the bytes behind the CR
// that ends the valid bytes as random as the rest: an LF there must not make
// that CR the end of a line.
TEST(LineRunScan, BothPathsAgreeWithTheDefinitionOnRandomLines) {
  std::mt19937 random(10);
  static const char* const pieces[] = {"END_ASM", "END_AS", "END_ASMX", "MOV AX,1", "x",  "",
                                       "\r\n",    "\r\n",   "\r\n",     "\r",       "\n", "\x1A"};
  for (int round = 0; round < 4000; ++round) {
    Buffer buffer{};
    for (uint8_t& byte : buffer) byte = random() % 4 == 0 ? '\n' : static_cast<uint8_t>(random());
    std::string content;
    while (content.size() < textio::blockSize) {
      const char* piece = pieces[random() % std::size(pieces)];
      if (piece[0] == '\x1A' && random() % 8 != 0) continue;
      content += piece;
    }
    const size_t valid = random() % (textio::blockSize + 1);
    std::copy_n(content.begin(), valid, buffer.begin());
    buffer[valid] = cr;
    // A run begins at the first byte of a line.
    size_t start = random() % (valid + 1);
    while (start > 0 && !(start >= 2 && buffer[start - 2] == cr && buffer[start - 1] == '\n')) {
      --start;
    }
    for (const std::string_view endLine : {"END_ASM", "", "x", "A\rB", "\x1A"}) {
      checkLineRunBothPaths(buffer, start, valid, endLine);
    }
  }
}

TEST(LineRunScan, TheEndLineAndEveryStopAreFoundInEveryPlaceOfABlock) {
  // Lines of up to nine bytes before the end line, or before a lone CR, a
  // Ctrl-Z or a CR that is the last valid byte, which begins at every
  // offset a line can begin at.
  for (const std::string_view last : {"END_ASM\r\n", "ab\rcd\r\n", "ab\x1A\r\n", "abc\r"}) {
    for (size_t at = 0; at + last.size() <= textio::blockSize; ++at) {
      if (at == 1) continue;  // no line is one byte long with its CR LF
      std::string lines;
      while (lines.size() < at) {
        size_t length = std::min<size_t>(at - lines.size(), 9);
        if (at - lines.size() - length == 1) --length;
        lines += std::string(length - 2, 'y') + "\r\n";
      }
      lines += last;
      Buffer buffer;
      buffer.fill('\n');
      std::copy(lines.begin(), lines.end(), buffer.begin());
      const size_t valid = last.back() == '\r' ? lines.size() : textio::blockSize;
      buffer[valid] = cr;
      checkLineRunBothPaths(buffer, 0, valid, "END_ASM");
    }
  }
}
