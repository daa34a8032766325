// pollKey: the keys a terminal sends, decoded one key per call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "host/terminal_mode.h"
#include "support/fake_keyboard.h"
#include "support/test_run.h"
#include "textio/key_poll.h"

namespace {

using testing_support::FakeKeyboard;
using testing_support::TestRun;

// Builds the two-byte form of a special key: a zero byte, then the code. The braces make an
// initializer list, so the leading zero stays in the string, where a literal passed as a C string
// would end at it. Codes above 127, such as key(133), keep their byte value in the cast, and the
// comparison is byte by byte.
std::string key(int code) { return std::string{'\0', static_cast<char>(code)}; }

class PollKey : public ::testing::Test {
 protected:
  // Hands the run a pointer to keyboard_, so what a test types there is what pollKey reads.
  PollKey() : run_(nullptr, nullptr, &keyboard_) {}

  // Copies the bytes out while the object pollKey returned is still alive. A view kept past this
  // statement could dangle.
  std::string poll() { return std::string(textio::pollKey().view()); }

  // Declared before run_, which holds its address: members are built in this order and destroyed
  // in reverse, so the keyboard outlives the run.
  FakeKeyboard keyboard_;
  TestRun run_;
};

struct KeyCase {
  const char* name;
  std::string typed;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Failures then show the case name instead of raw escape bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class PollKeyDecodes : public PollKey, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PollKeyDecodes, OneKeyFromItsBytes) {
  const KeyCase& c = GetParam();
  keyboard_.type(c.typed);
  EXPECT_EQ(poll(), c.expected);
  // An equal result alone would not show a byte left behind, which would come back as a false key
  // at the next poll.
  EXPECT_EQ(keyboard_.waitingCount(), 0u) << "the key's bytes are all taken";
  // A lone ESC can be told from the start of a sequence only by waiting for more bytes, so the
  // wait is bounded here for every case.
  EXPECT_LE(keyboard_.longestWait(), 20);
}

// A hex escape takes every hex digit that follows, so ESC before a, 1 or 0 is written as two
// adjacent literals. In the CSI forms the number after the semicolon is one plus the modifier
// bits: 2 is Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift. Shift alone leaves a cursor key's code as it was
// (Right stays 77), while Ctrl+Shift+Right gives Ctrl+Right's 116. The case names become test
// names, so they must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, PollKeyDecodes,
    ::testing::Values(
        KeyCase{"PlainLetter", "a", "a"}, KeyCase{"Enter", "\r", "\r"},
        KeyCase{"CtrlS", "\x13", "\x13"}, KeyCase{"HighByte", "\xe9", "\xe9"},
        KeyCase{"LoneEsc", "\x1b", "\x1b"},
        // Function keys: SS3, xterm CSI, the older CSI n ~, the Linux console.
        KeyCase{"F1Ss3", "\x1bOP", key(59)}, KeyCase{"F4Ss3", "\x1bOS", key(62)},
        KeyCase{"F1Tilde", "\x1b[11~", key(59)}, KeyCase{"F1LinuxConsole", "\x1b[[A", key(59)},
        KeyCase{"F5LinuxConsole", "\x1b[[E", key(63)}, KeyCase{"F5", "\x1b[15~", key(63)},
        KeyCase{"F6", "\x1b[17~", key(64)}, KeyCase{"F10", "\x1b[21~", key(68)},
        KeyCase{"F11", "\x1b[23~", key(133)}, KeyCase{"F12", "\x1b[24~", key(134)},
        KeyCase{"ShiftF5", "\x1b[15;2~", key(88)}, KeyCase{"CtrlF1", "\x1b[1;5P", key(94)},
        KeyCase{"AltF12", "\x1b[24;3~", key(140)},
        // Cursor keys in both forms, with and without modifiers.
        KeyCase{"UpCsi", "\x1b[A", key(72)}, KeyCase{"DownCsi", "\x1b[B", key(80)},
        KeyCase{"RightCsi", "\x1b[C", key(77)}, KeyCase{"LeftCsi", "\x1b[D", key(75)},
        KeyCase{"UpSs3", "\x1bOA", key(72)}, KeyCase{"DownSs3", "\x1bOB", key(80)},
        KeyCase{"RightSs3", "\x1bOC", key(77)}, KeyCase{"LeftSs3", "\x1bOD", key(75)},
        KeyCase{"CtrlUp", "\x1b[1;5A", key(141)}, KeyCase{"AltDown", "\x1b[1;3B", key(160)},
        KeyCase{"ShiftRight", "\x1b[1;2C", key(77)}, KeyCase{"CtrlLeft", "\x1b[1;5D", key(115)},
        KeyCase{"CtrlShiftRight", "\x1b[1;6C", key(116)},
        KeyCase{"OlderCtrlUp", "\x1b[5A", key(141)}, KeyCase{"CtrlUpSs3", "\x1bO5A", key(141)},
        // Editing keys.
        KeyCase{"HomeCsi", "\x1b[H", key(71)}, KeyCase{"HomeSs3", "\x1bOH", key(71)},
        KeyCase{"HomeTilde", "\x1b[1~", key(71)}, KeyCase{"HomeRxvt", "\x1b[7~", key(71)},
        KeyCase{"EndCsi", "\x1b[F", key(79)}, KeyCase{"EndSs3", "\x1bOF", key(79)},
        KeyCase{"EndTilde", "\x1b[4~", key(79)}, KeyCase{"EndRxvt", "\x1b[8~", key(79)},
        KeyCase{"PageUp", "\x1b[5~", key(73)}, KeyCase{"PageDown", "\x1b[6~", key(81)},
        KeyCase{"Insert", "\x1b[2~", key(82)}, KeyCase{"Delete", "\x1b[3~", key(83)},
        KeyCase{"CtrlDelete", "\x1b[3;5~", key(147)}, KeyCase{"AltPageUp", "\x1b[5;3~", key(153)},
        KeyCase{"CtrlHome", "\x1b[1;5H", key(119)},
        KeyCase{"CtrlPageDownRxvt", "\x1b[6^", key(118)}, KeyCase{"ShiftTab", "\x1b[Z", key(15)},
        // Alt with a character: the PC scan code of Alt and that key.
        KeyCase{"AltX", "\x1bx", key(45)}, KeyCase{"AltShiftX", "\x1bX", key(45)},
        KeyCase{"AltQ", "\x1bq", key(16)}, KeyCase{"AltP", "\x1bp", key(25)},
        KeyCase{"AltA",
                "\x1b"
                "a",
                key(30)},
        KeyCase{"AltL", "\x1bl", key(38)}, KeyCase{"AltZ", "\x1bz", key(44)},
        KeyCase{"AltM", "\x1bm", key(50)},
        KeyCase{"Alt1",
                "\x1b"
                "1",
                key(120)},
        KeyCase{"Alt0",
                "\x1b"
                "0",
                key(129)},
        KeyCase{"AltMinus", "\x1b-", key(130)}, KeyCase{"AltEquals", "\x1b=", key(131)},
        // ESC [ and ESC O with nothing behind are Alt+[ and Alt+O.
        KeyCase{"AltOpenBracket", "\x1b[", key(26)}, KeyCase{"AltO", "\x1bO", key(24)},
        KeyCase{"AltBackspace", "\x1b\x7f", key(14)}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Keys this decoder does not know still take their whole sequence and never
// read as Esc.
class PollKeyUnknown : public PollKey, public ::testing::WithParamInterface<const char*> {};

TEST_P(PollKeyUnknown, ConsumedToItsFinalByteAsZeroAndACode) {
  // The z is a sentinel. If the decoder stops early, the second poll returns the rest of the
  // sequence; if it reads too far, the z is gone.
  keyboard_.type(std::string(GetParam()) + "z");
  const std::string first = poll();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], '\0');
  EXPECT_NE(first[1], '\0');
  EXPECT_EQ(poll(), "z") << "the byte after the sequence is the next key";
  EXPECT_EQ(poll(), "");
}

