// The kept line that holds an offset of the cleaned copy, asked in the
// order the passes ask (forward, a line at a time or within one) and out
// of it: always the line whose bytes or CR LF hold the offset, the last
// line for any offset behind the copy, and -1 before any line is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "builder/source_map.h"

namespace {

// The line of each copy offset, from the lines' lengths alone.
int expectedLine(const std::vector<uint64_t>& starts, uint64_t offset) {
  return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) -
         1;
}

TEST(CopyMap, KeptLineAtInEveryOrder) {
  std::mt19937 random(11);
  builder::CopyMap copy;
  EXPECT_EQ(copy.keptLineAt(0), -1);
  std::vector<uint64_t> starts;
  uint64_t size = 0;
  // More lines than one block of the line table holds.
  for (int i = 0; i < 9000; ++i) {
    const std::string text(1 + random() % 5, 'x');
    starts.push_back(size);
    copy.addKeptText(1000 + size, text);
    size += text.size() + 2;
    // Asked while lines are still added: the last line grows its reach.
    if (i % 1000 == 0) {
      EXPECT_EQ(copy.keptLineAt(size + 7), i);
    }
  }
  ASSERT_EQ(copy.size(), size);
  std::vector<uint64_t> asked;
  for (uint64_t offset = 0; offset < size + 5; ++offset) asked.push_back(offset);  // forward
  for (uint64_t offset = size + 5; offset-- > 0;) asked.push_back(offset);         // backward
  for (int i = 0; i < 20000; ++i) asked.push_back(random() % (size + 10));         // anywhere
  for (const uint64_t offset : asked) {
    ASSERT_EQ(copy.keptLineAt(offset), expectedLine(starts, offset)) << offset;
  }
  copy.clear();
  EXPECT_EQ(copy.keptLineAt(3), -1);
  copy.addKeptText(0, "ab");
  EXPECT_EQ(copy.keptLineAt(3), 0);
}

}  // namespace
