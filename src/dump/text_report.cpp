/*
 * Writes a database as indented text: first a head with the count and sizes, then one block per
 * entry in stored order. Each block goes straight to the stream, while its lists are first built
 * as strings by small helpers. Whether the count at the head matches the entries decides both the
 * note in the head and whether needed commands get names.
 */
#include "dump/report.h"

namespace dump {

namespace {

std::string quoted(std::string_view bytes) {
  std::string text(1, '"');
  text += glyphText(bytes);
  text += '"';
  return text;
}

std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void writeHead(std::ostream& out, const Database& database) {
  out << "Count at the head: ";
  if (database.commandCount) {
    out << *database.commandCount << "\n";
  } else {
    out << "missing\n";
  }
  out << "Entries: " << plural(database.entries.size(), "entry", "entries") << " in "
      << plural(database.fileSize, "byte", "bytes");
  // A missing count is already reported above, so the note is kept for a count that is there but
  // differs.
  if (database.commandCount && !countMatchesEntries(database)) {
    out << "; they differ from the count, so needed commands are shown by number only";
  }
  out << "\n";
}

std::string parameterList(const DatabaseEntry& entry) {
  if (entry.paramTypes.empty()) return "none";
  std::string text;
  for (const int16_t code : entry.paramTypes) {
    if (!text.empty()) text += ", ";
    text += typeName(code);
  }
  return text;
}

// The checks run in this order: 0 is answered without a lookup, and a number is looked up only
// when the count matches the entries, since otherwise it could name the wrong one.
std::string neededCommand(const Database& database, int16_t number) {
  std::string text = std::to_string(number);
  if (number == 0) return text + " (unknown name)";
  if (!countMatchesEntries(database)) return text;
  const DatabaseEntry* needed = entryOfCommand(database, number);
  return text + " " + (needed ? quoted(needed->name) : "(no such command)");
}

std::string needsList(const Database& database, const DatabaseEntry& entry) {
  if (entry.needs.empty()) return "none";
  std::string text;
  for (const int16_t number : entry.needs) {
    if (!text.empty()) text += ", ";
    text += neededCommand(database, number);
  }
  return text;
}

void writeAsmText(std::ostream& out, const DatabaseEntry& entry) {
  bool lastLineEnded = true;
  for (const std::string_view line : splitLines(entry.asmText, lastLineEnded)) {
    out << "    " << glyphText(line) << "\n";
  }
  // Set by splitLines before the first line is written. An empty text counts as ended, so it
  // prints neither lines nor this note.
  if (!lastLineEnded) out << "  (no CR LF after the last line)\n";
}

void writeEntry(std::ostream& out, const Database& database, size_t index,
                const ReportOptions& options) {
  const DatabaseEntry& entry = database.entries[index];
  // Entries are numbered from 1 here, so index 0 shows as "Entry 1".
  out << "\nEntry " << index + 1 << " at offset " << entry.offset << ": " << quoted(entry.name)
      << "\n";
  if (entry.zeroWord != 0) out << "  Zero word: " << entry.zeroWord << "\n";
  out << "  Parameters: " << parameterList(entry) << "\n";
  out << "  Needs: " << needsList(database, entry) << "\n";
  // The length is shown even when the options leave the text itself out.
  out << "  Assembly text: " << plural(entry.asmLength, "byte", "bytes") << "\n";
  if (options.withAsmText) writeAsmText(out, entry);
}

}  // namespace

void writeTextReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  writeHead(out, database);
  for (size_t i = 0; i < database.entries.size(); ++i) writeEntry(out, database, i, options);
}

}  // namespace dump
