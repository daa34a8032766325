#include "dump/report.h"

#include "base/message_text.h"

namespace dump {

using base::jsonString;

namespace {

// The glyphs of an assembly text, keeping each CR LF as CR LF.
std::string asmGlyphText(std::string_view bytes) {
  bool lastLineEnded = true;
  const std::vector<std::string_view> lines = splitLines(bytes, lastLineEnded);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += glyphText(lines[i]);
  }
  if (!lines.empty() && lastLineEnded) text += "\r\n";
  return text;
}

std::string neededCommand(const Database& database, int16_t number) {
  const DatabaseEntry* needed = entryOfCommand(database, number);
  return "{\"number\": " + std::to_string(number) +
         ", \"name\": " + (needed ? jsonString(glyphText(needed->name)) : "null") + "}";
}

template <typename Element, typename Show>
std::string jsonArray(const std::vector<Element>& elements, Show show) {
  std::string text = "[";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) text += ", ";
    text += show(elements[i]);
  }
  return text + "]";
}

void writeEntry(std::ostream& out, const Database& database, size_t index,
                const ReportOptions& options) {
  const DatabaseEntry& entry = database.entries[index];
  const auto code = [](int16_t value) { return std::to_string(value); };
  const auto type = [](int16_t value) { return jsonString(typeName(value)); };
  const auto need = [&](int16_t value) { return neededCommand(database, value); };
  out << "    {\n"
      << "      \"number\": " << index + 1 << ",\n"
      << "      \"offset\": " << entry.offset << ",\n"
      << "      \"name\": " << jsonString(glyphText(entry.name)) << ",\n"
      << "      \"nameBase64\": " << jsonString(base64(entry.name)) << ",\n"
      << "      \"zeroWord\": " << entry.zeroWord << ",\n"
      << "      \"paramTypeCodes\": " << jsonArray(entry.paramTypes, code) << ",\n"
      << "      \"paramTypes\": " << jsonArray(entry.paramTypes, type) << ",\n"
      << "      \"needs\": " << jsonArray(entry.needs, need) << ",\n"
      << "      \"asmLength\": " << entry.asmLength;
  if (options.withAsmText) {
    out << ",\n      \"asmText\": " << jsonString(asmGlyphText(entry.asmText)) << ",\n"
        << "      \"asmTextBase64\": " << jsonString(base64(entry.asmText));
  }
  out << "\n    }";
}

std::string damageObject(const Database& database) {
  if (!database.damage) return "null";
  const Damage& damage = *database.damage;
  return "{\"entry\": " + std::to_string(damage.entryNumber) +
         ", \"offset\": " + std::to_string(damage.offset) +
         ", \"message\": " + jsonString(describeDamage(damage)) + "}";
}

}  // namespace

void writeJsonReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  out << "{\n"
      << "  \"fileSize\": " << database.fileSize << ",\n"
      << "  \"commandCount\": "
      << (database.commandCount ? std::to_string(*database.commandCount) : "null") << ",\n"
      << "  \"entryCount\": " << database.entries.size() << ",\n"
      << "  \"countMatchesEntries\": " << (countMatchesEntries(database) ? "true" : "false")
      << ",\n"
      << "  \"entries\": [";
  for (size_t i = 0; i < database.entries.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n");
    writeEntry(out, database, i, options);
  }
  out << (database.entries.empty() ? "],\n" : "\n  ],\n")
      << "  \"damage\": " << damageObject(database) << "\n"
      << "}\n";
}

}  // namespace dump
