// The library checker through the real binary: one small library for each
// silent mistake a person makes, each with the checker's exact output; the
// checker writes nothing; -C DIR for both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/database_layout.h"
#include "support/pty.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// One library and what a check of it must give. The table below holds the cases and the first test
// runs them all in one loop, so a new mistake needs a new row and no new code.
struct CheckCase {
  // Shown through SCOPED_TRACE when an expectation fails, which is the only way to tell which row
  // of the table broke.
  const char* what;
  // Paths relative to the temporary directory, each with its exact bytes. Line ends are spelt out
  // because they are often the very thing under test: the same text with LF in place of CR LF
  // gives other findings.
  Files files;
  // Compared whole, so the wording, the order of the findings and the closing summary line all
  // count. Positions are line and byte, both from 1: in "COMMAND,F,x" with a bare LF behind it the
  // text fills bytes 1 to 11, so the finding stands at 1:12.
  std::string expected;  // standard error
  // The exit status without --strict: 0 when there are warnings alone, however many, and 1 as soon
  // as one finding is an error.
  int status;
};

// A command whose text passes 32,750 bytes at its 1,092nd line of 28 bytes
// and its CR LF, on line 1,095.
std::string longAssemblyText() {
  // These three lines come first, so assembly line n is line n + 3 of the file. The text of the
  // command itself starts empty behind BEGIN_ASM.
  std::string text = "COMMAND,F,x\r\nNEEDS,NULL\r\nBEGIN_ASM\r\n";
  for (int i = 0; i < 1200; ++i) text += std::string(28, 'X') + "\r\n";
  // The block is closed properly, so that the length is the only thing wrong with the library.
  return text + "END_ASM\r\n";
}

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
     "LIB/MIX.TXT:2:16: warning: this line ends in LF alone (1 line does) while others end "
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
     "LIB/T.TXT:1:11: warning: the name 'F ' has a space before its comma: the build keeps the "
     "space in the name; remove it [space-before-comma]\n"
     "LIB/T.TXT:2:16: warning: 'INTEGER ' has a space before its comma: the build keeps the "
     "space, so the type is 'other'; remove the space [space-before-comma]\n"
     "LIB/T.TXT:4:9: warning: the name 'G ' has a space before its comma: the build looks for "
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
     "capitals, so the build reads it as assembly text and the block goes on up to the "
     "END_ASM at 8:1, taking the COMMAND at 5:1 with it, so the definitions there are never "
     "written; write END_ASM [word-case]\n"
     "0 errors, 1 warning in 1 source\n",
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
     "LIB/T.TXT:3:1: warning: a Ctrl-Z ends the text here: the build never reads the 13 bytes "
     "behind it; remove the Ctrl-Z [after-ctrl-z]\n"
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
     "LIB/B.TXT:2:3: error: the text ends behind the name of COMMAND 'b\\x0d\\x0ac': it has "
     "no remark field; write COMMAND,b\\x0d\\x0ac,remark [code 62]\n"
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
     "LIB/A.TXT:2:23: warning: an empty type word in this PARAMS list: the build stores the "
     "type 'other' for it; remove the extra comma [empty-entry]\n"
     "LIB/A.TXT:3:17: error: PARAMS holds a 17th type; a command holds at most 16 [code 9]\n"
     "LIB/B.TXT:2:1: error: the NEEDS list has no NULL: the text ends inside it; end the "
     "list with NULL [code 62]\n"
     "LIB/B.TXT:2:9: warning: 'null' does not end the list: NULL counts only in capitals, so the "
     "build reads it as a needed name and the list goes on; write NULL [word-case]\n"
     "LIB/A.TXT:3:17: note: a build stops at this error: of the 2 errors it meets this one "
     "first\n"
     "2 errors, 2 warnings in 2 sources\n",
     1},
    {"assembly text that grows too long",
     {{"LIB/T.TXT", longAssemblyText()}},
     "LIB/T.TXT:1095:1: error: the assembly text of 'F' grows beyond 32,750 bytes here (each "
     "line counted with its CR LF); split the command [code 15]\n"
     "1 error, 0 warnings in 1 source\n",
     1},
};

// A mistake the checker once missed, and what the build makes of it.
struct MissCase {
  // As in CheckCase, the label that a failing expectation prints.
  const char* what;
  // The check and the build both run on this one library in one directory, so the claims of the
  // first can be held against the result of the second.
  Files files;
  // The check's standard error in full, summary line included. What the build prints is not
  // compared, only shown when it fails without cause.
  std::string expected;  // standard error of the check
  // The status of the check alone; the build's status follows from whether `database` is empty.
  int status;
  // Numbers in it are the ones stored: for "PARAMS,INTEGER,,NULL" the types are [0, 1], 0 for
  // INTEGER and 1 for 'other', and for "NEEDS,F,,G,NULL" the needs are [1, 0, 2], commands counted
  // from 1 and 0 for a name not found.
  std::string database;  // the built COMMAND.DAT as `described`; empty when the build fails
};

