// What cmddump shows of a database: a text for a person or one JSON
// document. Names and texts are shown through the code page 437 glyphs in
// UTF-8, so no byte of the file reaches the output as a control byte.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dump/database_reader.h"

namespace dump {

struct ReportOptions {
  bool withAsmText = true;
};

// Every byte as its glyph.
std::string glyphText(std::string_view bytes);

// The bytes split at each CR LF; `lastLineEnded` tells whether the text
// ends with CR LF (an empty text has no lines and counts as ended).
std::vector<std::string_view> splitLines(std::string_view bytes, bool& lastLineEnded);

std::string base64(std::string_view bytes);

// The type word shown for a parameter type code.
const char* typeName(int16_t code);

void writeTextReport(std::ostream& out, const Database& database, const ReportOptions& options);
void writeJsonReport(std::ostream& out, const Database& database, const ReportOptions& options);

}  // namespace dump
