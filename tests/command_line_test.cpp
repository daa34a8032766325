// The command lines of both programs, through the real binaries: what is
// answered, what is run, what is refused and with which words.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

// The smallest library the tests need: one command, A, with a body of one instruction and CR LF
// line ends. It builds without complaint, so a refused or answered run leaves the tree unchanged
// because of its command line and not because of a bad source.
const std::string library = "COMMAND,A,x\r\nBEGIN_ASM\r\n    NOP\r\nEND_ASM\r\n";

// Gives the whole of standard error for a refused command line, the problem and the hint on a line
// each. Callers compare it for equality, so an extra message makes the test fail as well.
std::string refusal(const std::string& program, const std::string& problem) {
  return program + ": " + problem + "\nTry '" + program + " --help' for more information.\n";
}

// Help and version are answered even behind an unknown option or an extra operand, and
// abbreviations such as "--he" count too. Between the two the earlier one decides: "--version
// --help" prints the version.
TEST(CommandLine, HelpAndVersionWinWhereverTheyStandAndTouchNothing) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    // Only the beginning is compared, so the help text can grow without touching these cases.
    std::string outputStart;
  } cases[] = {
      {CMDBUILD_BINARY, {"--help"}, "Usage: cmdbuild"},
      {CMDBUILD_BINARY, {"-h"}, "Usage: cmdbuild"},
      {CMDBUILD_BINARY, {"--help", "--bogus"}, "Usage: cmdbuild"},
      {CMDBUILD_BINARY, {"--bogus", "--help"}, "Usage: cmdbuild"},
      {CMDBUILD_BINARY, {"-x", "extra", "--he"}, "Usage: cmdbuild"},
      {CMDBUILD_BINARY, {"--version", "--help"}, "cmdbuild (cmdbuild) " CMDBUILD_VERSION "\n"},
      {CMDBUILD_BINARY, {"--check", "--vers"}, "cmdbuild (cmdbuild) " CMDBUILD_VERSION "\n"},
      {CMDDUMP_BINARY, {"-h"}, "Usage: cmddump"},
      {CMDDUMP_BINARY, {"--help", "--json"}, "Usage: cmddump"},
      {CMDDUMP_BINARY, {"--help", "--bogus"}, "Usage: cmddump"},
      {CMDDUMP_BINARY, {"--bogus", "-h"}, "Usage: cmddump"},
      {CMDDUMP_BINARY, {"--json", "--check", "--help"}, "Usage: cmddump"},
      {CMDDUMP_BINARY, {"FILE", "--version"}, "cmddump (cmdbuild) " CMDBUILD_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments.front());
    TempDir dir;
    dir.write("LIB/A.TXT", library);
    dir.write("COMMAND.DAT", "old database");
    // Taken after both files are written and before the program starts, so a difference at the end
    // can only come from the run.
    const auto before = treeBelow(dir.path());
    const ProcessResult run = runHeadless(c.program, c.arguments, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // output begins with the text.
    EXPECT_EQ(run.stdoutBytes.rfind(c.outputStart, 0), 0u) << run.stdoutBytes;
    EXPECT_EQ(run.stderrBytes, "") << "no transcript row, so the screen was not used";
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
}

// The GNU form: the program, the package and the version, then the
// copyright and the licence, the same for both programs.
TEST(CommandLine, VersionNamesTheCopyrightAndTheLicence) {
  TempDir dir;
  for (const std::string program : {CMDBUILD_BINARY, CMDDUMP_BINARY}) {
    // The expected first word comes from the binary's own file name, while the package in
    // parentheses is cmdbuild for both programs.
    const std::string name = std::filesystem::path(program).filename();
    const ProcessResult run = runHeadless(program, {"--version"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    // The lines are read in turn from one stream, so the three checks must keep the order in which
    // the program prints them.
    std::istringstream lines(run.stdoutBytes);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, name + " (cmdbuild) " CMDBUILD_VERSION);
    std::getline(lines, line);
    EXPECT_EQ(line, "Copyright (c) 2026-2027 the cmdbuild authors");
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("License MIT", 0), 0u) << line;
  }
}

// Status 2 is for a command line that is not accepted. A file that cannot be read gives 1, as the
// cmddump run on "--help" further down shows. Standard output stays empty, so a caller that reads
// it never takes a complaint for data.
TEST(CommandLine, WrongCommandLinesAreRefusedWithStatusTwoAndTouchNothing) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    // The words between the program's name and the hint. An abbreviated option is reported by its
    // full name, so "--dir" complains about '--directory', but an unknown one is quoted as typed,
    // with its "=1". Two options that exclude each other are named in the order given.
    std::string problem;
  } cases[] = {
      {CMDBUILD_BINARY, {"--bogus"}, "unrecognized option '--bogus'"},
      {CMDBUILD_BINARY, {"--bogus=1", "--check"}, "unrecognized option '--bogus=1'"},
      {CMDBUILD_BINARY, {"-x"}, "invalid option -- 'x'"},
      {CMDBUILD_BINARY, {"-C"}, "option requires an argument -- 'C'"},
      {CMDBUILD_BINARY, {"--dir"}, "option '--directory' requires an argument"},
      {CMDBUILD_BINARY, {"--check=yes"}, "option '--check' doesn't allow an argument"},
      {CMDBUILD_BINARY, {"x"}, "extra operand 'x'"},
      {CMDBUILD_BINARY, {"--", "x"}, "extra operand 'x'"},
      {CMDBUILD_BINARY, {"--", "--help"}, "extra operand '--help'"},
      {CMDBUILD_BINARY, {""}, "extra operand ''"},
      {CMDBUILD_BINARY, {"--strict"}, "--strict goes with --check"},
      {CMDBUILD_BINARY, {"--c"}, "option '--c' is ambiguous; possibilities: '--check' '--color'"},
      {CMDDUMP_BINARY, {"--bogus"}, "unrecognized option '--bogus'"},
      {CMDDUMP_BINARY, {"-x", "COMMAND.DAT"}, "invalid option -- 'x'"},
      {CMDDUMP_BINARY, {"a.dat", "b.dat"}, "extra operand 'b.dat'"},
      {CMDDUMP_BINARY, {"--json", "--check"}, "--json and --check cannot be used together"},
      {CMDDUMP_BINARY, {"--check", "--js"}, "--check and --json cannot be used together"},
      {CMDDUMP_BINARY, {"--no-asm=1"}, "option '--no-asm' doesn't allow an argument"},
      {CMDDUMP_BINARY, {"--needs"}, "option '--needs' requires an argument"},
      {CMDDUMP_BINARY,
       {"--ne=A"},
       "option '--ne' is ambiguous; possibilities: '--needs' '--needed-by'"},
      {CMDDUMP_BINARY,
       {"--needs=A", "--needed-by", "B"},
       "--needs and --needed-by cannot be used together"},
      {CMDDUMP_BINARY, {"--graph", "--json"}, "--graph and --json cannot be used together"},
      {CMDDUMP_BINARY, {"--transitive"}, "--transitive goes only with --needs or --needed-by"},
  };
  for (const Case& c : cases) {
    // The trace shows the first argument, so each case needs at least one. The empty string counts
    // as one, and as an operand too.
    SCOPED_TRACE(c.program + " " + c.arguments.front());
    TempDir dir;
    dir.write("LIB/A.TXT", library);
    const auto before = treeBelow(dir.path());
    // Messages begin with the bare program name although the binary is started by its full path.
    const std::string name = std::filesystem::path(c.program).filename();
    const ProcessResult run = runHeadless(c.program, c.arguments, dir.path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.stderrBytes, refusal(name, c.problem));
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
}