// Text lengths count each line with its CR LF, without leading spaces but with a leading TAB. So `
// DB "Error, ",0` is 14 + 2 = 16 bytes, while RET and a TAB with END_ASM are 5 + 10 = 15. In the
// row with COMMAND inside a NEEDS list the first pass numbers F, FOO and G as 1, 2 and 3. The head
// therefore says 3 over two entries, and both needs of FOO are stored as 2, the number of a
// command that has no entry.
const MissCase missCases[] = {
    {"1: a double quote in assembly text hides the commands behind it",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       "  DB \"Error, \",0\r\n"
       "END_ASM\r\n"
       "COMMAND,G,y\r\n"
       "COMMAND,H,z\r\n"
       "NEEDS,G,NULL\r\n"}},
     "LIB/T.TXT:3:14: warning: the first pass reads assembly text as fields, and everything "
     "from this double quote up to the end of the file as one field: it does not count "
     "the COMMAND of 'G' at 5:1 and 1 more in it, so the build writes those commands without "
     "their names and the count at the head of COMMAND.DAT falls short of its entries; "
     "write the text in single quotes, or the quote as its code, 34 [quote-in-text]\n"
     "LIB/T.TXT:7:7: warning: NEEDS 'G', which names a command the first pass did not count: "
     "its COMMAND lies in the field the first pass reads from the double quote at 3:14, "
     "so the build stores 0 for it [unknown-need]\n"
     "0 errors, 2 warnings in 1 source\n",
     0,
     "count 1 | 'F' [] [] 16 | '' [] [] 0 | '' [] [0] 0"},
    {"1: a NEEDS of a command that a quote further on hides, beside a misspelt one",
     {{"LIB/T.TXT",
       "COMMAND,PLOT,x\r\n"
       "NEEDS,G,PLOTT,NULL\r\n"
       "BEGIN_ASM\r\n"
       "  DB \"Error, \",0\r\n"
       "END_ASM\r\n"
       "COMMAND,G,y\r\n"}},
     "LIB/T.TXT:2:7: warning: NEEDS 'G', which names a command the first pass did not count: "
     "its COMMAND lies in the field the first pass reads from the double quote at 4:14, "
     "so the build stores 0 for it [unknown-need]\n"
     "LIB/T.TXT:2:9: warning: NEEDS 'PLOTT', which names no command: the build stores 0 for "
     "it; did you mean 'PLOT'? [unknown-need]\n"
     "LIB/T.TXT:4:14: warning: the first pass reads assembly text as fields, and everything "
     "from this double quote up to the end of the file as one field: it does not count "
     "the COMMAND of 'G' at 6:1 in it, so the build writes that command without its name "
     "and the count at the head of COMMAND.DAT falls short of its entries; write the text "
     "in single quotes, or the quote as its code, 34 [quote-in-text]\n"
     "0 errors, 3 warnings in 1 source\n",
     0,
     "count 1 | 'PLOT' [] [0, 0] 16 | '' [] [] 0"},
    {"1: an unclosed double quote in assembly text",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       " DB 1,\"abc\r\n"
       "END_ASM\r\n"
       "COMMAND,G,y\r\n"}},
     "LIB/T.TXT:3:7: warning: the first pass reads assembly text as fields, and everything "
     "from this double quote up to the end of the file as one field: it does not count "
     "the COMMAND of 'G' at 5:1 in it, so the build writes that command without its name "
     "and the count at the head of COMMAND.DAT falls short of its entries; write the text "
     "in single quotes, or the quote as its code, 34 [quote-in-text]\n"
     "0 errors, 1 warning in 1 source\n",
     0,
     "count 1 | 'F' [] [] 11 | '' [] [] 0"},
    {"2: END_ASM with a TAB before or behind it",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       "RET\r\n"
       "\tEND_ASM\r\n"
       "END_ASM\r\n"
       "COMMAND,G,y\r\n"
       "BEGIN_ASM\r\n"
       "RET\r\n"
       "END_ASM\t\r\n"
       "COMMAND,H,z\r\n"}},
     "LIB/T.TXT:4:1: warning: '\\x09END_ASM' does not end the block: only a line that is "
     "exactly END_ASM does, so the build reads it as assembly text and the block goes on "
     "up to the END_ASM at 5:1; write END_ASM alone on its line [end-asm-look-alike]\n"
     "LIB/T.TXT:9:1: warning: 'END_ASM\\x09' does not end the block: only a line that is "
     "exactly END_ASM does, so the build reads it as assembly text and the block goes on "
     "up to the end of the file, taking the COMMAND at 10:1 with it, so the definitions "
     "there are never written; write END_ASM alone on its line [end-asm-look-alike]\n"
     "0 errors, 2 warnings in 1 source\n",
     0,
     "count 3 | 'F' [] [] 15 | 'G' [] [] 28"},
    {"2: END ASM, ENDASM, END_ASM with a comma or more text",
     {{"LIB/A.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       "RET\r\n"
       "END ASM\r\n"
       "COMMAND,G,y\r\n"},
      {"LIB/B.TXT",
       "COMMAND,H,x\r\n"
       "BEGIN_ASM\r\n"
       "ENDASM\r\n"
       "END_ASM\r\n"
       "COMMAND,I,x\r\n"
       "BEGIN_ASM\r\n"
       "END_ASM,\r\n"
       "END_ASM\r\n"},
      {"LIB/C.TXT",
       "COMMAND,J,x\r\n"
       "BEGIN_ASM\r\n"
       "END_ASM RET\r\n"
       "END_ASM\r\n"}},
     "LIB/A.TXT:4:1: warning: 'END ASM' does not end the block: only a line that is exactly "
     "END_ASM does, so the build reads it as assembly text and the block goes on up to "
     "the end of the file, taking the COMMAND at 5:1 with it, so the definitions there "
     "are never written; write END_ASM alone on its line [end-asm-look-alike]\n"
     "LIB/B.TXT:3:1: warning: 'ENDASM' does not end the block: only a line that is exactly "
     "END_ASM does, so the build reads it as assembly text and the block goes on up to "
     "the END_ASM at 4:1; write END_ASM alone on its line [end-asm-look-alike]\n"
     "LIB/B.TXT:7:1: warning: 'END_ASM,' does not end the block: only a line that is exactly "
     "END_ASM does, so the build reads it as assembly text and the block goes on up to "
     "the END_ASM at 8:1; write END_ASM alone on its line [end-asm-look-alike]\n"
     "LIB/C.TXT:3:1: warning: 'END_ASM RET' does not end the block: only a line that is "
     "exactly END_ASM does, so the build reads it as assembly text and the block goes on "
     "up to the END_ASM at 4:1; write END_ASM alone on its line [end-asm-look-alike]\n"
     "0 errors, 4 warnings in 3 sources\n",
     0,
     "count 5 | 'F' [] [] 27 | 'H' [] [] 8 | 'I' [] [] 10 | 'J' [] [] 13"},
    {"2: a block without END_ASM runs into the next definition",
     {{"LIB/A.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       "RET\r\n"
       "COMMAND,G,y\r\n"
       "NEEDS,F,NULL\r\n"},
      {"LIB/B.TXT",
       "COMMAND,H,x\r\n"
       "BEGIN_ASM\r\n"
       "RET\r\n"
       "COMMAND,I,y\r\n"
       "BEGIN_ASM\r\n"
       "NOP\r\n"
       "END_ASM\r\n"}},
     "LIB/A.TXT:4:1: warning: the assembly text of 'F' (BEGIN_ASM at 2:1) has no END_ASM "
     "before this COMMAND: the build reads this line and every line up to the end of the "
     "file as assembly text of 'F', so the definitions there are never written; write END_ASM "
     "on a line before this one [missing-end-asm]\n"
     "LIB/B.TXT:4:1: warning: the assembly text of 'H' (BEGIN_ASM at 2:1) has no END_ASM "
     "before this COMMAND: the build reads this line and every line up to the END_ASM at "
     "7:1 as assembly text of 'H', so the definitions there are never written; write END_ASM "
     "on a line before this one [missing-end-asm]\n"
     "0 errors, 2 warnings in 2 sources\n",
     0,
     "count 4 | 'F' [] [] 32 | 'H' [] [] 34"},
    {"2: a COMMAND line in the text before a look-alike is text, not a definition",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM\r\n"
       "COMMAND,X\r\n"
       "END ASM\r\n"
       "END_ASM\r\n"}},
     "LIB/T.TXT:3:1: warning: COMMAND inside assembly text: the first pass counts it and "
     "the word behind it as a command, so the count at the head of COMMAND.DAT exceeds "
     "its entries; reword the line [command-in-text]\n"
     "LIB/T.TXT:4:1: warning: 'END ASM' does not end the block: only a line that is exactly "
     "END_ASM does, so the build reads it as assembly text and the block goes on up to "
     "the END_ASM at 5:1; write END_ASM alone on its line [end-asm-look-alike]\n"
     "0 errors, 2 warnings in 1 source\n",
     0,
     "count 2 | 'F' [] [] 20"},
    {"3: COMMAND inside a list that ends with NULL",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "NEEDS,COMMAND,FOO,NULL\r\n"
       "COMMAND,G,y\r\n"
       "NEEDS,FOO,NULL\r\n"}},
     "LIB/T.TXT:2:7: warning: COMMAND in this NEEDS list, which ends with the NULL at 2:19, "
     "is a needed name there: the build stores a need of 0 for it, and the first pass counts "
     "it with 'FOO' behind it as a command name that no entry has: the count at the head "
     "of COMMAND.DAT exceeds its entries, and a NEEDS of 'FOO' names a command never written; "
     "write the COMMAND on a line of its own behind the NULL [keyword-in-list]\n"
     "0 errors, 1 warning in 1 source\n",
     0,
     "count 3 | 'F' [] [0, 2] 0 | 'G' [] [2] 0"},
    {"4: empty list words",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "PARAMS,INTEGER,,NULL\r\n"
       "COMMAND,G,x\r\n"
       "PARAMS,INTEGER, ; the count\r\n"
       "NULL\r\n"
       "NEEDS,F,,G,NULL\r\n"}},
     "LIB/T.TXT:2:16: warning: an empty type word in this PARAMS list: the build stores "
     "the type 'other' for it; remove the extra comma [empty-entry]\n"
     "LIB/T.TXT:4:15: warning: an empty type word in this PARAMS list: the build stores "
     "the type 'other' for it; remove the extra comma [empty-entry]\n"
     "LIB/T.TXT:6:9: warning: an empty needed name in this NEEDS list: the build stores "
     "a need of 0 for it; remove the extra comma [empty-entry]\n"
     "0 errors, 3 warnings in 1 source\n",
     0,
     "count 2 | 'F' [0, 1] [] 0 | 'G' [0, 1] [1, 0, 2] 0"},
    {"5: BEGIN_ASM with a comma or text behind it on its line",
     {{"LIB/T.TXT",
       "COMMAND,F,x\r\n"
       "BEGIN_ASM,\r\n"
       "RET\r\n"
       "END_ASM\r\n"
       "COMMAND,G,x\r\n"
       "BEGIN_ASM,MOV AX,1\r\n"
       "END_ASM\r\n"}},
     "LIB/T.TXT:2:10: warning: BEGIN_ASM ends in a comma: the build starts the assembly "
     "text of 'F' with an empty line; remove the comma [text-behind-begin-asm]\n"
     "LIB/T.TXT:6:11: warning: the build takes 'MOV AX,1', behind BEGIN_ASM on its line, "
     "as the first line of the assembly text of 'G'; write it on a line of its own below "
     "BEGIN_ASM [text-behind-begin-asm]\n"
     "0 errors, 2 warnings in 1 source\n",
     0,
     "count 2 | 'F' [] [] 7 | 'G' [] [] 10"},
    {"5: names equal but for letter case, and an empty name",
     {{"LIB/T.TXT",
       "COMMAND,Plot,x\r\n"
       "COMMAND,G,x\r\n"
       "NEEDS,plot,NULL\r\n"},
      {"LIB/U.TXT",
       "COMMAND,PLOT,y\r\n"
       "COMMAND,,z\r\n"}},
     "LIB/T.TXT:3:7: warning: NEEDS 'plot', which names no command: the build stores 0 "
     "for it; did you mean 'Plot'? [unknown-need]\n"
     "LIB/U.TXT:1:9: warning: 'PLOT' differs from 'Plot' (at LIB/T.TXT:1:9) only in letter "
     "case: the build writes two commands, and a NEEDS finds each only in its own letter "
     "case; rename one [case-twin]\n"
     "LIB/U.TXT:2:9: warning: COMMAND has an empty name here: the build writes an entry "
     "without a name, which no NEEDS can find by name; write the name between COMMAND and "
     "the remark [empty-name]\n"
     "0 errors, 3 warnings in 2 sources\n",
     0,
     "count 4 | 'Plot' [] [] 0 | 'G' [] [0] 0 | 'PLOT' [] [] 0 | '' [] [] 0"},
    {"6: the error a build stops at, of several",
     {{"LIB/A.TXT",
       "COMMAND,F,x\r\n"
       "NEEDS,G\r\n"},
      {"LIB/B.TXT",
       "COMMAND,G,x\r\n"
       "COMMAND"}},
     "LIB/A.TXT:2:1: error: the NEEDS list has no NULL: the text ends inside it; end the "
     "list with NULL [code 62]\n"
     "LIB/B.TXT:2:8: error: the text ends behind COMMAND: the command has no name [code "
     "62]\n"
     "LIB/B.TXT:2:8: note: a build stops at this error: of the 2 errors it meets this one "
     "first\n"
     "2 errors, 0 warnings in 2 sources\n",
     1,
     ""},
    {"7: two swapped letters",
     {{"LIB/T.TXT",
       "COMMAND,SETPIXEL,x\r\n"
       "COMMAND,G,x\r\n"
       "NEEDS,SETPIXLE,NULL\r\n"}},
     "LIB/T.TXT:3:7: warning: NEEDS 'SETPIXLE', which names no command: the build stores "
     "0 for it; did you mean 'SETPIXEL'? [unknown-need]\n"
     "0 errors, 1 warning in 1 source\n",
     0,
     "count 2 | 'SETPIXEL' [] [] 0 | 'G' [] [0] 0"},
};

