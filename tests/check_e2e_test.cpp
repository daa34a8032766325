// The library checker through the real binary: one small library for each
// silent mistake a person makes, each with the checker's exact output; the
// checker writes nothing; -C DIR for both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// One row of the table below: a source tree to write, then the exact text and exit status that a
// run with --check must give for it.
struct CheckCase {
  // Shown through SCOPED_TRACE when an expectation fails, so it is the only thing that tells which
  // row of the table went wrong.
  const char* what;
  // Paths are relative to the temporary directory. The bytes are written with their line ends
  // spelt out, since CR, LF and Ctrl-Z are themselves what several cases test. A map keeps one
  // entry per path, so two files in a case need different paths.
  Files files;
  // Compared as a whole, so the order of the diagnostics, their positions and the closing count
  // line matter as much as the wording.
  std::string expected;  // standard error
  // The runs do not pass --strict, so warnings alone leave 0 and a single error gives 1.
  int status;
};

// Positions are line:column from 1, and columns count bytes: in "COMMAND,F,x\n" the LF is byte 12,
// hence 1:12, and in "COMMAND,CAF\xC3\x89" the C3 follows eleven bytes, hence 2:12. The Ctrl-Z
// case reports 11 bytes for "COMMAND,G,x" and leaves out its CR LF. Some literals are split right
// after a hex escape because the C of COMMAND is a hex digit too and would be swallowed by the
// escape. The two zero bytes of COMMAND.DAT need the counted constructor, as a plain literal would
// end at the first zero.
const CheckCase checkCases[] = {
    {"1: lines that end in LF alone",
     {{"LIB/T.TXT", "COMMAND,F,x\nPARAMS,INTEGER,NULL\n"}},
     "LIB/T.TXT:1:12: warning: lines end in LF alone: the build ends a line only at CR, so it "
     "reads the file as one line (and its first ';' hides the rest); convert the file to CR LF "
     "line ends [line-ends]\n"
     "0 errors, 1 warning in 1 source\n",
     0},
    {"1: lines that end in CR alone, and a mix",
     {{"LIB/CR.TXT", "COMMAND,F,x\rPARAMS,INTEGER,NULL\r"},
      {"LIB/MIX.TXT", "COMMAND,G,x\r\nPARAMS,INTEGER,\nNULL\r\n"}},
     "LIB/CR.TXT:1:12: warning: lines end in CR alone: the build reads them as lines, but most "
     "other tools see one line; convert the file to CR LF line ends [line-ends]\n"
     "LIB/MIX.TXT:2:16: warning: this line ends in LF alone (1 lines do) while others end "
     "otherwise: the build joins it to the next line; convert the file to CR LF line ends "
     "[line-ends]\n"
     "0 errors, 2 warnings in 2 sources\n",
     0},
    {"2: a needed name in the wrong case or misspelt",
     {{"LIB/T.TXT",
       "COMMAND,SetPixel,x\r\nCOMMAND,PLOT,x\r\nNEEDS,SETPIXL,setpixel,NULL\r\n"
       "NEEDS,Nowhere,NULL\r\n"}},
     "LIB/T.TXT:3:7: warning: NEEDS 'SETPIXL', which names no command: the build stores 0 for "
     "it; did you mean 'SetPixel'? [unknown-need]\n"
     "LIB/T.TXT:3:15: warning: NEEDS 'setpixel', which names no command: the build stores 0 for "
     "it; did you mean 'SetPixel'? [unknown-need]\n"
     "LIB/T.TXT:4:7: warning: NEEDS 'Nowhere', which names no command: the build stores 0 for "
     "it [unknown-need]\n"
     "0 errors, 3 warnings in 1 source\n",
     0},
    {"3: a space before a comma",
     {{"LIB/T.TXT", "COMMAND, F ,x\r\nPARAMS, INTEGER ,NULL\r\nCOMMAND,G,x\r\nNEEDS, G ,NULL\r\n"}},
     "LIB/T.TXT:1:10: warning: the name 'F ' has a space before its comma: the build keeps the "
     "space in the name; remove it [space-before-comma]\n"
     "LIB/T.TXT:2:9: warning: 'INTEGER ' has a space before its comma: the build keeps the "
     "space, so the type is 'other'; remove the space [space-before-comma]\n"
     "LIB/T.TXT:4:8: warning: the name 'G ' has a space before its comma: the build looks for "
     "it with the space and finds nothing; remove the space [space-before-comma]\n"
     "0 errors, 3 warnings in 1 source\n",
     0},
    {"4: type and list words in small letters",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\nPARAMS,integer,NULL\r\nCOMMAND,G,x\r\nPARAMS,INTEGER,null\r\n"
       "COMMAND,H,x\r\nPARAMS,NULL\r\n"}},
     "LIB/T.TXT:2:8: warning: 'integer' gives the type 'other': INTEGER counts only in capitals; "
     "write INTEGER [word-case]\n"
     "LIB/T.TXT:4:16: warning: 'null' does not end the list: NULL counts only in capitals, so "
     "the build reads it as a type word and the list goes on; write NULL [word-case]\n"
     "LIB/T.TXT:5:1: warning: the PARAMS list at 4:1 has no NULL before this COMMAND: the build "
     "reads it and what follows as type words up to the next NULL; end the list with NULL "
     "[list-runs-on]\n"
     "0 errors, 3 warnings in 1 source\n",
     0},
    {"5: a list without NULL",
     {{"LIB/T.TXT", "COMMAND,F,x\r\nPARAMS,INTEGER\r\nNEEDS,G,NULL\r\nCOMMAND,G,x\r\n"}},
     "LIB/T.TXT:3:1: warning: the PARAMS list at 2:1 has no NULL before this NEEDS: the build "
     "reads it and what follows as type words up to the next NULL; end the list with NULL "
     "[list-runs-on]\n"
     "0 errors, 1 warning in 1 source\n",
     0},
    {"6: end_asm in small letters",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\nBEGIN_ASM\r\n  RET\r\nend_asm\r\nCOMMAND,G,x\r\nBEGIN_ASM\r\nRET\r\n"
       "END_ASM\r\n"}},
     "LIB/T.TXT:4:1: warning: 'end_asm' does not end the block: END_ASM counts only in "
     "capitals, so the build reads it as assembly text and the block goes on; write END_ASM "
     "[word-case]\n"
     "LIB/T.TXT:5:1: warning: COMMAND inside assembly text: the first pass counts it and the "
     "word behind it as a command, so the count at the head of COMMAND.DAT exceeds its "
     "entries; reword the line [command-in-text]\n"
     "0 errors, 2 warnings in 1 source\n",
     0},
    {"7: mistyped keywords",
     {{"LIB/T.TXT",
       "COMAND,F,x\r\nCOMMAND,G,x\r\nPARAM,INTEGER,NULL\r\nBEGINASM\r\nRET\r\nEND_ASM\r\n"}},
     "LIB/T.TXT:1:1: warning: 'COMAND' is no section keyword: the build skips it and what "
     "follows up to the next keyword; did you mean COMMAND? [unknown-keyword]\n"
     "LIB/T.TXT:3:1: warning: 'PARAM' is no section keyword: the build skips it and what "
     "follows up to the next keyword; did you mean PARAMS? [unknown-keyword]\n"
     "LIB/T.TXT:4:1: warning: 'BEGINASM' is no section keyword: the build skips it and what "
     "follows up to the next keyword; did you mean BEGIN_ASM? [unknown-keyword]\n"
     "0 errors, 3 warnings in 1 source\n",
     0},
    {"8: a command defined twice",
     {{"LIB/A.TXT", "COMMAND,F,x\r\n"},
      {"LIB/B.TXT", "; again\r\n  COMMAND,F,y\r\nCOMMAND,G,x\r\nNEEDS,F,NULL\r\n"}},
     "LIB/B.TXT:2:11: warning: 'F' is defined again (first at LIB/A.TXT:1:9): the build writes "
     "both entries, and every NEEDS of it names the first; rename or remove one "
     "[duplicate-command]\n"
     "0 errors, 1 warning in 2 sources\n",
     0},
    {"9: a byte order mark and UTF-8 text",
     {{"LIB/T.TXT",
       "\xEF\xBB\xBF"
       "COMMAND,F,x\r\nCOMMAND,CAF\xC3\x89,x\r\n"}},
     "LIB/T.TXT:1:1: warning: the file begins with a UTF-8 byte order mark: the build reads its "
     "three bytes as text, so the first word is no keyword; save the file without it "
     "[byte-order-mark]\n"
     "LIB/T.TXT:2:12: warning: the bytes C3 89 are UTF-8 text: the build keeps them as code "
     "page 437 bytes, each one its own character; write the file in code page 437 "
     "[utf8-text]\n"
     "0 errors, 2 warnings in 1 source\n",
     0},
    {"10: a quote that is not closed",
     {{"LIB/T.TXT", "COMMAND,F,\"unclosed\r\nCOMMAND,G,x\r\n"}},
     "LIB/T.TXT:1:11: warning: the quote opened here is not closed on its line: the build reads "
     "everything up to the next quote (or the end of the file) as one field; close the quote "
     "[open-quote]\n"
     "0 errors, 1 warning in 1 source\n",
     0},
    {"11: a semicolon inside quotes",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\nBEGIN_ASM\r\n  DB \"Hello; world\"\r\n  MOV AL,1 ; a comment\r\n"
       "END_ASM\r\n"}},
     "LIB/T.TXT:3:12: warning: this ';' inside quotes starts a comment: the build cuts the line "
     "here, quotes or not; a ';' cannot be written in a line (in assembly text, write its "
     "code: 59) [semicolon-in-quotes]\n"
     "0 errors, 1 warning in 1 source\n",
     0},
    {"12: sections before the first COMMAND, text after a Ctrl-Z",
     {{"LIB/T.TXT",
       "PARAMS,INTEGER,NULL\r\nCOMMAND,F,x\r\n\x1a"
       "COMMAND,G,x\r\n"}},
     "LIB/T.TXT:1:1: warning: PARAMS stands before the first COMMAND of the file: the build "
     "reads it and drops it; move it behind the COMMAND it belongs to [before-command]\n"
     "LIB/T.TXT:3:1: warning: a Ctrl-Z ends the text here: the build never reads the 11 bytes "
     "of text behind it; remove the Ctrl-Z [after-ctrl-z]\n"
     "0 errors, 2 warnings in 1 source\n",
     0},
    {"13: COMMAND inside assembly text",
     {{"LIB/T.TXT", "COMMAND,F,x\r\nBEGIN_ASM\r\n  JMP X\r\n  COMMAND,X\r\nEND_ASM\r\n"}},
     "LIB/T.TXT:4:3: warning: COMMAND inside assembly text: the first pass counts it and the "
     "word behind it as a command, so the count at the head of COMMAND.DAT exceeds its "
     "entries; reword the line [command-in-text]\n"
     "0 errors, 1 warning in 1 source\n",
     0},
    {"a source that defines nothing, a remark that is a keyword",
     {{"LIB/A.TXT", "; nothing yet\r\n"}, {"LIB/B.TXT", "COMMAND,F\r\nPARAMS,INTEGER,NULL\r\n"}},
     "LIB/A.TXT:1:1: warning: the file defines no command: the build reads it and writes "
     "nothing of it [no-command]\n"
     "LIB/B.TXT:2:1: warning: the build takes this PARAMS as the remark of COMMAND 'F' (the "
     "field after its name) and loses its section; write a remark: COMMAND,F,remark "
     "[keyword-as-remark]\n"
     "0 errors, 2 warnings in 2 sources\n",
     0},
    {"control bytes of a name are shown escaped, in the suggested line too",
     {{"LIB/A.TXT", "COMMAND,\"a\x1b[2J\"\r\nPARAMS,INTEGER,NULL\r\n"},
      {"LIB/B.TXT", "COMMAND,\"b\r\nc\""}},
     "LIB/A.TXT:2:1: warning: the build takes this PARAMS as the remark of COMMAND "
     "'a\\x1b[2J' (the field after its name) and loses its section; write a remark: "
     "COMMAND,a\\x1b[2J,remark [keyword-as-remark]\n"
     "LIB/B.TXT:1:9: warning: the quote opened here is not closed on its line: the build reads "
     "everything up to the next quote (or the end of the file) as one field; close the quote "
     "[open-quote]\n"
     "LIB/B.TXT:2:3: error 62: the text ends behind the name of COMMAND 'b\\x0d\\x0ac': it has "
     "no remark field; write COMMAND,b\\x0d\\x0ac,remark\n"
     "1 error, 2 warnings in 2 sources\n",
     1},
    {"no library beside a database",
     {{"COMMAND.DAT", std::string(2, '\0')}},
     "COMMAND.DAT: warning: there is no LIB directory here: a build would replace this "
     "database by an empty one [empty-library]\n"
     "0 errors, 1 warning in 0 sources\n",
     0},
    {"errors: a 17th type, a list that the text ends in, beside a warning",
     {{"LIB/A.TXT", "COMMAND,F,x\r\nPARAMS,A,B,C,D,E,F,G,H,\r\n  I,J,K,L,M,N,O,P,Q,NULL\r\n"},
      {"LIB/B.TXT", "COMMAND,G,x\r\nNEEDS,F,null\r\n"}},
     "LIB/A.TXT:3:17: error 9: PARAMS holds a 17th type; a command holds at most 16\n"
     "LIB/B.TXT:2:1: error 62: the NEEDS list has no NULL: the text ends inside it; end the "
     "list with NULL\n"
     "LIB/B.TXT:2:9: warning: 'null' does not end the list: NULL counts only in capitals, so the "
     "build reads it as a needed name and the list goes on; write NULL [word-case]\n"
     "2 errors, 1 warning in 2 sources\n",
     1},
};

}  // namespace

