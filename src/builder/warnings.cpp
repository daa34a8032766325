/*
 * Keeps one constant table of warnings and answers from it in three ways: whole as a span, as
 * aligned text, and singly by name. Nothing here detects a warning in a source. The table is built
 * at compile time and never changes, so the functions need no set-up, share no mutable state and
 * may be called in any order. What warningKinds and findWarning return points into the table and
 * stays good until the program ends, while warningListText hands out a string of its own.
 */
#include "builder/warnings.h"

#include <algorithm>
#include <array>

namespace builder {

namespace {

// Each entry holds name, meaning and help in that order, and neighbouring literals join into one
// string. A comma lost between meaning and help would join those two as well, leave help empty and
// still compile. The size must follow the entries: one entry too many does not compile, while one
// too few leaves an empty name, which findWarning would return for an empty query and the listing
// would show as a line of spaces.
constexpr std::array<WarningKind, 25> kinds{{
    {"line-ends", "lines that end in LF alone, in CR alone, or in a mix of line ends",
     "The build ends a line only at CR: a file whose lines end in LF alone is read as one line, "
     "and its first ';' hides the rest. Convert the file to CR LF line ends."},
    {"byte-order-mark", "a UTF-8 byte order mark at the start of a source",
     "The build reads the three bytes of the mark as text, so the first word is no keyword. "
     "Save the file without it."},
    {"utf8-text", "UTF-8 text, which the build keeps as code page 437 bytes",
     "Each byte of a UTF-8 sequence is a character of its own for the build. Write the file in "
     "code page 437."},
    {"after-ctrl-z", "text behind a Ctrl-Z, which the build never reads",
     "A Ctrl-Z ends the text of a source: nothing behind it reaches the database. Remove the "
     "Ctrl-Z."},
    {"unknown-keyword", "a word where a section keyword belongs: the build skips it",
     "At the top level the build looks only for COMMAND, PARAMS, NEEDS and BEGIN_ASM; any other "
     "word is skipped, and the section it meant to start with it. Write the keyword."},
    {"before-command", "a PARAMS, NEEDS or BEGIN_ASM section before the first COMMAND",
     "A section belongs to the command most recently started; one before the first COMMAND of "
     "the file is read and dropped. Move it behind its COMMAND."},
    {"keyword-as-remark", "a section keyword taken as the remark of a COMMAND",
     "COMMAND is followed by its name and one more field, the remark, which may stand on the "
     "next line: a section keyword there is read as the remark and its section is lost. Write "
     "a remark behind the name."},
    {"empty-name", "a COMMAND whose name is empty",
     "The build writes an entry without a name, which no NEEDS can find by its name. Write the "
     "name behind COMMAND."},
    {"duplicate-command", "a command defined a second time",
     "Both definitions are written, and every NEEDS of the name finds the first. Rename or "
     "remove one."},
    {"case-twin", "two command names equal but for letter case",
     "Names count in their exact letter case: the build writes two commands, and a NEEDS finds "
     "each only in its own case. Rename one, or write both the same."},
    {"space-before-comma", "a space before the comma of a name, keyword or list word",
     "Spaces before a comma belong to the field: a keyword is then no keyword, INTEGER gives "
     "the type 'other', NULL ends no list and a name is not found. Remove the space."},
    {"word-case", "NULL, INTEGER or END_ASM in small letters: they count only in capitals",
     "Section keywords count in any letter case, but NULL, INTEGER and END_ASM only in "
     "capitals. Write them in capitals."},
    {"list-runs-on", "a PARAMS or NEEDS list that reaches a section keyword before its NULL",
     "A list ends only at NULL: the keyword and everything behind it are read as entries up to "
     "the next NULL. End the list with NULL."},
    {"keyword-in-list", "a section keyword written as an entry of a list that ends with NULL",
     "Inside a list a keyword is an entry like any other: it gives the type 'other' or a need "
     "of 0, and COMMAND there is still counted by the first pass, with the field behind it as "
     "a command name that no entry has. Move the keyword behind the NULL."},
    {"empty-entry", "an empty entry in a PARAMS or NEEDS list",
     "Two commas in a row, or a comma at the end of a line, give an empty entry: the build "
     "stores the type 'other' or a need of 0 for it. Remove the extra comma."},
    {"unknown-need", "a NEEDS entry that names no command: the build stores 0",
     "A needed name must equal a command name exactly, letter case included. Write the name "
     "as its COMMAND does."},
    {"text-behind-begin-asm", "text or a comma behind BEGIN_ASM on its line",
     "The assembly text begins right behind the comma that ends BEGIN_ASM: a comma at the end "
     "of the line starts the text with an empty line, and a word there is its first line. "
     "Write BEGIN_ASM alone on its line."},
    {"end-asm-look-alike", "a line that looks like END_ASM but does not end the block",
     "Only a line that is exactly END_ASM ends assembly text: with a TAB, a comma, a space or "
     "more text it is a line of the text, and the block goes on. Write END_ASM alone on its "
     "line."},
    {"missing-end-asm", "an assembly block that runs into the definitions behind it",
     "A block without its END_ASM takes every line up to the next END_ASM or the end of the "
     "file, definitions included: those commands are never written, though the first pass "
     "counts them. Write END_ASM where the block ends."},
    {"command-in-text", "the word COMMAND where the build starts no command",
     "The first pass counts every COMMAND field and the field behind it as a command, in "
     "assembly text too: the count at the head of COMMAND.DAT then exceeds its entries. "
     "Reword the line."},
    {"quote-in-text", "a double quote in assembly text that hides commands from the first pass",
     "The first pass reads assembly text as fields: a double quote that begins a field opens a "
     "quoted field up to the next double quote, and a COMMAND inside it is not counted, so the "
     "build writes that command without its name. Write the text in single quotes."},
    {"open-quote", "a quoted field that runs over its line end, or to the end of the file",
     "A quoted field ends only at the next double quote: everything up to it, line ends "
     "included, is one field. Close the quote on its line."},
    {"semicolon-in-quotes", "a ; inside quotes, which starts a comment all the same",
     "The build cuts every line at its first ';', quotes or not. Write no ';' in a line; in "
     "assembly text write its code, 59."},
    {"no-command", "a source that defines no command",
     "The build reads the file and writes nothing of it."},
    {"empty-library", "no source at all, beside a COMMAND.DAT that a build would empty",
     "With no LIB directory or no source in it, a build writes a database of no command over "
     "the one present."},
}};

}  // namespace

// The span borrows the table and copies nothing, so the order of the entries above is the order a
// caller sees.
std::span<const WarningKind> warningKinds() { return kinds; }

// Goes over the table twice: first for the widest name, then to pad each name to it, so the
// meanings line up in one column whatever names are added.
std::string warningListText() {
  size_t width = 0;
  // With the present names the widest is text-behind-begin-asm at 21 characters, so each meaning
  // starts after 23.
  for (const WarningKind& kind : kinds) width = std::max(width, kind.name.size());
  std::string text;
  for (const WarningKind& kind : kinds) {
    // The unsigned subtraction cannot wrap, because width is no less than the length of any name
    // here: line-ends, with 9 characters, gets 21 + 2 - 9 = 14 spaces, and the widest name still
    // gets 2.
    text += std::string(kind.name) + std::string(width + 2 - kind.name.size(), ' ') +
            std::string(kind.meaning) + "\n";
  }
  return text;
}

// Compares whole names, letter case included, from the front of the table: Line-Ends finds
// nothing. Of two entries with the same name only the first could be found, so names must stay
// unique.
const WarningKind* findWarning(std::string_view name) {
  for (const WarningKind& kind : kinds) {
    // The loop runs by reference, so this is the address of the table's own entry; a loop by value
    // would return a pointer to a variable already gone.
    if (kind.name == name) return &kind;
  }
  // A caller has to test for this before it reads a field.
  return nullptr;
}

}  // namespace builder