// ESC [ E is unknown here although ESC [ [ E is F5: the second bracket alone makes the difference.
INSTANTIATE_TEST_SUITE_P(Sequences, PollKeyUnknown,
                         ::testing::Values("\x1b[200~",   // paste start
                                           "\x1b[?1;2c",  // device attributes
                                           "\x1b[1;2;3;4;5;6;7;8q", "\x1b[99~", "\x1b[>0;276;0c",
                                           "\x1bOj", "\x1b[E",
                                           "\x1b[ @",     // an intermediate byte
                                           "\x1b\x01"));  // Alt with Ctrl+A

// ESC [ and ESC O alone read as Alt keys, but once a parameter or a second bracket has followed,
// the bytes can no longer be an Alt key and give an unknown key instead.
TEST_F(PollKey, ASequenceCutShortIsNotEsc) {
  for (const char* cut : {"\x1b[1;", "\x1b[15", "\x1b[[", "\x1bO5"}) {
    keyboard_.type(cut);
    const std::string got = poll();
    ASSERT_EQ(got.size(), 2u) << cut;
    EXPECT_EQ(got[0], '\0');
    EXPECT_NE(got[1], '\0');
    EXPECT_EQ(keyboard_.waitingCount(), 0u);
  }
}

// All the bytes wait at once, so each poll must stop at its own key's last byte. The closing empty
// string shows that nothing is left over.
TEST_F(PollKey, TakesOneKeyPerCall) {
  keyboard_.type("\x1b[A\x1bOPq\x1b[6~");
  const std::vector<std::string> expected = {key(72), key(59), "q", key(81), ""};
  for (const std::string& want : expected) EXPECT_EQ(poll(), want);
}