// A database in short: the count at its head, then each entry's name, its
// type codes, its needed command numbers and the length of its text.
std::string described(const std::string& bytes) {
  // wordAt reads from unsigned bytes, while std::string holds plain char, so the pointer is
  // converted once here. It stays valid because `bytes` is not changed below.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Words are taken as signed 16-bit values, so a word with all bits set reads as -1. The
  // comparison with the list's end mark and the printed numbers both rest on this one reading.
  const auto word = [&](size_t at) { return static_cast<int16_t>(base::wordAt(data + at)); };
  // Shows a list of words as "[1, 0, 2]", or "[]" when the end mark stands first. It serves the
  // type codes and the needs alike, as both are lists of the same shape in the record.
  const auto list = [&](size_t at) {
    std::string shown = "[";
    // Elements are two bytes apart. The bound comes before the read, so a full list without an end
    // mark stops after its last element and does not run into the next field.
    for (int i = 0; i < base::listElements && word(at + 2 * i) != base::listEnd; ++i) {
      // The separator goes before each element but the first, which leaves no trailing comma to
      // cut off.
      shown += (i == 0 ? "" : ", ") + std::to_string(word(at + 2 * i));
    }
    return shown + "]";
  };
  // Broken databases give a text in place of a crash or an exception, so the comparison in the
  // test fails and shows what was found.
  if (bytes.size() < base::headSize) return "no head";
  // The count is printed as stored and not used to drive the loop below. That is the point of
  // several rows: the head may say 1 while three entries follow, or 3 while two do.
  std::string shown = "count " + std::to_string(word(0));
  // Walks the entries by their own sizes up to the end of the bytes. There is no step in the loop
  // header, because the length of an entry is known only after its record has been read.
  for (size_t at = base::headSize; at + base::nameLengthSize <= bytes.size();) {
    // The name is stored with its length in front and may be empty, as it is for a command whose
    // COMMAND the first pass did not count; such an entry shows as ''.
    const size_t nameLength = base::wordAt(data + at);
    // Where the fixed part of the entry begins. It moves with the name: for 'PLOT' it lies four
    // bytes further behind the length field than for ''.
    const size_t record = at + base::nameLengthSize + nameLength;
    // This must come before the fields of the record are read, as they lie at fixed offsets in it
    // and a shorter file would be read past its end. What was gathered up to here is kept in the
    // result.
    if (record + base::recordSize > bytes.size()) return shown + " | cut short";
    // One entry in the form "'PLOT' [] [0, 0] 16": name, types, needs, text length. The name is
    // cut out by its stored length, so control bytes in it would pass through unchanged.
    shown += " | '" + bytes.substr(at + base::nameLengthSize, nameLength) + "' " +
             list(record + base::paramTypesOffset) + " " + list(record + base::needsOffset) + " " +
             std::to_string(word(record + base::asmLengthOffset));
    // The assembly text follows the record directly and is stepped over, not shown. With a text of
    // 16 bytes the next entry starts 16 bytes behind the end of this record; with 0 it starts
    // right there.
    at = record + base::recordSize + static_cast<size_t>(word(record + base::asmLengthOffset));
  }
  // Without any entry the result is the count alone.
  return shown;
}

}  // namespace

