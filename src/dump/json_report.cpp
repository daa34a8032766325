/*
 * Writes the report as one JSON document, piece by piece into the text of out_. head() opens the
 * object and its entries array, entry() adds one element per call, and end() closes both, so they
 * must be called in that order. The totals and the names of needed commands come from the Outline,
 * which has to be filled before head(): the totals stand in front of the entries, and a need can
 * name an entry that comes later.
 */
#include "base/cp437.h"
#include "base/message_text.h"
#include "dump/glyph_runs.h"
#include "dump/report.h"

namespace dump {

using base::appendJsonEscaped;
using base::jsonString;

namespace {

// The glyphs of bytes as a JSON string, keeping each CR LF of a text as
// CR LF; printable ASCII is copied in runs.
void appendGlyphString(std::string& out, std::string_view bytes, bool keepLineEnds) {
  out += '"';
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    const char* const run = at;
    // Each round copies a run, possibly an empty one, and then consumes at least one byte more, so
    // the loop ends. A quote or a backslash stops the run to be escaped below.
    at = endOfPlainRun<true>(at, end);
    out.append(run, static_cast<size_t>(at - run));
    if (at == end) break;
    // Only a whole CR LF pair is kept, written as two escapes of two characters each; a lone CR or
    // LF goes through the glyph table.
    if (keepLineEnds && *at == '\r' && end - at >= 2 && at[1] == '\n') {
      out.append("\\r\\n", 4);
      at += 2;
    } else {
      // A glyph beyond ASCII is UTF-8 that a JSON string holds as it is.
      const std::string_view glyph = base::cp437Utf8(static_cast<uint8_t>(*at++));
      if (glyph.size() == 1) {
        appendJsonEscaped(out, glyph);
      } else {
        out += glyph;
      }
    }
  }
  out += '"';
}

void appendBase64String(std::string& out, std::string_view bytes) {
  out += '"';
  appendBase64(out, bytes);
  out += '"';
}

}  // namespace

JsonReport::JsonReport(std::ostream& out, const Outline& outline, const ReportOptions& options)
    : out_(out), outline_(outline), options_(options) {}

void JsonReport::head() {
  std::string& out = out_.text();
  out += "{\n  \"formatVersion\": " + std::to_string(jsonFormatVersion) +
         ",\n  \"fileSize\": " + std::to_string(outline_.fileSize) + ",\n  \"commandCount\": " +
         (outline_.commandCount ? std::to_string(*outline_.commandCount) : "null") +
         ",\n  \"entryCount\": " + std::to_string(outline_.entryCount) +
         ",\n  \"countMatchesEntries\": " + (outline_.countMatchesEntries() ? "true" : "false") +
         ",\n  \"entries\": [";
}

std::string JsonReport::neededCommand(int16_t number) const {
  const size_t needed = outline_.entryOfCommand(number);
  std::string text = "{\"number\": " + std::to_string(number) + ", \"name\": ";
  // 0 means that no entry matches the number, and the name is then null. Otherwise the result is
  // 1-based, so 3 reads names[2].
  if (needed == 0) return text + "null}";
  appendGlyphString(text, outline_.names[needed - 1], false);
  return text + "}";
}

void JsonReport::entry(const EntryView& entry) {
  std::string& out = out_.text();
  // The comma goes in front of each entry but the first, so none is left behind the last one.
  out += written_++ == 0 ? "\n" : ",\n";
  out += "    {\n      \"number\": " + std::to_string(entry.number) +
         ",\n      \"offset\": " + std::to_string(entry.offset) + ",\n      \"name\": ";
  appendGlyphString(out, entry.name, false);
  out += ",\n      \"nameBase64\": ";
  appendBase64String(out, entry.name);
  out +=
      ",\n      \"zeroWord\": " + std::to_string(entry.zeroWord) + ",\n      \"paramTypeCodes\": [";
  for (size_t i = 0; i < entry.paramCount; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(entry.paramTypes[i]);
  }
  out += "],\n      \"paramTypes\": [";
  // Runs in the same order as paramTypeCodes, so the elements at one index belong together.
  for (size_t i = 0; i < entry.paramCount; ++i) {
    if (i > 0) out += ", ";
    out += jsonString(typeName(entry.paramTypes[i]));
  }
  out += "],\n      \"needs\": [";
  for (size_t i = 0; i < entry.needCount; ++i) {
    if (i > 0) out += ", ";
    out += neededCommand(entry.needs[i]);
  }
  out += "],\n      \"asmLength\": " + std::to_string(entry.asmLength);
  if (options_.withAsmText) {
    out += ",\n      \"asmText\": ";
    appendGlyphString(out, entry.asmText, true);
    out += ",\n      \"asmTextBase64\": ";
    appendBase64String(out, entry.asmText);
  }
  out += "\n    }";
  out_.flushWhenFull();
}

void JsonReport::end(const std::optional<Damage>& damage) {
  std::string& out = out_.text();
  // Without entries the array closes on its own line as an empty pair of brackets.
  out += written_ == 0 ? "],\n" : "\n  ],\n";
  out += "  \"damage\": ";
  if (damage) {
    out += "{\"entry\": " + std::to_string(damage->entryNumber) +
           ", \"offset\": " + std::to_string(damage->offset) +
           ", \"message\": " + jsonString(describeDamage(*damage)) + "}";
  } else {
    out += "null";
  }
  out += "\n}\n";
  out_.flush();
}

}  // namespace dump
