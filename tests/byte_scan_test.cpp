// The search for stop bytes, for the first byte that is not a space, for a
// run of plain fields and for a run of lines: the vector paths and the
// byte-by-byte path find the same as a plain search, wherever the byte that
// ends it lies in a block.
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
// after the valid bytes ends every search.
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

// The first byte that is not a space, by both paths, from every start in
// runs of spaces of every length up to a block, and among bytes one bit
// from a space.
void checkFirstNotSpace(const Buffer& buffer, size_t start) {
  size_t expected = start;
  while (buffer[expected] == ' ') ++expected;
  EXPECT_EQ(textio::scan::firstNotOfByteByByte<' '>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
  EXPECT_EQ(textio::scan::firstNotOf<' '>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
#if defined(__SSE2__)
  EXPECT_EQ(textio::scan::firstNotOfVector<' '>(&buffer[start]) - buffer.data(),
            static_cast<ptrdiff_t>(expected));
#endif
}

TEST(ByteScan, BothPathsFindTheFirstByteThatIsNotASpace) {
  for (size_t stop = 0; stop <= textio::blockSize; ++stop) {
    Buffer buffer;
    buffer.fill(' ');
    buffer[stop] = cr;
    for (size_t start = 0; start <= stop; ++start) checkFirstNotSpace(buffer, start);
  }
  std::mt19937 random(32);
  constexpr uint8_t near[] = {0, 0x1F, 0x21, 0x30, 0xA0, ';', cr, ctrlZ, 'x'};
  for (int round = 0; round < 2000; ++round) {
    Buffer buffer;
    buffer.fill(' ');
    const size_t valid = random() % (textio::blockSize + 1);
    for (size_t i = 0; i < valid; ++i) {
      if (random() % 6 == 0) buffer[i] = near[random() % std::size(near)];
    }
    buffer[valid] = cr;
    checkFirstNotSpace(buffer, random() % (valid + 1));
  }
}

}  // namespace

namespace {

// The plain-run search by its definition, reading forward one byte at a
// time: where each field begins is known from the bytes since the last
// comma, CR or LF (or `low`), none is looked for backwards.
uint8_t lowerCaseAscii(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

// What the bytes of a field so far are: spaces, spaces then TABs, or more.
enum class Prefix { spaces, spacesThenTabs, more };

Prefix following(Prefix prefix, uint8_t byte) {
  if (byte == ',' || byte == cr || byte == 10) return Prefix::spaces;
  if (byte == ' ' && prefix == Prefix::spaces) return Prefix::spaces;
  if (byte == 9 && prefix != Prefix::more) return Prefix::spacesThenTabs;
  return Prefix::more;
}

template <typename Bytes>
size_t expectedRunEnd(const Bytes& buffer, size_t low, size_t start, size_t end, uint8_t first,
                      uint8_t second, bool afterReturn) {
  Prefix prefix = Prefix::spaces;
  for (size_t i = low; i < start; ++i) prefix = following(prefix, buffer[i]);
  for (size_t i = start; i < end; ++i) {
    const uint8_t byte = buffer[i];
    const bool pair = lowerCaseAscii(byte) == first &&
                      (lowerCaseAscii(buffer[i + 1]) == second || buffer[i + 1] == 9);
    const bool ends = byte == ctrlZ || (byte == 10 && !afterReturn) ||
                      (byte == '"' && prefix == Prefix::spaces) || (pair && prefix != Prefix::more);
    if (ends) return i;
    afterReturn = byte == cr;
    prefix = following(prefix, byte);
  }
  return end;
}

struct RunCall {
  size_t low, start, end;
  bool afterReturn;
};

template <typename Bytes>
void checkRunBothPaths(const Bytes& buffer, RunCall call, uint8_t first = 'c',
                       uint8_t second = 'o') {
  const auto expected = static_cast<ptrdiff_t>(
      expectedRunEnd(buffer, call.low, call.start, call.end, first, second, call.afterReturn));
  SCOPED_TRACE("low " + std::to_string(call.low) + ", start " + std::to_string(call.start) +
               ", end " + std::to_string(call.end) + ", ends at " + std::to_string(expected));
  const uint8_t* at = &buffer[call.start];
  const uint8_t* end = &buffer[call.end];
  const uint8_t* low = &buffer[call.low];
  EXPECT_EQ(textio::scan::plainRunByteByByte(at, end, low, first, second, call.afterReturn) -
                buffer.data(),
            expected);
  EXPECT_EQ(textio::scan::plainRun(at, end, low, first, second, call.afterReturn) - buffer.data(),
            expected);
#if defined(__SSE2__)
  EXPECT_EQ(
      textio::scan::plainRunVector(at, end, low, first, second, call.afterReturn) - buffer.data(),
      expected);
#endif
}

TEST(PlainRunScan, BothPathsAgreeWithTheDefinitionOnRandomBlocks) {
  std::mt19937 random(26);
  // The bytes that end a run or separate fields, the letters of the pair in
  // both cases, bytes one bit away from them ('C' ^ 0x80, 'o' ^ 1, '@' and
  // '`' that fold like letters under a bare OR), and spaces and TABs that
  // make a field's start.
  constexpr uint8_t tricky[] = {9,   10,  12,  13,  13,  14,   25,   26,  27,  34,   44,   44,
                                'c', 'C', 'o', 'O', 'n', 0xC3, 0xEF, '@', '`', 0x0F, 0xFF, ' '};
  for (int round = 0; round < 6000; ++round) {
    Buffer buffer{};
    const size_t valid = random() % (textio::blockSize + 1);
    for (uint8_t& byte : buffer) {
      byte = random() % 3 == 0 ? tricky[random() % std::size(tricky)]
                               : static_cast<uint8_t>(' ' + random() % 90);
    }
    // Now and then lines in CR LF with no quote or Ctrl-Z: long runs.
    if (round % 3 == 0) {
      std::replace_if(
          buffer.begin(), buffer.begin() + valid,
          [](uint8_t b) { return b == 10 || b == ctrlZ || b == '"'; }, 'x');
      for (size_t i = 0; i + 1 < valid; ++i) {
        if (buffer[i] == cr) buffer[i + 1] = 10;
      }
    }
    buffer[valid] = cr;
    const size_t start = random() % (valid + 1);
    const size_t low = start - random() % (start + 1);
    const bool afterReturn = random() % 2 == 0;
    checkRunBothPaths(buffer, {low, start, valid, afterReturn});
    checkRunBothPaths(buffer, {low, start, valid, afterReturn}, 'x', 'x');
  }
}

TEST(PlainRunScan, APairOrQuoteBeginningAFieldIsFoundAcrossEveryChunkBoundary) {
  // "co", "c" TAB and a quote at every place, after a comma, spaces and
  // TABs or inside a field, from starts that put the pair in one load and
  // in two.
  for (const std::string prefix : {",", ", ", ",\t", ", \t\t", "x", " ", "\t "}) {
    for (const std::string pair : {"co", "CO", "cO", "C\t", "\"x", "cx"}) {
      const std::string piece = prefix + pair;
      for (size_t at = 0; at + piece.size() < textio::blockSize; ++at) {
        Buffer buffer;
        buffer.fill('x');
        std::copy(piece.begin(), piece.end(), buffer.begin() + at);
        buffer[textio::blockSize] = cr;
        for (size_t start = 0; start <= at + piece.size(); start += 3) {
          checkRunBothPaths(buffer, {0, start, textio::blockSize, false});
        }
      }
    }
  }
}

TEST(PlainRunScan, ARunOfManyChunksStopsAtItsFirstEndingByteOrAtItsEnd) {
  // Runs over several blocks, thirty-two bytes a load pair and the bytes
  // left in one more, with one byte that may end them on either side of
  // every chunk boundary, at the end and after it.
  constexpr size_t length = 3 * textio::blockSize;
  for (const std::string piece : {",co", ",C\t", "\"", "x\n", "\x1a", "xco"}) {
    for (size_t start : {0, 1, 15, 31}) {
      for (size_t end = start; end <= length; end += 5) {
        for (size_t at = start; at < end + 2 && at + piece.size() <= length; at += 1 + at % 3) {
          std::array<uint8_t, length + textio::scanPadding> buffer;
          buffer.fill('o');
          std::copy(piece.begin(), piece.end(), buffer.begin() + at);
          buffer[end] = cr;
          checkRunBothPaths(buffer, {0, start, end, false});
        }
      }
    }
  }
}

TEST(PlainRunScan, LineFeedsEndTheRunUnlessACrIsRightBeforeThem) {
  for (size_t at = 1; at < textio::blockSize; ++at) {
    Buffer buffer;
    buffer.fill('x');
    buffer[at] = 10;
    buffer[textio::blockSize] = cr;
    checkRunBothPaths(buffer, {0, 0, textio::blockSize, false});  // a lone LF
    checkRunBothPaths(buffer, {0, at, textio::blockSize, true});  // the CR was before the scan
    checkRunBothPaths(buffer, {0, at, textio::blockSize, false});
    buffer[at - 1] = cr;
    for (size_t start = at - 1; start + 16 >= at && start > 0; --start) {
      checkRunBothPaths(buffer, {0, start, textio::blockSize, false});
    }
  }
}

TEST(PlainRunScan, TheLastLetterBeforeTheEndDoesNotPairWithWhatFollows) {
  // 'c' then the end of the valid bytes, 'o' after it in the padding: the
  // run goes on to the end.
  Buffer buffer;
  buffer.fill('o');
  for (size_t end = 1; end <= textio::blockSize; ++end) {
    buffer[end - 1] = 'c';
    buffer[end] = cr;
    checkRunBothPaths(buffer, {end - 1, end - 1, end, false});
    EXPECT_EQ(
        textio::scan::plainRun(&buffer[end - 1], &buffer[end], &buffer[end - 1], 'c', 'o', false),
        &buffer[end]);
    buffer[end - 1] = 'o';
    buffer[end] = 'o';
  }
}

TEST(PlainRunScan, TheLastSeparatorIsTheLastCommaOrCrInTheRange) {
  // Ranges of every length and place, with commas, CRs and bytes next to
  // them (LF, '+', '-', 0x8D, 0xAC) at random; the vector path takes
  // sixteen bytes at a time from the end.
  std::mt19937 random(44);
  constexpr uint8_t tricky[] = {',', cr, 10, '+', '-', 0x8D, 0xAC, 0x2C ^ 0x80};
  for (int round = 0; round < 3000; ++round) {
    Buffer buffer{};
    for (uint8_t& byte : buffer) {
      byte = random() % 9 == 0 ? tricky[random() % std::size(tricky)] : 'x';
    }
    const size_t from = random() % buffer.size();
    const size_t end = from + random() % (buffer.size() - from + 1);
    std::optional<size_t> expected;
    for (size_t i = from; i < end; ++i) {
      if (buffer[i] == ',' || buffer[i] == cr) expected = i;
    }
    SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(end));
    const uint8_t* found = textio::scan::lastSeparator(&buffer[from], buffer.data() + end);
    if (expected) {
      EXPECT_EQ(found - buffer.data(), static_cast<ptrdiff_t>(*expected));
    } else {
      EXPECT_EQ(found, nullptr);
    }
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
#if defined(CMDBUILD_WIDE_LINE_RUN)
  if (textio::scan::haveWideSearch()) {
    check(textio::scan::lineRunWide(&buffer[start], validEnd, endLine));
  }
#endif
}

// Lines of the pieces an assembly text is made of, the bytes after the CR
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

}  // namespace