// Runs each row in a directory of its own, so a file from one library cannot change the findings
// of the next. The expectations do not stop the loop, and one run shows every row that is off.
TEST(Check, EachMistakeGivesItsDiagnosticsAndNothingIsWritten) {
  for (const CheckCase& c : checkCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
    // Taken after the library is written and before the checker starts, so that any difference
    // later is the checker's doing. It holds the contents as well as the paths.
    const Files before = treeBelow(dir.path());
    const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
    EXPECT_EQ(run.stderrBytes, c.expected);
    // Findings belong on standard error, with the summary; standard output must stay empty even
    // when there are errors.
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.exitStatus, c.status);
    // Catches a new file, such as a cleaned copy or a COMMAND.DAT, as well as a changed or a
    // missing one.
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
}

// Each finding at the byte of its cause, and what it says the build does
// holds in the database the build makes of the same library.
TEST(Check, EachOnceMissedMistakeIsFoundWhereItsCauseIs) {
  // The check comes first and the build second, in the same directory. The other way round the
  // checker would find the COMMAND.DAT of the build beside the library, which is not the state the
  // row describes.
  for (const MissCase& c : missCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
    const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
    EXPECT_EQ(run.stderrBytes, c.expected);
    EXPECT_EQ(run.exitStatus, c.status);
    // Without arguments the same binary builds. The sources are those just checked, so the numbers
    // in `described` confirm or refute what the findings say.
    const ProcessResult build = runCmdbuild(dir.path());
    // An empty `database` stands for a build that has to fail. In that row the findings are sorted
    // by file, A.TXT before B.TXT, while the note names the error in B.TXT as the one the build
    // meets first.
    if (c.database.empty()) {
      EXPECT_NE(build.exitStatus, 0);
    } else {
      // An assertion, not an expectation: without a successful build there may be no COMMAND.DAT
      // to read. It ends the whole test, so the rows behind a failing one are not run.
      ASSERT_EQ(build.exitStatus, 0) << build.stderrBytes;
      EXPECT_EQ(described(dir.read("COMMAND.DAT")), c.database);
    }
  }
}

