// The checker's look at a kept line for quotes, TABs and LFs: the wide
// form finds the same as the byte loop, for every length around the widths
// it steps by and with each byte looked for at every place.
#include "builder/kept_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(KeptBytes, EachByteAtEveryPlaceOfEveryLength) {
  const struct {
    char byte;
    unsigned found;
  } cases[] = {{'"', builder::doubleQuoteByte},
               {'\'', builder::singleQuoteByte},
               {'\t', builder::tabOrLineFeedByte},
               {'\n', builder::tabOrLineFeedByte},
               {'\r', 0},
               {'\0', 0},
               {'!', 0}};
  for (size_t length = 1; length <= 50; ++length) {
    const std::string plain(length, 'a');
    EXPECT_EQ(builder::keptBytesWide(plain), 0u) << length;
    for (const auto& c : cases) {
      for (size_t at = 0; at < length; ++at) {
        std::string text = plain;
        text[at] = c.byte;
        EXPECT_EQ(builder::keptBytesByteByByte(text), c.found) << length << ' ' << at;
        EXPECT_EQ(builder::keptBytesWide(text), c.found) << length << ' ' << at;
        // Looking for some kinds alone finds those of them.
        constexpr unsigned some = builder::doubleQuoteByte | builder::tabOrLineFeedByte;
        EXPECT_EQ(builder::keptBytesWide<some>(text), c.found & some) << length << ' ' << at;
      }
    }
  }
}

TEST(KeptBytes, RandomTextsOfTheBytesLookedFor) {
  std::mt19937 random(7);
  const std::string alphabet = "\"'\t\n\r ;,A";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 70, ' ');
    for (char& c : text) c = random() % 8 == 0 ? alphabet[random() % alphabet.size()] : 'x';
    const std::string_view view(text);
    EXPECT_EQ(builder::keptBytesWide(view), builder::keptBytesByteByByte(view)) << text;
  }
}

}  // namespace
