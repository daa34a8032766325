// The pieces of the checker's report that stand on their own: the source
// line under a finding and a path as a URI.
#include "builder/check_report.h"

#include <gtest/gtest.h>

using builder::shownSourceLine;

// The caret is given as a byte index and drawn at a display column, so the two differ once a byte
// takes more than one column. For "\tEND_ASM" with caret 1, the tab is shown as the four columns
// \x09, and the caret lands under the E in text column 4.
TEST(CheckReport, TheSourceLineShowsGlyphsEscapesAndACaretUnderTheByte) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t caret;
    // This is the width of the whole shown line, and the number and bar take the first 8 columns.
    // With 16 columns, 8 are left for the text, which is just "COMMAND,". With 17, 9 are left, and
    // "ABCDEFG" plus a four-column escape would need 11.
    int columns;
    host::GlyphSet glyphs;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, caret in it", "PARAMS,integer,NULL", 7, 80, host::GlyphSet::utf8,
       "    2 | PARAMS,integer,NULL\n      |        ^\n"},
      {"a control byte escaped, the caret behind it", "\tEND_ASM", 1, 80, host::GlyphSet::utf8,
       "    2 | \\x09END_ASM\n      |     ^\n"},
      {"code page 437 glyphs take one column", "DB '\x82t\x82',0", 9, 80, host::GlyphSet::utf8,
       "    2 | DB '\xC3\xA9t\xC3\xA9',0\n      |          ^\n"},
      {"cut to the width; a caret beyond it is not shown", "COMMAND,ABCDEFGHIJ", 12, 16,
       host::GlyphSet::utf8, "    2 | COMMAND,\n"},
      {"an escape that does not fit is left out whole", "ABCDEFG\x01", 7, 17, host::GlyphSet::utf8,
       "    2 | ABCDEFG\n"},
      {"at the line's end, just behind it", "NEEDS,G", 7, 80, host::GlyphSet::utf8,
       "    2 | NEEDS,G\n      |        ^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shownSourceLine(2, c.bytes, c.caret, c.columns, c.glyphs, false), c.shown);
  }
  // A five-digit number fills the number field, so the bar stays aligned. The last argument turns
  // on the colour sequences, which surround the caret alone.
  EXPECT_EQ(shownSourceLine(12345, "X", 0, 80, host::GlyphSet::utf8, true),
            "12345 | X\n      | \033[01;32m\033[K^\033[m\033[K\n");
}

TEST(CheckReport, APathBecomesAUriReference) {
  EXPECT_EQ(builder::uriOfPath("LIB/T.TXT"), "LIB/T.TXT");
  // The slash stays, as it separates the path's parts. A space, '#' and '%' would change how the
  // reference is read, so they become %20, %23 and %25.
  EXPECT_EQ(builder::uriOfPath("work dir/LIB/A#1%.TXT"), "work%20dir/LIB/A%231%25.TXT");
  // The byte is escaped as it stands. Had it been converted to UTF-8 first, the result would be
  // %C3%A9.
  EXPECT_EQ(builder::uriOfPath("LIB/\xE9.TXT"), "LIB/%E9.TXT");
}