TEST(Check, TheExampleLibraryGivesNoOutput) {
  TempDir dir;
  // Copying a directory onto one that exists puts its contents straight into it, without an
  // "examples" level between. The run then works on the copy and cannot disturb the source tree.
  fs::copy(fs::path(CMDBUILD_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
  // With --strict a single warning would already change the status, so the examples have to be
  // free of warnings as well as errors.
  const ProcessResult run = runCmdbuild(dir.path(), {"--check", "--strict"});
  EXPECT_EQ(run.exitStatus, 0);
  // Not even the summary line "0 errors, 0 warnings" is printed when there is nothing to report.
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_EQ(run.stdoutBytes, "");
}

// A stale copy and a database left by an earlier run are neither read nor
// changed: the checker cleans the sources itself, in memory.
TEST(Check, StaleCopiesAndTheDatabaseAreLeftAsTheyAre) {
  TempDir dir;
  dir.write("LIB/T.TXT", "COMMAND,F,x\r\nNEEDS,G,NULL\r\n");
  // The stale copy defines G, which T.TXT needs. Were it read in place of T.TXT or beside it, G
  // would be known and the warning below would vanish, or the summary would count two sources.
  dir.write("LIB/T.$$$", "COMMAND,G,x\r\n");
  // These bytes are no database at all, so a checker that tried to read one here would have
  // something to stumble over.
  dir.write("COMMAND.DAT", "old database");
  const Files before = treeBelow(dir.path());
  const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
  EXPECT_EQ(run.stderrBytes,
            "LIB/T.TXT:2:7: warning: NEEDS 'G', which names no command: the build stores 0 for "
            "it [unknown-need]\n"
            "0 errors, 1 warning in 1 source\n");
  // Both leftovers must still be there with their old contents: the copy is not cleaned away and
  // the database is not replaced.
  EXPECT_EQ(treeBelow(dir.path()), before);
}

TEST(Check, StrictCountsWarningsAndAWrongCommandLineGivesTwo) {
  TempDir dir;
  // A mistyped COMMAND is enough to raise a warning without an error, which is the case where
  // --strict makes the difference.
  dir.write("LIB/T.TXT", "COMAND,F,x\r\n");
  const Files before = treeBelow(dir.path());
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check"}).exitStatus, 0);
  // The same library and the same findings as in the run before; --strict alone turns the status
  // from 0 to 1.
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check", "--strict"}).exitStatus, 1);
  // Four ways to get it wrong: --strict without --check, an option that does not exist, and both
  // spellings of the directory option without their value. Status 2 keeps these apart from 1,
  // which means that the library has findings.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--strict"}, {"--check", "--loud"}, {"-C"}, {"--check", "--directory"}}) {
    const ProcessResult run = runCmdbuild(dir.path(), wrong);
    EXPECT_EQ(run.exitStatus, 2) << wrong.back();
    // Position 0 means that the message starts with the program's name, with nothing printed
    // before it.
    EXPECT_EQ(run.stderrBytes.find("cmdbuild: "), 0u) << run.stderrBytes;
  }
  // Two of the wrong command lines lack --check. If they fell through to the other mode they would
  // build, and a COMMAND.DAT would show up here.
  EXPECT_EQ(treeBelow(dir.path()), before);
}

// -C DIR runs either mode as if started in DIR; a DIR that cannot be entered
// gives one line and 2, with nothing touched.
// The findings and the failure line name the files as the caller sees them,
// behind the directories of -C, so that an editor opens the right one.
TEST(Check, DirectoryOptionForBothModes) {
  // The library lies one level down, in work, so a path that is right for the caller differs from
  // one that is right inside the directory.
  TempDir dir;
  dir.write("work/LIB/T.TXT", "COMMAND,F,x\r\nNEEDS,G,NULL\r\n");
  // Defines F a second time, to get a finding that names another file within its message.
  dir.write("work/LIB/U.TXT", "COMMAND,F,y\r\n");
  // The prefix work/ has to stand at the head of each finding and also inside the text, at "first
  // at work/LIB/T.TXT:1:9". An editor follows both.
  const std::string expected =
      "work/LIB/T.TXT:2:7: warning: NEEDS 'G', which names no command: the build stores 0 for "
      "it [unknown-need]\n"
      "work/LIB/U.TXT:1:9: warning: 'F' is defined again (first at work/LIB/T.TXT:1:9): the "
      "build writes both entries, and every NEEDS of it names the first; rename or remove one "
      "[duplicate-command]\n"
      "0 errors, 2 warnings in 2 sources\n";
  // Three spellings of the same option: value as the next argument, behind an equals sign, and
  // joined to the short letter. All must give identical output.
  for (const std::vector<std::string>& check : std::vector<std::vector<std::string>>{
           {"-C", "work", "--check"}, {"--directory=work", "--check"}, {"-Cwork", "--check"}}) {
    EXPECT_EQ(runCmdbuild(dir.path(), check).stderrBytes, expected) << check[0];
  }
  // The findings are warnings, so the build still succeeds on this library; --check and the build
  // take the directory option in the same way.
  const ProcessResult build = runCmdbuild(dir.path(), {"--directory=work"});
  EXPECT_EQ(build.exitStatus, 0) << build.stderrBytes;
  EXPECT_TRUE(dir.exists("work/COMMAND.DAT"));
  // The database has to land beside the library it was built from and not in the directory the
  // caller stands in.
  EXPECT_FALSE(dir.exists("COMMAND.DAT"));

  // Each -C from the one before, an absolute one from the root.
  dir.write("a/b/LIB/T.TXT", "COMMAND,F,x\r\n   COMMAND\r\n");
  // The line is three spaces and the seven letters of COMMAND, ten bytes, so the text ends at byte
  // 11. The prefix is left out here and added for each row below, since it depends on the options.
  const std::string account =
      "LIB/T.TXT:2:11: error: the text ends behind COMMAND: the command has no name [code 62]\n";
  // The slash at the end makes it a prefix that can be put straight before "LIB/", like the others
  // in the table.
  const std::string absolute = (dir.path() / "a" / "b").string() + "/";
  // The prefix keeps the directories as they were typed, with one slash between them: "a/" and
  // "./b" give "a/./b/", not "a/b/". An absolute directory drops what came before it, so "work"
  // does not appear in the last row.
  for (const auto& [options, shown] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-C", "a", "-C", "b"}, "a/b/"},
           {{"-C", "a/", "-C", "./b"}, "a/./b/"},
           {{"-C", "work", "-C", absolute}, absolute}}) {
    const ProcessResult failed = runCmdbuild(dir.path(), options);
    // A failed build exits with the code of its error, the same 62 that the message shows in
    // brackets; the checker would give 1 for it.
    EXPECT_EQ(failed.exitStatus, 62);
    // The line break in front demands that the account is the last line and stands on a line of
    // its own, whatever the build prints before it.
    EXPECT_TRUE(failed.stderrBytes.ends_with("\n" + shown + account)) << failed.stderrBytes;
    // The options of the row are const, so the check runs with a copy that has --check added
    // behind the directories.
    std::vector<std::string> checking = options;
    checking.push_back("--check");
    // For the check the same line comes first, not last, as the summary follows it. Only that many
    // bytes are compared, which shows that both modes word and place the error alike.
    EXPECT_EQ(
        runCmdbuild(dir.path(), checking).stderrBytes.substr(0, shown.size() + account.size()),
        shown + account);
  }

  // A fresh snapshot, because the build in work above has left files of its own that have to count
  // as the starting state.
  const Files before = treeBelow(dir.path());
  // One name that does not exist and one that is a file, not a directory. Neither can be entered,
  // and both get the same message.
  for (const char* missing : {"nowhere", "work/LIB/T.TXT"}) {
    // No --check here: had the failure to change directory been passed over, a build would have
    // started in the wrong place.
    const ProcessResult refused = runCmdbuild(dir.path(), {"-C", missing});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.stderrBytes.find("cmdbuild: cannot enter '"), 0u) << refused.stderrBytes;
    // Exactly one line: unlike a wrong option, a directory that cannot be entered gets no hint to
    // try --help.
    EXPECT_EQ(std::count(refused.stderrBytes.begin(), refused.stderrBytes.end(), '\n'), 1);
  }
  EXPECT_EQ(treeBelow(dir.path()), before);
}

