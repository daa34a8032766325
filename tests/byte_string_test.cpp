#include "base/byte_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_run.h"

using namespace base;
using testing_support::TestRun;

namespace {

// The failure an operation raises, code 0 when it succeeds.
template <typename Operation>
RunError failureOf(Operation operation) {
  try {
    operation();
  } catch (const RunError& failure) {
    EXPECT_NE(failure.failureLocation, 0u);
    return failure;
  }
  return RunError{base::FailureCode{0}, 0};
}

template <typename Operation>
int failureCode(Operation operation) {
  return failureOf(operation).code;
}

// The line part of a failure location.
uint32_t locatedLine(const RunError& failure) { return failure.failureLocation % 1000000u / 256u; }

// Fills the string store up to its limit for the object's lifetime.
// Live strings up to the limit of the active run.
class FullStore {
 public:
  FullStore() {
    many_.reserve(maxLiveStrings);
    while (ByteString::liveCount() < maxLiveStrings) many_.emplace_back("s");
  }

 private:
  std::vector<ByteString> many_;
};

ByteString bytes(size_t count, char c = 'x') { return ByteString(std::string(count, c)); }

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

TEST(ByteString, HoldsEveryByteValueIncludingNul) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const ByteString s(all);
  EXPECT_EQ(s.length(), 256);
  EXPECT_EQ(s.view(), all);
  EXPECT_EQ(s.byteAt(0), 0);
  EXPECT_EQ(s.byteAt(255), 255);
}

TEST(ByteString, LengthLimit) {
  EXPECT_EQ(failureCode([] { bytes(32750); }), 0);
  EXPECT_EQ(failureCode([] { bytes(32751); }), 15);
}

TEST(ByteString, CompareIsExactUnsignedByteOrder) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"", "", 0},
      {"", "A", -1},
      {"AB", "ABC", -1},
      {"ABC", "ABD", -1},
      {"Z", "a", -1},
      {"\x82", "z", 1},
      {"COMMAND", "command", -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
      {"abc", "abc", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compareStrings(ByteString(c.a), ByteString(c.b))), c.expected)
        << c.a << "|" << c.b;
    EXPECT_EQ(sign(compareStrings(ByteString(c.b), ByteString(c.a))), -c.expected);
  }
}

TEST(ByteString, ConcatAndItsLimit) {
  EXPECT_EQ(concat(ByteString("ab"), ByteString("cd")).view(), "abcd");
  EXPECT_TRUE(concat(ByteString(), ByteString()).empty());
  EXPECT_EQ(concat(bytes(32750), ByteString()).length(), 32750);
  EXPECT_EQ(concat(bytes(16375), bytes(16375)).length(), 32750);
  EXPECT_EQ(failureCode([] { concat(bytes(32750), ByteString("y")); }), 15);
}

TEST(ByteString, AppendGrowsInPlaceWithTheSameLimit) {
  ByteString text;
  for (int i = 0; i < 100; ++i) text.append(ByteString("line\r\n"));
  EXPECT_EQ(text.length(), 600);
  ByteString full = bytes(32749);
  full.append(ByteString("y"));
  EXPECT_EQ(full.length(), 32750);
  EXPECT_EQ(failureCode([&] { full.append(ByteString("z")); }), 15);
  EXPECT_EQ(full.length(), 32750) << "a failed append leaves the string as it was";
}

TEST(ByteString, UpperCaseMapsAsciiAndSevenCodePageLetters) {
  EXPECT_EQ(upperCase(ByteString("begin_asm")).view(), "BEGIN_ASM");
  const std::string lower = "\x81\x82\x84\x86\x87\x94\xA4";
  const std::string upper = "\x9A\x90\x8E\x8F\x80\x99\xA5";
  EXPECT_EQ(upperCase(ByteString(lower)).view(), upper);
  // Other code page letters, digits, punctuation and controls stay.
  const std::string unchanged =
      std::string("\x83\x85\x88\x8A\x91\xA0\xE1") + "AZ09_;\t" + std::string(1, '\0');
  EXPECT_EQ(upperCase(ByteString(unchanged)).view(), unchanged);
}

