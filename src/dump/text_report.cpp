/*
 * Prints a database as readable text: head() gives the stored count beside the number of entries
 * found, and entry() describes one entry with its parameters, needs and, on request, assembly
 * text. Both append to the one buffer behind out_, which entry() offers for flushing once its
 * entry is complete. A need is a command number, resolved to a name through the outline only while
 * the stored count agrees with the entries.
 */
#include "base/cp437.h"
#include "dump/glyph_runs.h"
#include "dump/report.h"

namespace dump {

namespace {

void appendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  appendGlyphs(out, bytes);
  out += '"';
}

std::string plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The lines of a text, each indented and ended by LF where the text has
// CR LF; printable ASCII is copied in runs.
void appendAsmText(std::string& out, std::string_view text) {
  if (text.empty()) return;
  const char* at = text.data();
  const char* const end = at + text.size();
  out += "    ";
  while (at < end) {
    const char* const run = at;
    at = endOfPlainRun<false>(at, end);
    out.append(run, static_cast<size_t>(at - run));
    if (at == end) break;
    // A CR without its LF falls to the other branch, which takes one byte and so keeps the loop
    // moving when the plain run is empty.
    if (*at == '\r' && end - at >= 2 && at[1] == '\n') {
      at += 2;
      // The indent is written only when more text follows: "A\r\nB\r\n" gives "    A\n    B\n",
      // with 5 counting the LF and four spaces.
      out.append(at < end ? "\n    " : "\n", at < end ? 5 : 1);
    } else {
      out += base::cp437Utf8(static_cast<uint8_t>(*at++));
    }
  }
  // The note's leading LF closes the unfinished last line.
  if (!text.ends_with("\r\n")) out += "\n  (no CR LF after the last line)\n";
}

}  // namespace

TextReport::TextReport(std::ostream& out, const Outline& outline, const ReportOptions& options)
    : out_(out), outline_(outline), options_(options) {}

void TextReport::head() {
  std::string& out = out_.text();
  out += "Count at the head: ";
  out += outline_.commandCount ? std::to_string(*outline_.commandCount) : "missing";
  out += "\nEntries: " + plural(outline_.entryCount, "entry", "entries") + " in " +
         plural(outline_.fileSize, "byte", "bytes");
  if (outline_.commandCount && !outline_.countMatchesEntries()) {
    out += "; they differ from the count, so needed commands are shown by number only";
  }
  out += "\n";
}

std::string TextReport::neededCommand(int16_t number) const {
  std::string text = std::to_string(number);
  // Zero is answered before any lookup, whether or not the counts match.
  if (number == 0) return text + " (unknown name)";
  if (!outline_.countMatchesEntries()) return text;
  const size_t needed = outline_.entryOfCommand(number);
  if (needed == 0) return text + " (no such command)";
  text += ' ';
  // entryOfCommand counts from 1 and keeps 0 for none, so entry 1 is names[0].
  appendQuoted(text, outline_.names[needed - 1]);
  return text;
}

void TextReport::entry(const EntryView& entry) {
  std::string& out = out_.text();
  out += "\nEntry " + std::to_string(entry.number) + " at offset " + std::to_string(entry.offset) +
         ": ";
  appendQuoted(out, entry.name);
  out += "\n";
  if (entry.zeroWord != 0) out += "  Zero word: " + std::to_string(entry.zeroWord) + "\n";
  out += "  Parameters: ";
  if (entry.paramCount == 0) out += "none";
  for (size_t i = 0; i < entry.paramCount; ++i) {
    if (i > 0) out += ", ";
    out += typeName(entry.paramTypes[i]);
  }
  out += "\n  Needs: ";
  if (entry.needCount == 0) out += "none";
  for (size_t i = 0; i < entry.needCount; ++i) {
    if (i > 0) out += ", ";
    out += neededCommand(entry.needs[i]);
  }
  out += "\n  Assembly text: " + plural(entry.asmLength, "byte", "bytes") + "\n";
  if (options_.withAsmText) appendAsmText(out, entry.asmText);
  out_.flushWhenFull();
}

}  // namespace dump