// A comment "; cmdbuild-check: ignore NAME[,NAME]" silences those warnings
// on its line and the next, and no others; a silenced warning does not
// count for --strict; an error cannot be silenced.
TEST(Check, AnIgnoreCommentSilencesItsWarningsThereOnly) {
  // Three libraries are written in turn to the same file, so each check sees only the latest one.
  TempDir dir;
  dir.write("LIB/T.TXT",
            "COMMAND,F,x\r\n"
            "PARAMS,integer,NULL ; cmdbuild-check: ignore word-case\r\n"
            "; cmdbuild-check: ignore unknown-need, list-runs-on\r\n"
            "NEEDS,Nowhere,NULL\r\n"
            "COMMAND,G,x\r\n"
            "NEEDS,Elsewhere,NULL ; cmdbuild-check: ignore word-case\r\n"
            "PARAMS,null,NULL\r\n");
  const ProcessResult strict = runCmdbuild(dir.path(), {"--check", "--strict"});
  // One warning is left of four, and the summary counts just that one: silenced warnings are not
  // mentioned.
  EXPECT_EQ(strict.stderrBytes,
            "LIB/T.TXT:6:7: warning: NEEDS 'Elsewhere', which names no command: the build stores "
            "0 for it [unknown-need]\n"
            "0 errors, 1 warning in 1 source\n");
  // It is the remaining warning that makes --strict fail here; the last run of this test shows the
  // status with none left.
  EXPECT_EQ(strict.exitStatus, 1);

  dir.write("LIB/T.TXT",
            "COMMAND,F,x\r\n"
            "PARAMS,integer,NULL ; cmdbuild-check: ignore word-case\r\n"
            "; cmdbuild-check: ignore list-runs-on\r\n"
            "NEEDS,F\r\n");
  const ProcessResult error = runCmdbuild(dir.path(), {"--check", "--strict"});
  EXPECT_EQ(error.stderrBytes,
            "LIB/T.TXT:4:1: error: the NEEDS list has no NULL: the text ends inside it; end the "
            "list with NULL [code 62]\n"
            "1 error, 0 warnings in 1 source\n");
  // The error alone gives this status; --strict adds nothing, as the one warning is silenced.
  EXPECT_EQ(error.exitStatus, 1);
  dir.write("LIB/T.TXT",
            "COMMAND,F,x\r\nPARAMS,integer,NULL ; cmdbuild-check: ignore word-case\r\n");
  // The single warning is silenced, so even a strict run ends with 0.
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check", "--strict"}).exitStatus, 0);
}