// Each case writes its tree, takes a snapshot, runs the checker and takes a second snapshot.
// Comparing the two catches a file added, removed or renamed, which a look at single files could
// miss.
TEST(Check, EachMistakeGivesItsDiagnosticsAndNothingIsWritten) {
  for (const CheckCase& c : checkCases) {
    // EXPECT failures do not stop the loop, so every failure has to carry the name of its case.
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that no case sees the files of the one before; a leftover source
    // would change both the diagnostics and the source count.
    TempDir dir;
    for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
    // Has to stand after the writes and before the run, or the comparison at the end would fail on
    // the test's own files or miss what the run did.
    const Files before = treeBelow(dir.path());
    const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
    EXPECT_EQ(run.stderrBytes, c.expected);
    // Diagnostics belong on standard error alone; standard output stays empty even when errors are
    // found.
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
}

// With nothing to report, even the count line is left out: the expected text is empty, not "0
// errors, 0 warnings". The --strict option makes the exit status sensitive to warnings as well, so
// an example that starts to draw one fails here twice.
TEST(Check, TheExampleLibraryGivesNoOutput) {
  TempDir dir;
  // Copies what is inside examples straight into the temporary directory, so its subdirectories
  // land where the binary looks for them. Without the recursive option their contents would be
  // left behind. Working on a copy also keeps the run away from the source tree.
  fs::copy(fs::path(CMDBUILD_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
  const ProcessResult run = runCmdbuild(dir.path(), {"--check", "--strict"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_EQ(run.stdoutBytes, "");
}

// A stale copy and a database left by an earlier run are neither read nor
// changed: the checker cleans the sources itself, in memory.
TEST(Check, StaleCopiesAndTheDatabaseAreLeftAsTheyAre) {
  // The NEEDS of G is the probe: G is defined only in the stale copy, so the warning would vanish
  // if the checker took its commands from there.
  TempDir dir;
  dir.write("LIB/T.TXT", "COMMAND,F,x\r\nNEEDS,G,NULL\r\n");
  // Lies beside its source and holds different text, so both reading it and rewriting it would
  // show.
  dir.write("LIB/T.$$$", "COMMAND,G,x\r\n");
  // Not a valid product of these sources, so a run that built the database anew would change the
  // snapshot.
  dir.write("COMMAND.DAT", "old database");
  const Files before = treeBelow(dir.path());
  const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
  // The count says 1 source, which shows that the stale copy is not taken for a source either.
  // Column 7 is the G behind the six bytes of "NEEDS,".
  EXPECT_EQ(run.stderrBytes,
            "LIB/T.TXT:2:7: warning: NEEDS 'G', which names no command: the build stores 0 for "
            "it [unknown-need]\n"
            "0 errors, 1 warning in 1 source\n");
  EXPECT_EQ(treeBelow(dir.path()), before);
}

// The misspelt keyword draws warnings but no error, which makes the two exit statuses below differ
// only through --strict.
TEST(Check, StrictCountsWarningsAndAWrongCommandLineGivesTwo) {
  TempDir dir;
  dir.write("LIB/T.TXT", "COMAND,F,x\r\n");
  // One snapshot serves all six runs of this test, the two good ones and the four refused ones,
  // since none may change the tree.
  const Files before = treeBelow(dir.path());
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check"}).exitStatus, 0);
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check", "--strict"}).exitStatus, 1);
  // The four refusals differ in kind: --strict without --check, an unknown option, and the short
  // and the long directory option with no value behind them.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--strict"}, {"--check", "--loud"}, {"-C"}, {"--check", "--directory"}}) {
    const ProcessResult run = runCmdbuild(dir.path(), wrong);
    // The last argument is enough to tell the four command lines apart in a failure message.
    EXPECT_EQ(run.exitStatus, 2) << wrong.back();
    // A result of 0 means that the text begins with the program's name, which is stricter than
    // finding it somewhere in the message.
    EXPECT_EQ(run.stderrBytes.find("cmdbuild: "), 0u) << run.stderrBytes;
  }
  EXPECT_EQ(treeBelow(dir.path()), before);
}

// -C DIR runs either mode as if started in DIR; a DIR that cannot be entered
// gives one line and 2, with nothing touched.
TEST(Check, DirectoryOptionForBothModes) {
  // The sources lie one level down and the binary starts in the directory above, so a run that
  // ignored the option would find no LIB directory.
  TempDir dir;
  dir.write("work/LIB/T.TXT", "COMMAND,F,x\r\nNEEDS,G,NULL\r\n");
  // The path starts at LIB and not at work/LIB: diagnostics name files relative to the directory
  // entered, not to the one where the binary was started.
  const std::string expected =
      "LIB/T.TXT:2:7: warning: NEEDS 'G', which names no command: the build stores 0 for it "
      "[unknown-need]\n0 errors, 1 warning in 1 source\n";
  // Three spellings of the same option: value as the next argument, value behind an equals sign,
  // and value joined to the short letter.
  for (const std::vector<std::string>& check : std::vector<std::vector<std::string>>{
           {"-C", "work", "--check"}, {"--directory=work", "--check"}, {"-Cwork", "--check"}}) {
    EXPECT_EQ(runCmdbuild(dir.path(), check).stderrBytes, expected) << check[0];
  }
  // Without --check the same option runs the build. The unknown name in NEEDS is no error there
  // either, so the status is still 0.
  const ProcessResult build = runCmdbuild(dir.path(), {"--directory=work"});
  EXPECT_EQ(build.exitStatus, 0) << build.stderrBytes;
  // The pair of checks pins the place of the output: the database must appear in the directory
  // entered, and none in the starting directory.
  EXPECT_TRUE(dir.exists("work/COMMAND.DAT"));
  EXPECT_FALSE(dir.exists("COMMAND.DAT"));

  // Taken only now because the build above has added files; a snapshot from the start of the test
  // would differ for that reason alone.
  const Files before = treeBelow(dir.path());
  // Two ways to fail: a name that does not exist, and one that exists but is a file, which cannot
  // be entered.
  for (const char* missing : {"nowhere", "work/LIB/T.TXT"}) {
    const ProcessResult refused = runCmdbuild(dir.path(), {"-C", missing});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.stderrBytes.find("cmdbuild: cannot enter '"), 0u) << refused.stderrBytes;
    // Exactly one line end means one line of message, without the usage text that might follow
    // other refusals.
    EXPECT_EQ(std::count(refused.stderrBytes.begin(), refused.stderrBytes.end(), '\n'), 1);
  }
  EXPECT_EQ(treeBelow(dir.path()), before);
}
