// cmdbuild at a terminal: runs of the real binary inside a pseudo-terminal,
// with keys typed and signals sent, and the terminal's mode compared before,
// during and after.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/failure_account.h"
#include "support/pty.h"
#include "support/pty_transcript.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

using namespace testing_support;

const std::string emptyLibraryTranscript =
    "Preprocessing all .TXT files...ok.\n"
    "Find commands:\n"
    "Include commands:\n"
    "\n"
    "Found   0 commands in  0 .TXT files.\n";

// The run's keyboard mode, as the tool sets it for the whole run.
void expectRunMode(const termios& before, const termios& during) {
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);
  EXPECT_NE(during.c_lflag & NOFLSH, 0u);
  EXPECT_EQ(during.c_iflag & IXON, 0u);
  EXPECT_EQ(during.c_cc[VMIN], 0);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  EXPECT_EQ(during.c_oflag, before.c_oflag) << "output processing is left alone";
}

class TerminalRun : public ::testing::Test {
 protected:
  PtyOptions options() const {
    PtyOptions options;
    options.binary = CMDBUILD_BINARY;
    options.workingDirectory = dir.path().string();
    options.environment = {"LC_ALL=C.UTF-8"};
    return options;
  }

  // A library whose run lasts long enough to be interrupted in any pass.
  void writeLongLibrary() {
    std::string source;
    for (int i = 0; i < 40000; ++i) source += "alpha,beta,gamma,delta\r\n";
    for (const char* name : {"LIB/A.TXT", "LIB/B.TXT", "LIB/C.TXT", "LIB/D.TXT"}) {
      dir.write(name, source);
    }
  }

  // A library whose definition parser polls the keyboard a few times.
  void writeShortLibrary() { dir.write("LIB/A.TXT", "a,b,c,d,e,f,g,h,i,j,k,l\r\n"); }

  TempDir dir;
};

TEST_F(TerminalRun, EmptyLibraryClearsTheScreenAndEndsWithTheSummary) {
  const PtyResult run = runInPty(options());
  ASSERT_TRUE(run.exited) << describe(run);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output.substr(0, clearSequence.size()), clearSequence);
  EXPECT_EQ(transcriptOf(run), emptyLibraryTranscript + std::string(resetSequence));
  EXPECT_EQ(modeDifference(run.before, run.after), "");
  EXPECT_TRUE(dir.exists("COMMAND.DAT"));
}

TEST_F(TerminalRun, StandardOutputCapturesNothingOfTheTranscript) {
  PtyOptions redirected = options();
  redirected.standardOutputFile = (dir.path() / "out").string();
  const PtyResult run = runInPty(redirected);
  EXPECT_EQ(run.exitStatus, 0) << describe(run);
  EXPECT_EQ(dir.read("out"), "");
  EXPECT_EQ(transcriptOf(run), emptyLibraryTranscript + std::string(resetSequence));
}

// What a terminal shows of rows written as plain lines: its ONLCR turns
// each line feed into CR LF.
std::string rowsAtATerminal(const std::string& rows) { return replaceAll(rows, "\n", "\r\n"); }