// Stands for any key this decoder does not know: 0 and a nonzero code.
const std::string unknownKey = "<unknown>";

struct KeysCase {
  const char* name;
  std::string typed;
  std::vector<std::string> keys;  // what the polls give, one key each, in order
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

class PollKeySplits : public PollKey, public ::testing::WithParamInterface<KeysCase> {};

// Every ESC starts a key, even inside a sequence, and a byte that does not
// continue a key is the next key: nothing typed is lost.
TEST_P(PollKeySplits, BytesIntoKeysWithoutLosingOne) {
  keyboard_.type(GetParam().typed);
  for (const std::string& want : GetParam().keys) {
    const std::string got = poll();
    // unknownKey is only a marker in the table, never what a poll returns, so it is checked by
    // shape: two bytes, zero first, the second nonzero.
    if (want == unknownKey) {
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0], '\0');
      EXPECT_NE(got[1], '\0');
    } else {
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_EQ(keyboard_.waitingCount(), 0u);
  EXPECT_EQ(poll(), "");
}

const std::string esc = "\x1b";

// In EscEscLetter the first ESC is a key by itself because another ESC follows, and the second
// joins the x as Alt+X, 45. In EscInsideCsi the ESC [ before the new ESC falls back to Alt+[, 26,
// whereas EscInsideParameters has already read "1;" and so gives an unknown key before Up.
INSTANTIATE_TEST_SUITE_P(
    Keys, PollKeySplits,
    ::testing::Values(KeysCase{"EscTwice", "\x1b\x1b", {esc, esc}},
                      KeysCase{"EscThreeTimes", "\x1b\x1b\x1b", {esc, esc, esc}},
                      KeysCase{"EscEscLetter", "\x1b\x1bx", {esc, key(45)}},
                      KeysCase{"EscThenUp", "\x1b\x1b[A", {esc, key(72)}},
                      KeysCase{"EscInsideCsi", "\x1b[\x1b", {key(26), esc}},
                      KeysCase{"EscInsideSs3", "\x1bO\x1b", {key(24), esc}},
                      KeysCase{"EscInsideParameters", "\x1b[1;\x1b[A", {unknownKey, key(72)}},
                      KeysCase{"EscAfterLinuxConsolePrefix", "\x1b[[\x1b", {unknownKey, esc}},
                      KeysCase{"LetterAfterLinuxConsolePrefix", "\x1b[[z", {unknownKey, "z"}},
                      KeysCase{"EnterInsideCsi", "\x1b[15\r", {unknownKey, "\r"}},
                      KeysCase{"DeleteInsideCsi", "\x1b[2\x7f", {unknownKey, "\x7f"}},
                      KeysCase{"HighByteInsideSs3", "\x1bO5\xe9", {unknownKey, "\xe9"}},
                      KeysCase{"HighByteAfterCsi", "\x1b[\xe9", {key(26), "\xe9"}}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

// Every string of these bytes up to five long: each poll takes at least one
// byte, and an ESC followed by another ESC or by nothing is an Esc key, so
// Esc typed any number of times stops the run at the first poll.
TEST_F(PollKey, EveryEscWithNothingOrEscBehindIsAnEscKey) {
  // Eight bytes, covering the sequence starters, a parameter digit, the separator, a final letter,
  // a plain letter and a control byte. With the empty string they make 1 + 8 + 64 + 512 + 4096 +
  // 32768 = 37449 inputs.
  const std::string alphabet = "\x1b[O1;Ax\r";
  std::vector<std::string> inputs = {""};
  for (size_t begin = 0, length = 1; length <= 5; ++length) {
    // Fixed before the inner loop appends. The range from begin to end holds just the strings one
    // byte shorter than length: first the empty string, then entries 1 to 8, and so on.
    const size_t end = inputs.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) inputs.push_back(inputs[i] + c);
    }
    begin = end;
  }
  for (const std::string& typed : inputs) {
    keyboard_.type(typed);
    size_t escKeys = 0;
    size_t polls = 0;
    // The cap on polls ends the loop even if a poll takes no byte, so such a failure is reported
    // below instead of hanging the test.
    while (keyboard_.waitingCount() > 0 && polls <= typed.size()) {
      const std::string got = poll();
      ++polls;
      if (got == esc) ++escKeys;
    }
    // Counts the expected Esc keys from the text alone, without the decoder. ESC ESC [ has one,
    // since its second ESC begins Alt+[, while three ESCs in a row have three.
    size_t lonelyEscs = 0;
    for (size_t i = 0; i < typed.size(); ++i) {
      if (typed[i] == '\x1b' && (i + 1 == typed.size() || typed[i + 1] == '\x1b')) ++lonelyEscs;
    }
    // Stops at the first bad string, because leftover bytes would run into the next one on the
    // shared keyboard.
    ASSERT_EQ(keyboard_.waitingCount(), 0u)
        << "a poll took no byte of " << ::testing::PrintToString(typed);
    ASSERT_EQ(escKeys, lonelyEscs) << ::testing::PrintToString(typed);
  }
}

TEST_F(PollKey, NoKeyWaitingGivesTheEmptyString) {
  EXPECT_EQ(poll(), "");
  EXPECT_EQ(keyboard_.longestWait(), 0) << "nothing waited for";
}

// Uses a run of its own with no keyboard passed in, unlike the fixture.
TEST(PollKeyWithoutKeyboard, GivesTheEmptyString) {
  TestRun run;
  EXPECT_TRUE(textio::pollKey().empty());
}

TEST_F(PollKey, BreakRequestWithAKeyWaitingEndsTheRunAndDiscardsTheKeys) {
  // Split because a, b and c are all hex digits and would be drawn into the escape.
  keyboard_.type(
      "\x1b"
      "abc");
  host::requestBreak();
  try {
    textio::pollKey();
    // Reached only when pollKey returns normally, since RunEnded jumps past it to the handler.
    FAIL() << "the run did not end";
  } catch (const base::RunEnded& ended) {
    EXPECT_EQ(ended.status, base::endedByBreak);
  }
  // Ending the run also consumes the request, so it cannot end a later run as well.
  EXPECT_FALSE(host::breakRequested());
  EXPECT_EQ(keyboard_.discardCount(), 1);
  EXPECT_EQ(keyboard_.waitingCount(), 0u);
}

// Counterpart of the test above: with no key waiting, the poll returns empty, leaves the request
// pending and discards nothing.
TEST_F(PollKey, BreakRequestWithoutAKeyWaitsForTheNextCheckPoint) {
  host::requestBreak();
  EXPECT_EQ(poll(), "");
  EXPECT_TRUE(host::breakRequested());
  EXPECT_EQ(keyboard_.discardCount(), 0);
}

}  // namespace