// At a terminal each finding shows its source line, cut to the terminal's
// width, with a caret under its byte, and severity and name in gcc's
// colours; NO_COLOR leaves the colours out, and TERM=dumb both.
TEST(Check, AtATerminalTheSourceLineStandsUnderEachFinding) {
  // One set of options is changed step by step below, each run adding, replacing or removing one
  // thing. The order of the steps therefore matters: a new step has to leave the arguments and the
  // environment as the next one expects them.
  TempDir dir;
  dir.write("LIB/T.TXT",
            "COMMAND,F,x\r\nPARAMS,integer,NULL\r\nBEGIN_ASM\r\n\tEND_ASM\r\n"
            "  DB 'a long line of text that the terminal cuts',0\r\nEND_ASM\r\n");
  PtyOptions options;
  options.binary = CMDBUILD_BINARY;
  options.arguments = {"--check"};
  options.workingDirectory = dir.path().string();
  // The findings themselves are longer than 40 columns and must come out whole; the terminal's
  // width limits the source lines, not the messages.
  options.columns = 40;
  options.environment = {"LC_ALL=C.UTF-8"};
  const std::string plain =
      "LIB/T.TXT:2:8: warning: 'integer' gives the type 'other': INTEGER counts only in capitals; "
      "write INTEGER [word-case]\r\n"
      "    2 | PARAMS,integer,NULL\r\n"
      "      |        ^\r\n"
      "LIB/T.TXT:4:1: warning: '\\x09END_ASM' does not end the block: only a line that is "
      "exactly END_ASM does, so the build reads it as assembly text and the block goes on up to "
      "the END_ASM at 6:1; write END_ASM alone on its line [end-asm-look-alike]\r\n"
      "    4 | \\x09END_ASM\r\n"
      "      | ^\r\n"
      "0 errors, 2 warnings in 1 source\r\n";
  const PtyResult coloured = runInPty(options);
  EXPECT_EQ(coloured.exitStatus, 0);
  // Each sequence sets or resets the attributes and then clears to the end of the line, as gcc
  // writes them. They are spelt out so that a change in a single byte is noticed.
  const std::string bold = "\033[01m\033[K", magenta = "\033[01;35m\033[K",
                    green = "\033[01;32m\033[K", reset = "\033[m\033[K";
  // Compares the first finding alone, up to where the second begins. The text searched for comes
  // behind the code that switches to bold, so the length of that code is taken off to leave it
  // out.
  EXPECT_EQ(coloured.output.substr(0, coloured.output.find("LIB/T.TXT:4:1") - bold.size()),
            bold + "LIB/T.TXT:2:8:" + reset + " " + magenta + "warning:" + reset +
                " 'integer' gives the type 'other': INTEGER counts only in capitals; write "
                "INTEGER [" +
                magenta + "word-case" + reset +
                "]\r\n    2 | PARAMS,integer,NULL\r\n      |   "
                "     " +
                green + "^" + reset + "\r\n");

  // NO_COLOR takes the colours away but keeps the source lines and carets, so the output must
  // equal `plain` byte for byte.
  options.environment.push_back("NO_COLOR=1");
  EXPECT_EQ(runInPty(options).output, plain);
  // Added while NO_COLOR is still set, so that the two contradict each other and the option has to
  // win.
  options.arguments.push_back("--color=always");
  EXPECT_EQ(runInPty(options).output, coloured.output) << "always wins over NO_COLOR";
  // Replaces "always" in place; leaving both would test which of two choices wins.
  options.arguments.back() = "--color=never";
  // Drops NO_COLOR, so that the missing colours in the next run can only come from --color=never.
  options.environment.pop_back();
  EXPECT_EQ(runInPty(options).output, plain);
  // Takes the colour option out again, since the next run is to depend on TERM alone.
  options.arguments.pop_back();
  options.environment.push_back("TERM=dumb");
  std::string bare = plain;
  // The expected text for a dumb terminal is `plain` without the two source lines and their
  // carets; the findings and the summary stay as they are.
  for (const std::string shown : {"    2 | PARAMS,integer,NULL\r\n      |        ^\r\n",
                                  "    4 | \\x09END_ASM\r\n      | ^\r\n"}) {
    bare.erase(bare.find(shown), shown.size());
  }
  EXPECT_EQ(runInPty(options).output, bare);

  // Away from a terminal, --color=always colours the lines and shows no
  // source line.
  const ProcessResult redirected = runCmdbuild(dir.path(), {"--check", "--color=always"});
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the coloured head of the first finding.
  EXPECT_EQ(redirected.stderrBytes.rfind(bold + "LIB/T.TXT:2:8:" + reset + " " + magenta, 0), 0u)
      << redirected.stderrBytes;
  // The line number and bar that begin a source line at a terminal must not turn up: --color rules
  // the colours, not the source lines.
  EXPECT_EQ(redirected.stderrBytes.find("    2 | "), std::string::npos);
}

// Every warning is on; -Wno-NAME turns one off and -WNAME on again, the
// last choice winning; -Werror is --strict; a name no warning has, or a
// checker's option without --check, is refused with 2.
TEST(Check, WarningsAreChosenByNameTheLastChoiceWinning) {
  TempDir dir;
  // Gives exactly two warnings of different names, so turning one off can be seen both in the
  // lines and in the summary.
  dir.write("LIB/T.TXT", "COMMAND,F,x\r\nPARAMS,integer,NULL\r\nNEEDS,G,NULL\r\n");
  const std::string wordCase =
      "LIB/T.TXT:2:8: warning: 'integer' gives the type 'other': INTEGER counts only in "
      "capitals; write INTEGER [word-case]\n";
  const std::string unknownNeed =
      "LIB/T.TXT:3:7: warning: NEEDS 'G', which names no command: the build stores 0 for it "
      "[unknown-need]\n";
  // The expected text is put together from the two findings above, which makes plain which of them
  // each choice leaves. In the third row both are off: the output is empty, without a summary, and
  // -Werror has nothing to count. That row also has an option before --check, so the order of the
  // two is free.
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
    int status;
  } cases[] = {
      {{"--check", "-Wno-word-case"}, unknownNeed + "0 errors, 1 warning in 1 source\n", 0},
      {{"--check", "-Wno-word-case", "-Wword-case"},
       wordCase + unknownNeed + "0 errors, 2 warnings in 1 source\n",
       0},
      {{"-Wword-case", "--check", "-Wno-word-case", "-Wno-unknown-need", "-Werror"}, "", 0},
      {{"--check", "-Wno-word-case", "-Werror"},
       unknownNeed + "0 errors, 1 warning in 1 source\n",
       1},
  };
  for (const Case& c : cases) {
    const ProcessResult run = runCmdbuild(dir.path(), c.arguments);
    // The last argument is enough to tell the rows apart in a failure message.
    EXPECT_EQ(run.stderrBytes, c.expected) << c.arguments.back();
    EXPECT_EQ(run.exitStatus, c.status) << c.arguments.back();
  }
  // The first three have --check but a value that does not exist; the last three have a checker's
  // option without --check. The unknown warning is named without its "-Wno-", as --list-warnings
  // would show it. In the last row two options lack --check, and the message names the first of
  // them.
  for (const auto& [arguments, problem] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--check", "-Wno-word-cas"}, "unknown warning 'word-cas'; --list-warnings names them"},
           {{"--check", "--format=xml"}, "unknown format 'xml': gcc, json or sarif"},
           {{"--check", "--color=sometimes"},
            "unknown colour choice 'sometimes': always, never or auto"},
           {{"--format=json"}, "--format goes with --check"},
           {{"-Werror"}, "-Werror goes with --check"},
           {{"--color=never", "--strict"}, "--color goes with --check"}}) {
    const ProcessResult refused = runCmdbuild(dir.path(), arguments);
    EXPECT_EQ(refused.exitStatus, 2) << problem;
    // The message is compared in full: the problem on one line and the hint to --help on the next,
    // with no findings and no build output around them.
    EXPECT_EQ(refused.stderrBytes,
              "cmdbuild: " + problem + "\nTry 'cmdbuild --help' for more information.\n");
  }
}