TEST(ByteString, TrimRemovesOnlySpaces) {
  struct Case {
    std::string in, left, right;
  } cases[] = {
      {"  a b  ", "a b  ", "  a b"},
      {"\tMOV ", "\tMOV ", "\tMOV"},
      {"    ", "", ""},
      {"", "", ""},
      {std::string("x\0", 2) + " ", std::string("x\0 ", 3), std::string("x\0", 2)},
      {"\xFF a", "\xFF a", "\xFF a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimLeft(ByteString(c.in)).view(), c.left);
    EXPECT_EQ(trimRight(ByteString(c.in)).view(), c.right);
  }
}

TEST(ByteString, LeftOf) {
  const ByteString abc("abc");
  EXPECT_EQ(leftOf(abc, 3).view(), "abc");
  EXPECT_EQ(leftOf(abc, 10).view(), "abc");
  EXPECT_EQ(leftOf(abc, 2).view(), "ab");
  EXPECT_TRUE(leftOf(abc, 0).empty());
  EXPECT_EQ(failureCode([&] { leftOf(abc, -1); }), 5);
}

TEST(ByteString, FindFrom) {
  struct Case {
    int start;
    std::string s, pattern;
    int expected;
  } cases[] = {
      {1, "", "", 0},       {1, "", "a", 0},      {3, "abc", "", 3},    {4, "abc", "", 0},
      {1, "ab", "abc", 0},  {1, "a;b;c", ";", 2}, {3, "a;b;c", ";", 4}, {5, "a;b;c", ";", 0},
      {1, "xxab", "ab", 3}, {2, "aaa", "aa", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findFrom(c.start, ByteString(c.s), ByteString(c.pattern)), c.expected)
        << c.start << " " << c.s << " " << c.pattern;
  }
  EXPECT_EQ(failureCode([] { findFrom(0, ByteString("abc"), ByteString("a")); }), 5);
}

TEST(ByteString, CodesToBytes) {
  EXPECT_EQ(charOf(255).view(), "\xFF");
  EXPECT_EQ(charOf(0).view(), std::string(1, '\0'));
  EXPECT_EQ(charsOf({13, 10}).view(), "\r\n");
  EXPECT_EQ(failureCode([] { charOf(256); }), 5);
  EXPECT_EQ(failureCode([] { charOf(-1); }), 5);
  EXPECT_EQ(failureCode([] { charsOf({65, 300}); }), 5);
}

TEST(ByteString, CopiesAreIndependentValues) {
  ByteString original("abc");
  ByteString copy = original.copy();
  ByteString assigned(std::string(50, 'z'));
  assigned.assign(original);
  original.append(ByteString("d"));
  EXPECT_EQ(copy.view(), "abc");
  EXPECT_EQ(assigned.view(), "abc");
  EXPECT_EQ(original.view(), "abcd");
  assigned.assign(assigned);
  EXPECT_EQ(assigned.view(), "abc");
  assigned.assign(ByteString());
  EXPECT_TRUE(assigned.empty());
}

// A copy that fails is located where it was asked for, not inside the
// string type: two copies on different lines have different locations.
TEST(ByteString, AFailingCopyIsLocatedAtItsCaller) {
  TestRun run;  // the live strings are counted against a run
  const ByteString source("abc");
  ByteString target;
  const FullStore full;
  const uint32_t copyLine = __LINE__ + 1;
  const RunError copied = failureOf([&] { (void)source.copy(); });
  const uint32_t assignLine = __LINE__ + 1;
  const RunError assigned = failureOf([&] { target.assign(source); });
  EXPECT_EQ(copied.code, 14);
  EXPECT_EQ(assigned.code, 14);
  EXPECT_NE(copied.failureLocation, assigned.failureLocation);
  EXPECT_EQ(locatedLine(copied), copyLine);
  EXPECT_EQ(locatedLine(assigned), assignLine);
}

TEST(ByteString, LiveCountFollowsNonEmptyStringsAndHasItsLimit) {
  TestRun run;
  const int before = ByteString::liveCount();
  {
    ByteString a("a");
    ByteString empty;
    ByteString b = a.copy();
    ByteString moved = std::move(b);
    EXPECT_EQ(ByteString::liveCount(), before + 2);
    a = ByteString();
    EXPECT_EQ(ByteString::liveCount(), before + 1);
  }
  EXPECT_EQ(ByteString::liveCount(), before);

  const FullStore full;
  EXPECT_EQ(failureCode([] { ByteString one("t"); }), 14);
  EXPECT_EQ(ByteString::liveCount(), maxLiveStrings);
  ByteString empty;  // empty strings take no room
  EXPECT_TRUE(empty.empty());
}

TEST(ByteString, UpperCaseEqualsMatchesComparingTheUpperCasedCopy) {
  const ByteString word("BEGIN_ASM");
  for (const char* s :
       {"BEGIN_ASM", "begin_asm", "Begin_Asm", "BEGIN_ASM ", "BEGIN", "", "BEGIN-ASM"}) {
    const ByteString field(s);
    EXPECT_EQ(upperCaseEquals(field, word), compareStrings(upperCase(field), word) == 0) << s;
  }
  // Code page letters fold as upperCase folds them.
  EXPECT_TRUE(upperCaseEquals(ByteString("\x82t\x82"), ByteString("\x90T\x90")));
  EXPECT_FALSE(upperCaseEquals(ByteString("\x85"), ByteString("\xB7")));
}

TEST(ByteString, KeepCutsInPlaceAndFollowsTheLiveCount) {
  struct Case {
    size_t offset, count;
    std::string expected;
  } cases[] = {{0, 3, "abc"}, {1, 2, "bc"}, {2, 10, "c"}, {3, 1, ""}, {1, 0, ""}, {0, 0, ""}};
  TestRun run;
  for (const Case& c : cases) {
    const int before = ByteString::liveCount();
    ByteString s("abc");
    s.keep(c.offset, c.count);
    EXPECT_EQ(s.view(), c.expected);
    EXPECT_EQ(ByteString::liveCount(), before + (c.expected.empty() ? 0 : 1));
  }
}

TEST(ByteString, AppendingItsOwnBytesSurvivesAMoveToALargerBlock) {
  // Longer than the string's own room, so its bytes already live in a block
  // of their own, which the append outgrows.
  const std::string start = std::string(30, 'a') + std::string(20, 'b');
  ByteString s(start);
  s.append(s);
  EXPECT_EQ(s.view(), start + start);
  ByteString t(std::string(40, 'x'));
  t.append(t.view().substr(35));
  EXPECT_EQ(t.view(), std::string(45, 'x'));
}

// The count belongs to the run: a string made outside every run is not
// counted, and a run learns of every string made in it that outlives it.
TEST(ByteString, LiveStringsAreCountedByTheRunTheyAreMadeIn) {
  const ByteString outside("made before the run");
  std::optional<ByteString> kept;
  TestRun run;
  const int before = ByteString::liveCount();  // the strings the run itself holds
  {
    const ByteString copy = outside.copy();  // a copy made in the run counts
    EXPECT_EQ(ByteString::liveCount(), before + 1);
  }
  EXPECT_EQ(ByteString::liveCount(), before);
  kept.emplace("outlives the run");
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(ByteString::liveCount(), 0) << "no run is active";
  kept.reset();
  EXPECT_EQ(ByteString::liveCount(), 0);
}

// What the spare room promises: an append within it to a non-empty string
// keeps the bytes where they are and succeeds even with the store full; an
// emptied string keeps its room.
TEST(ByteString, AnAppendWithinTheSpareRoomStaysInPlaceAndCannotFail) {
  TestRun run;
  for (const size_t length : {size_t{1}, size_t{38}, size_t{40}, size_t{41}, size_t{700}}) {
    SCOPED_TRACE("length " + std::to_string(length));
    // One byte behind `length`, with room left behind it (a string that
    // fills its room grows on the append).
    ByteString s = bytes(length);
    s.append(std::string_view("y"));
    const size_t room = s.spareRoom();
    EXPECT_GT(room, 0u);
    const char* before = s.data();
    {
      FullStore full;
      s.append(std::string(room, 'r'));
    }
    EXPECT_EQ(s.data(), before);
    EXPECT_EQ(s.view(), std::string(length, 'x') + "y" + std::string(room, 'r'));
    EXPECT_EQ(s.spareRoom(), 0u);
    const size_t kept = s.view().size();
    s.keep(0, 0);
    EXPECT_EQ(s.spareRoom(), kept);
  }
  EXPECT_EQ(bytes(maxStringLength).spareRoom(), 0u);
}
