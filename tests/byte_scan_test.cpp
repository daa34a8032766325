// The search for stop bytes: the vector path and the byte-by-byte path find
// the same first stop byte as a plain search, wherever it lies in a block.
#include "textio/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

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