struct RedirectCase {
  const char* name;
  const char* command;   // run by sh, with the tool as $0
  bool rowsAtTerminal;   // the rows reach the terminal (through the pipe)
  const char* rowsFile;  // or this file gets them
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class TerminalRedirect : public TerminalRun, public ::testing::WithParamInterface<RedirectCase> {};

// Standard error redirected by a person at a terminal: what they redirect
// gets the rows, as a run without a terminal writes them, and the terminal
// is not the screen: no sequence reaches it, its mode stays, and an Esc
// typed ahead is not read.
TEST_P(TerminalRedirect, StandardErrorGetsTheRows) {
  writeShortLibrary();
  const std::string rows = runCmdbuild(dir.path()).stderrBytes;
  ASSERT_NE(rows.find("Found   0 commands in  1 .TXT files.\n"), std::string::npos) << rows;
  PtyOptions redirected = options();
  redirected.binary = "/bin/sh";
  redirected.arguments = {"-c", GetParam().command, CMDBUILD_BINARY};
  redirected.typedAhead = "\x1b";
  const PtyResult run = runInPty(redirected);
  EXPECT_EQ(run.exitStatus, 0) << describe(run);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << describe(run);
  EXPECT_EQ(run.output.find(rowsAtATerminal(rows)) != std::string::npos, GetParam().rowsAtTerminal)
      << describe(run);
  if (GetParam().rowsFile != nullptr) {
    EXPECT_EQ(dir.read(GetParam().rowsFile), rows);
  }
  EXPECT_EQ(modeDifference(run.before, run.after), "");
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, TerminalRedirect,
    ::testing::Values(RedirectCase{"ThroughAPipe", "\"$0\" 2>&1 | cat", true, nullptr},
                      RedirectCase{"IntoAFile", "\"$0\" 2>rows", false, "rows"}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

// A terminal whose type is unknown or says it takes no escape sequences
// gets the rows as plain lines, and the tool reads no key from it.
TEST_F(TerminalRun, TerminalWithoutATypeGetsPlainRows) {
  writeShortLibrary();
  const std::string rows = runCmdbuild(dir.path()).stderrBytes;
  for (const char* setting : {"TERM=dumb", "TERM=", "TERM"}) {
    SCOPED_TRACE(setting);
    PtyOptions plain = options();
    plain.environment.push_back(setting);
    plain.typedAhead = "\x1b";
    const PtyResult run = runInPty(plain);
    EXPECT_EQ(run.exitStatus, 0) << describe(run);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << describe(run);
    EXPECT_TRUE(run.output.ends_with(rowsAtATerminal(rows))) << describe(run);
    EXPECT_EQ(modeDifference(run.before, run.after), "");
  }
}

TEST_F(TerminalRun, RowsWrapAtTheTerminalsOwnWidth) {
  // 17 columns: "Include commands:" fills its row exactly, so the line end
  // behind it leaves an empty row; longer texts start at the cursor.
  PtyOptions narrow = options();
  narrow.columns = 17;
  narrow.rows = 6;
  const PtyResult run = runInPty(narrow);
  EXPECT_EQ(run.exitStatus, 0) << describe(run);
  EXPECT_EQ(transcriptOf(run),
            "Preprocessing all\n"
            " .TXT files...ok.\n"
            "\n"
            "Find commands:\n"
            "Include commands:\n"
            "\n"
            "\n"
            "Found   0 command\n"
            "s in \n"
            " 0 .TXT files.\n" +
                std::string(resetSequence));
}

// NO_COLOR set and not empty: the screen is erased in the terminal's own
// colours, and neither the clearing nor a continue after Ctrl+Z sets any.
TEST_F(TerminalRun, NoColorSetsNoColours) {
  writeLongLibrary();
  constexpr std::string_view eraseAndHome = "\x1b[2J\x1b[H";
  for (const auto& [setting, coloured] : {std::pair{"NO_COLOR=1", false}, {"NO_COLOR=", true}}) {
    SCOPED_TRACE(setting);
    PtyOptions run = options();
    run.environment.push_back(setting);
    run.steps = {{"Find commands:", false, 0, "\x1a", 0},
                 {"", true, 0, "", SIGCONT},
                 {"Include commands:", false, 0, "\x1b", 0}};
    const PtyResult result = runInPty(run);
    EXPECT_EQ(result.exitStatus, 130) << describe(result);
    EXPECT_TRUE(result.output.starts_with(coloured ? clearSequence : eraseAndHome))
        << describe(result);
    EXPECT_EQ(result.output.find("37;40") != std::string::npos, coloured) << describe(result);
    EXPECT_EQ(modeDifference(result.before, result.after), "");
  }
}

// Every byte of a file name shows as its glyph: none reaches the terminal
// as a control byte or an escape sequence.
TEST_F(TerminalRun, FileNameBytesShowAsGlyphs) {
  dir.write("LIB/\x1b[31m\x01\x82.txt", "");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"LC_ALL=C.UTF-8", "  Processing \u2190[31m\u263A\u00E9.TXT"},
      {"LC_ALL=C", "  Processing ?[31m??.TXT"},
  };
  for (const auto& [locale, row] : cases) {
    PtyOptions run = options();
    run.environment = {locale};
    const PtyResult result = runInPty(run);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    const std::string transcript = transcriptOf(result);
    EXPECT_NE(transcript.find(row), std::string::npos) << locale << "\n" << transcript;
    const std::string shown = replaceAll(transcript, resetSequence, "");
    EXPECT_EQ(shown.find_first_of(std::string("\x1b\x01\x7f\r\t", 5)), std::string::npos)
        << locale << "\n"
        << shown;
  }
}

struct TypedCase {
  const char* name;
  std::string typedAhead;
  int status;
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class TerminalKeys : public TerminalRun, public ::testing::WithParamInterface<TypedCase> {};

// Keys typed before the run stay queued through the change of mode and are
// polled by the definition parser: only the Esc key itself ends the run.
TEST_P(TerminalKeys, TypedAheadKeys) {
  writeShortLibrary();
  PtyOptions typed = options();
  typed.typedAhead = GetParam().typedAhead;
  const PtyResult run = runInPty(typed);
  EXPECT_EQ(run.exitStatus, GetParam().status) << describe(run);
  EXPECT_EQ(modeDifference(run.before, run.after), "");
  const std::string transcript = shownTranscript(run);
  if (GetParam().status == 130) {
    EXPECT_TRUE(transcript.ends_with("\n  Processing A.TXT\n"))
        << "the run ends at the poll, without a message:\n"
        << transcript;
  } else {
    EXPECT_NE(transcript.find("Found   0 commands in  1 .TXT files."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeys,
    ::testing::Values(TypedCase{"Esc", "\x1b", 130}, TypedCase{"LettersThenEsc", "xy\x1b", 130},
                      TypedCase{"CursorAndFunctionKeys", "\x1b[A\x1bOP\x1b[15~\x1b[1;5D", 0},
                      TypedCase{"AltKeysAndUnknownSequences", "\x1bx\x1b[200~\x1b[?1c", 0}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

TEST_F(TerminalRun, ModeDuringTheRunIsTheKeyboardMode) {
  writeLongLibrary();
  PtyOptions run = options();
  run.steps = {{"Find commands:", false, 0, "", SIGTERM}};
  const PtyResult result = runInPty(run);
  ASSERT_EQ(result.stepModes.size(), 1u) << describe(result);
  expectRunMode(result.before, result.stepModes[0]);
}

// The break key (Ctrl+C at the terminal, or SIGINT from elsewhere) ends the
// run at the next check point, without a message; the process then ends by
// SIGINT itself.
TEST_F(TerminalRun, BreakKeyEndsTheRunQuietly) {
  writeLongLibrary();
  const std::vector<PtyStep> breaks = {{"Find commands:", false, 0, "\x03", 0},
                                       {"Find commands:", false, 0, "", SIGINT}};
  for (const PtyStep& step : breaks) {
    PtyOptions run = options();
    run.steps = {step};
    const PtyResult result = runInPty(run);
    EXPECT_EQ(endOf(result), "signal INT") << describe(result);
    const std::string transcript = transcriptOf(result);
    EXPECT_EQ(transcript.find("Error"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Found"), std::string::npos) << transcript;
    EXPECT_EQ(modeDifference(result.before, result.after), "");
  }
}

struct EndingCase {
  const char* name;
  void (*prepare)(const TempDir& dir);
  std::string typedAhead;
  std::vector<PtyStep> steps;
  std::string end;     // "status N" or "signal NAME"
  std::string ending;  // how the transcript ends, the colour reset included
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class TerminalEnding : public TerminalRun, public ::testing::WithParamInterface<EndingCase> {};

// A run that stops inside a row (a failure message, Esc, a break) ends that
// row after the colour reset, so the shell's prompt starts on a row of its
// own; a complete run ends at the start of a row and adds no line end.
TEST_P(TerminalEnding, TheShellsPromptStartsOnARowOfItsOwn) {
  const EndingCase& c = GetParam();
  c.prepare(dir);
  PtyOptions run = options();
  run.typedAhead = c.typedAhead;
  run.steps = c.steps;
  const PtyResult result = runInPty(run);
  EXPECT_EQ(endOf(result), c.end) << describe(result);
  EXPECT_TRUE(withoutLocation(withoutAccount(transcriptOf(result))).ends_with(c.ending))
      << describe(result);
  EXPECT_EQ(modeDifference(result.before, result.after), "");
}

const std::string reset(resetSequence);

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalEnding,
    ::testing::Values(
        EndingCase{"Complete", [](const TempDir&) {}, "", {}, "status 0", "files.\n" + reset},
        EndingCase{"Failure",
                   [](const TempDir& dir) {
                     std::filesystem::create_symlink("gone/COMMAND.DAT",
                                                     dir.path() / "COMMAND.DAT");
                   },
                   "",
                   {},
                   "status 76",
                   "Include commands:\n\nError 76 at pgm-ctr: L" + reset + "\n"},
        EndingCase{"Esc",
                   [](const TempDir& dir) { dir.write("LIB/A.TXT", "a,b\r\n"); },
                   "\x1b",
                   {},
                   "status 130",
                   "Include commands:\n  Processing A.TXT" + reset + "\n"},
        EndingCase{"Break",
                   [](const TempDir& dir) {
                     std::string source;
                     for (int i = 0; i < 300000; ++i) source += "alpha,beta,gamma,delta\r\n";
                     dir.write("LIB/A.TXT", source);
                   },
                   "",
                   {{"Include commands:\r\r\n  Processing A.TXT", false, 0, "", SIGINT}},
                   "signal INT",
                   "Include commands:\n  Processing A.TXT" + reset + "\n"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

class TerminalEndingSignal : public TerminalRun, public ::testing::WithParamInterface<int> {};

// Every signal whose default action ends the process: the tool gives the
// terminal its mode and attributes back, then ends by that very signal.
TEST_P(TerminalEndingSignal, RestoresTheModeThenEndsByTheSignal) {
  writeLongLibrary();
  PtyOptions run = options();
  run.steps = {{"Find commands:", false, 0, "", GetParam()}};
  const PtyResult result = runInPty(run);
  EXPECT_FALSE(result.exited) << describe(result);
  EXPECT_EQ(result.terminatingSignal, GetParam()) << describe(result);
  EXPECT_EQ(modeDifference(result.before, result.after), "");
  EXPECT_TRUE(result.output.ends_with(resetSequence)) << "colours reset last";
}

std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,   SIGQUIT,      SIGXCPU, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGUSR1,  SIGUSR2,      SIGIO,   SIGPWR,  SIGSTKFLT,
                              SIGSEGV, SIGBUS,   SIGILL,       SIGFPE,  SIGABRT, SIGSYS,
                              SIGTRAP, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  return signals;
}

std::string signalName(int signal) {
  if (signal >= SIGRTMIN) return "RTMIN" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalEndingSignal, ::testing::ValuesIn(endingSignals()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return signalName(info.param);
                         });

// Ctrl+Z: the shell gets its mode back while the tool is stopped; when it
// continues in the foreground, the keyboard works again, so an Esc typed
// then ends the run.
TEST_F(TerminalRun, StopGivesTheModeBackAndContinueTakesItAgain) {
  writeLongLibrary();
  PtyOptions run = options();
  // The Esc is typed while the tool is stopped, in the shell's mode: only a
  // tool that takes its keyboard mode back on SIGCONT can read it as a key
  // (a canonical terminal holds a lone ESC back until a line end).
  run.steps = {{"Find commands:", false, 0, "\x1a", 0},
               {"", true, 0, "", 0},
               {"", false, 0, "\x1b", SIGCONT}};
  const PtyResult result = runInPty(run);
  ASSERT_EQ(result.stepModes.size(), 3u) << describe(result);
  EXPECT_EQ(modeDifference(result.before, result.stepModes[1]), "") << "while stopped";
  EXPECT_EQ(result.exitStatus, 130) << describe(result);
  EXPECT_EQ(modeDifference(result.before, result.after), "");
  const std::string transcript = transcriptOf(result);
  const size_t reset = transcript.find(resetSequence);
  ASSERT_NE(reset, std::string::npos) << "colours reset for the stop";
  EXPECT_NE(transcript.find("\x1b[0;37;40m", reset), std::string::npos) << "and set again after it";
}

// "cmdbuild &": the terminal belongs to another process group. The tool
// shows its transcript, leaves the mode alone, reads no key, and is never
// stopped, even when the terminal stops background output (TOSTOP).
TEST_F(TerminalRun, InTheBackgroundNoKeyboardAndNoStop) {
  writeShortLibrary();
  PtyOptions run = options();
  run.background = true;
  run.stopBackgroundOutput = true;
  run.typedAhead = "\x1b";
  const PtyResult result = runInPty(run);
  EXPECT_FALSE(result.stoppedInBackground);
  EXPECT_EQ(result.exitStatus, 0) << describe(result);
  EXPECT_EQ(modeDifference(result.before, result.after), "");
  EXPECT_NE(transcriptOf(result).find("Found   0 commands in  1 .TXT files."), std::string::npos);
}

// Without a terminal the rows go to standard error as glyphs; the tool
// never reads standard input.
TEST(HeadlessRun, RowsOnStandardErrorAsGlyphs) {
  TempDir dir;
  dir.write("LIB/\x1b[31m.TXT", "");
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.stderrBytes.find('\x1b'), std::string::npos) << run.stderrBytes;
  const std::string glyph = run.stderrBytes.find("\u2190") != std::string::npos ? "\u2190" : "?";
  EXPECT_NE(run.stderrBytes.find("  Processing " + glyph + "[31m.TXT  ok.\n"), std::string::npos)
      << run.stderrBytes;
}

// Headless, the unfinished row of a failure is written with its line feed,
// once, as every other row.
TEST(HeadlessRun, AFailureRowEndsWithOneLineFeed) {
  TempDir dir;
  std::filesystem::create_symlink("gone/COMMAND.DAT", dir.path() / "COMMAND.DAT");
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 76);
  EXPECT_TRUE(withoutLocation(withoutAccount(run.stderrBytes))
                  .ends_with("Include commands:\n\nError 76 at pgm-ctr: L\n"))
      << run.stderrBytes;
}

// Standard error that nobody reads: the writes fail with EPIPE, and the run
// still completes (SIGPIPE is ignored, failed screen writes are dropped).
TEST(HeadlessRun, StandardErrorWithoutReaderDoesNotEndTheRun) {
  TempDir dir;
  const ProcessResult run = runHeadless(
      "/bin/sh",
      {"-c", "{ sleep 0.3; \"$0\" 2>&1 >/dev/null; echo $? >status; } | true", CMDBUILD_BINARY},
      dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_TRUE(dir.exists("COMMAND.DAT"));
}

}  // namespace