// --list-warnings names every warning with its meaning; the man page and
// the bash completion name the same ones.
TEST(Check, EveryWarningIsListedInTheManPageAndTheCompletion) {
  TempDir dir;
  // The binary's own list is the reference; the man page and the completion are held against it.
  // The directory is empty, so the listing needs no library.
  const ProcessResult listed = runCmdbuild(dir.path(), {"--list-warnings"});
  EXPECT_EQ(listed.exitStatus, 0);
  std::vector<std::string> names;
  std::istringstream lines(listed.stdoutBytes);
  for (std::string line; std::getline(lines, line);) {
    // Each line is a name, at least two spaces and the meaning. Two spaces are searched for, so
    // the single spaces within a meaning do not cut it.
    const size_t gap = line.find("  ");
    // Without the gap the substr below would take the whole line as a name, so the test ends here
    // and shows the line.
    ASSERT_NE(gap, std::string::npos) << line;
    EXPECT_GT(line.find_first_not_of(' ', gap), gap) << "a meaning follows the name";
    names.push_back(line.substr(0, gap));
  }
  // A fixed number, so that a warning that drops out of the list is noticed. Whoever adds or
  // removes a warning has to change it here and keep the man page and the completion in step.
  EXPECT_EQ(names.size(), 25u);
  // Reads a file of the source tree whole, blanks and line breaks included. A file that cannot be
  // opened gives an empty text, and the searches below then fail.
  const auto fileText = [](const std::string& relative) {
    std::ifstream file(fs::path(CMDBUILD_SOURCE_DIR) / relative);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::string man = fileText("man/cmdbuild.1");
  const std::string completion = fileText("completion/cmdbuild");
  for (const std::string& name : names) {
    // The line breaks on both sides demand a line that holds ".B" and this name alone, so a longer
    // name that begins the same way, or a mention in running text, does not count.
    EXPECT_NE(man.find("\n.B " + name + "\n"), std::string::npos) << name;
  }
  // The completion keeps its names in a quoted shell variable; what stands between this opening
  // quote and the next one is the list.
  const size_t start = completion.find("local warnings=\"");
  ASSERT_NE(start, std::string::npos);
  // Steps over the marker, 16 characters with its quote, to the first character of the list.
  const size_t first = start + std::string("local warnings=\"").size();
  std::istringstream words(completion.substr(first, completion.find('"', first) - first));
  // Reading words splits at any white space, so the list may be wrapped over several lines in the
  // script.
  std::vector<std::string> completed{std::istream_iterator<std::string>(words), {}};
  // Stricter than the check of the man page: the same names in the same order, with none too many.
  EXPECT_EQ(completed, names);
}

// "Did you mean" finds the one name an edit away among thousands, for each
// of thousands of needs: it looks only at the names that share a form with
// the one looked for.
TEST(Check, DidYouMeanFindsTheNameOneEditAwayAmongThousands) {
  // Large enough that comparing each need with each name would take 16 million comparisons.
  constexpr int count = 4000;
  std::string source;
  // Adding 10,000 keeps five digits for each number, so the letter stands at the same place in all
  // names: 0 with 'A' gives N10A000, and 3,999 gives N13A999.
  const auto nameOf = [](int i, char letter) {
    std::string name = "N" + std::to_string(10000 + i);
    return name.insert(3, 1, letter);
  };
  for (int i = 0; i < count; ++i) {
    // Each command needs its own name with B in place of A, which no command has. For N10B000 only
    // N10A000 is one edit away; N10A001 differs in a digit as well, so there is one right
    // suggestion for each need.
    source += "COMMAND," + nameOf(i, 'A') + ",x\r\nNEEDS," + nameOf(i, 'B') + ",NULL\r\n";
  }
  TempDir dir;
  dir.write("LIB/T.TXT", source);
  const ProcessResult run = runCmdbuild(dir.path(), {"--check"});
  // One line for each need and one for the summary. A need without a warning or any additional
  // finding would change the number.
  EXPECT_EQ(std::count(run.stderrBytes.begin(), run.stderrBytes.end(), '\n'), count + 1);
  // The first, the middle and the last name stand for the rest, namely N10B000, N12B000 and
  // N13B999; the count above covers the others.
  for (const int i : {0, count / 2, count - 1}) {
    EXPECT_NE(run.stderrBytes.find("NEEDS '" + nameOf(i, 'B') +
                                   "', which names no command: the build stores 0 for it; did "
                                   "you mean '" +
                                   nameOf(i, 'A') + "'? [unknown-need]\n"),
              std::string::npos)
        << i;
  }
}