// What is not an option stays what it is: an option's argument, an operand
// after "--", an abbreviation of a long name.
TEST(CommandLine, OptionsArgumentsAndOperandsAreTakenAsGiven) {
  // The steps below share this directory and depend on their order: D/COMMAND.DAT is built,
  // removed, checked for absence, built again and then read by cmddump.
  TempDir dir;
  dir.write("D/LIB/A.TXT", library);
  // A directory really named "--help" gives "-C --help" somewhere to go.
  dir.write("--help/LIB/A.TXT", library);

  // A "--" with nothing behind it ends the options and adds no operand, so the build runs as
  // usual.
  const ProcessResult ended = runHeadless(CMDBUILD_BINARY, {"-C", "D", "--"}, dir.path());
  EXPECT_EQ(ended.exitStatus, 0) << ended.stderrBytes;
  EXPECT_TRUE(dir.exists("D/COMMAND.DAT"));

  // -C takes the next element whatever it looks like. The empty standard output shows that no help
  // was printed, and the database below that the directory was used.
  const ProcessResult argument = runHeadless(CMDBUILD_BINARY, {"-C", "--help"}, dir.path());
  EXPECT_EQ(argument.exitStatus, 0) << argument.stderrBytes;
  EXPECT_EQ(argument.stdoutBytes, "");
  EXPECT_TRUE(dir.exists("--help/COMMAND.DAT"));

  // The database of the first build has to go first. Otherwise its presence after the check would
  // say nothing about what the check wrote.
  std::filesystem::remove(dir.path() / "D/COMMAND.DAT");
  // An abbreviation needs just enough letters to fit a single option: "--chec" can only be
  // --check, whereas "--c" would also fit --color and is refused.
  const ProcessResult abbreviated = runHeadless(CMDBUILD_BINARY, {"--dir=D", "--chec"}, dir.path());
  EXPECT_EQ(abbreviated.exitStatus, 0) << abbreviated.stderrBytes;
  EXPECT_EQ(abbreviated.stderrBytes, "") << "a check of a clean library says nothing";
  EXPECT_FALSE(dir.exists("D/COMMAND.DAT")) << "a check writes nothing";

  // The argument may follow the letter directly. This run also puts back the database that the
  // cmddump steps below read.
  const ProcessResult glued = runHeadless(CMDBUILD_BINARY, {"-CD"}, dir.path());
  EXPECT_EQ(glued.exitStatus, 0) << glued.stderrBytes;
  EXPECT_TRUE(dir.exists("D/COMMAND.DAT"));

  // Behind "--" the word is a file name. It names the directory made above, which cannot be read
  // as a database, so the run fails with 1: the command line itself was accepted.
  const ProcessResult operand = runHeadless(CMDDUMP_BINARY, {"--", "--help"}, dir.path());
  EXPECT_EQ(operand.exitStatus, 1);
  EXPECT_EQ(operand.stderrBytes.rfind("cmddump: --help: cannot read", 0), 0u)
      << operand.stderrBytes;

  const ProcessResult before =
      runHeadless(CMDDUMP_BINARY, {"--no-asm", "D/COMMAND.DAT"}, dir.path());
  // The same option behind the operand and shortened. Its output has to equal that of the run
  // before.
  const ProcessResult after = runHeadless(CMDDUMP_BINARY, {"D/COMMAND.DAT", "--no-a"}, dir.path());
  EXPECT_EQ(before.exitStatus, 0) << before.stderrBytes;
  EXPECT_EQ(after.exitStatus, 0) << after.stderrBytes;
  EXPECT_EQ(after.stdoutBytes, before.stdoutBytes);
  // Two equal outputs would also result if the option did nothing, so the listing without it must
  // differ.
  EXPECT_NE(after.stdoutBytes,
            runHeadless(CMDDUMP_BINARY, {"D/COMMAND.DAT"}, dir.path()).stdoutBytes);

  // An option's argument in the next element or after "=", the options
  // behind the operand.
  const ProcessResult needs =
      runHeadless(CMDDUMP_BINARY, {"--needed-by", "A", "D/COMMAND.DAT"}, dir.path());
  // No command in this library needs A, and an empty answer is still a success.
  EXPECT_EQ(needs.exitStatus, 0) << needs.stderrBytes;
  const ProcessResult transitive =
      runHeadless(CMDDUMP_BINARY, {"D/COMMAND.DAT", "--needs=A", "--trans"}, dir.path());
  EXPECT_EQ(transitive.exitStatus, 0) << transitive.stderrBytes;
  const ProcessResult missing =
      runHeadless(CMDDUMP_BINARY, {"--needs=B", "D/COMMAND.DAT"}, dir.path());
  // Asking for a command that is not there names both the database and the command.
  EXPECT_EQ(missing.stderrBytes, "cmddump: D/COMMAND.DAT: no command 'B' in the database\n");
}

}  // namespace
