/*
 * Turns the findings of a check into a report, as compiler-style lines, one JSON document or one
 * SARIF document, and hands it piece by piece to a writer function, so that findings need not be
 * gathered first. A finding opens the document if need be, is formatted for the chosen form and
 * goes through one write method, which falls silent after the first failure. The two document
 * forms are valid JSON only after the end or the stop of the check has closed their brackets.
 * Flags for begun, first finding and ended keep head, separators and tail in step.
 */
#include "builder/check_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/message_text.h"
#include "builder/check_source.h"
#include "builder/warnings.h"
#include "host/system_failure.h"
#include "textio/run.h"

namespace builder {

using base::jsonString;

namespace {

// The colours of a compiler's diagnostics, as its default GCC_COLORS sets
// them; each piece is followed by the reset and an erase to the line's end.
constexpr std::string_view locusColour = "\033[01m\033[K";
constexpr std::string_view errorColour = "\033[01;31m\033[K";
constexpr std::string_view warningColour = "\033[01;35m\033[K";
constexpr std::string_view noteColour = "\033[01;36m\033[K";
constexpr std::string_view caretColour = "\033[01;32m\033[K";
constexpr std::string_view reset = "\033[m\033[K";

constexpr int jsonFormatVersion = 1;
// The id that joins an error result to its rule: both the rule table and the results use it, since
// errors have no entry among the warning kinds.
constexpr std::string_view errorRule = "build-error";

std::string coloured(std::string_view colour, std::string_view text) {
  return std::string(colour) + std::string(text) + std::string(reset);
}

// Writes null rather than 0, so that a reader can tell a value that does not apply from a real
// number.
std::string jsonNumberOrNull(int value, bool present) {
  return present ? std::to_string(value) : "null";
}

// The keys stay the same for each finding, with null where there is no value, except otherPath,
// which is left out when empty. A finding without a line gets null for both line and column, and a
// warning gets null for its code.
std::string jsonFinding(const Diagnostic& d) {
  const bool placed = d.position.line > 0;
  std::string json = "{\"path\": " + (d.path.empty() ? "null" : jsonString(shownPath(d.path)));
  if (!d.otherPath.empty()) json += ", \"otherPath\": " + jsonString(shownPath(d.otherPath));
  json += ", \"line\": " + jsonNumberOrNull(d.position.line, placed) +
          ", \"column\": " + jsonNumberOrNull(d.position.column, placed) + ", \"severity\": \"" +
          (d.error ? "error" : "warning") + "\"" +
          ", \"name\": " + (d.name.empty() ? "null" : jsonString(d.name)) +
          ", \"code\": " + jsonNumberOrNull(d.code, d.error) +
          ", \"message\": " + jsonString(d.text) +
          ", \"stopsBuild\": " + (d.stopsBuild ? "true" : "false") + ", \"suggestion\": ";
  // The edit's half-open byte range becomes offset and length: begin 10 and end 14 give offset 10,
  // length 4. An insertion, where begin equals end, has length 0.
  if (d.fix) {
    json += "{\"offset\": " + std::to_string(d.fix->begin) +
            ", \"length\": " + std::to_string(d.fix->end - d.fix->begin) +
            ", \"text\": " + jsonString(d.fix->text) + "}";
  } else {
    json += "null";
  }
  return json + "}";
}

// Builds the rule table of the SARIF head. Its order is a contract with ruleIndex: the warning
// kinds as warningKinds() lists them, then the one rule for errors.
std::string sarifRules() {
  std::string rules = "[";
  for (const WarningKind& kind : warningKinds()) {
    // Each entry can end in a comma because the error rule always follows the loop, even when
    // there are no kinds.
    rules += "{\"id\": " + jsonString(kind.name) +
             ", \"shortDescription\": {\"text\": " + jsonString(kind.meaning) +
             "}, \"help\": {\"text\": " + jsonString(kind.help) +
             "}, \"defaultConfiguration\": {\"level\": \"warning\"}}, ";
  }
  rules += "{\"id\": \"" + std::string(errorRule) +
           "\", \"shortDescription\": {\"text\": \"a failure that stops the build\"}, "
           "\"help\": {\"text\": \"The build stops at this failure with its code and writes "
           "no complete database. Mend the text the message names.\"}, "
           "\"defaultConfiguration\": {\"level\": \"error\"}}]";
  return rules;
}

// The position of a finding's rule in the array sarifRules writes. With three warning kinds, the
// warnings have 0 to 2 and an error has 3, the place behind the last kind.
size_t ruleIndex(const Diagnostic& d) {
  const auto kinds = warningKinds();
  if (d.error) return kinds.size();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].name == d.name) return i;
  }
  return kinds.size();
}

std::string sarifResult(const Diagnostic& d) {
  std::string json = "{\"ruleId\": " + jsonString(d.error ? errorRule : d.name) +
                     ", \"ruleIndex\": " + std::to_string(ruleIndex(d)) + ", \"level\": \"" +
                     (d.error ? "error" : "warning") +
                     "\", \"message\": {\"text\": " + jsonString(d.text) + "}";
  // Location and fixes both need a file to name, so a finding without a path carries neither, only
  // its message.
  if (!d.path.empty()) {
    const std::string artifact = "{\"uri\": " + jsonString(uriOfPath(callerPath(d.path))) + "}";
    json += ", \"locations\": [{\"physicalLocation\": {\"artifactLocation\": " + artifact;
    // Without a line the region is left out, and the location then names the file as a whole.
    if (d.position.line > 0) {
      json += ", \"region\": {\"startLine\": " + std::to_string(d.position.line) +
              ", \"startColumn\": " + std::to_string(d.position.column) + "}";
    }
    json += "}}]";
    if (d.fix) {
      // The replacement is given in bytes, unlike the region above, which counts lines and
      // columns; the offsets come from the edit unchanged.
      json += ", \"fixes\": [{\"description\": {\"text\": " +
              jsonString("write " + quoted(d.fix->text) + " there") +
              "}, \"artifactChanges\": [{\"artifactLocation\": " + artifact +
              ", \"replacements\": [{\"deletedRegion\": {\"byteOffset\": " +
              std::to_string(d.fix->begin) +
              ", \"byteLength\": " + std::to_string(d.fix->end - d.fix->begin) +
              "}, \"insertedContent\": {\"text\": " + jsonString(d.fix->text) + "}}]}]}]";
    }
  }
  json += ", \"properties\": {\"stopsBuild\": " + std::string(d.stopsBuild ? "true" : "false");
  if (d.error) json += ", \"code\": " + std::to_string(d.code);
  return json + "}}";
}

// The bytes of a source line as an editor shows it, without its line end,
// at most `limit` of them; a line of the byte order mark begins behind it.
// A line whose start cannot be read back (a refused read of the spilled
// line table) is not shown.
std::string lineBytes(const SourceText& source, int line, size_t limit) {
  const RawSource& raw = source.raw;
  if (line < 1 || static_cast<size_t>(line) > raw.lineStarts.size()) return {};
  uint64_t start = 0, end = 0;
  try {
    start = raw.lineStarts[static_cast<size_t>(line) - 1];
    // A line runs up to the start of the next one, the last line up to the end of the file. The
    // range therefore still holds the line end, which is stripped after the read.
    end = static_cast<size_t>(line) < raw.lineStarts.size()
              ? raw.lineStarts[static_cast<size_t>(line)]
              : raw.size;
  } catch (const base::RunError&) {
    return {};
  }
  // The UTF-8 byte order mark is three bytes long; skipping it makes column 1 the first byte of
  // the text.
  if (line == 1 && raw.byteOrderMark) start = 3;
  if (end <= start) return {};
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(end - start, limit)), '\0');
  host::FileSystem& files = *textio::run().host.files;
  const host::IoResult opened = files.openRead(source.path, host::LinkPolicy::follow);
  // A source that cannot be opened again costs only the text of the line: the caller still prints
  // the line number with nothing behind it.
  if (opened.error != 0) return {};
  const auto file = static_cast<host::FileHandle>(opened.value);
  size_t have = 0;
  // A read may return fewer bytes than asked for, so it is repeated from where the last one
  // stopped. An error or the end of the file ends the loop and keeps what has arrived.
  while (have < bytes.size()) {
    const host::IoResult read = files.readAt(
        file, start + have, reinterpret_cast<uint8_t*>(bytes.data() + have), bytes.size() - have);
    if (read.error != 0 || read.value == 0) break;
    have += static_cast<size_t>(read.value);
  }
  files.close(file);
  // Cuts off the zero bytes that were allotted but not read, which would otherwise be shown as
  // control bytes.
  bytes.resize(have);
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes;
}

}  // namespace

// Percent-encodes a path byte by byte, keeping the unreserved characters and the slash between
// directories: "a b/c" becomes "a%20b/c". A byte above 0x7F is encoded by itself, so 0xE9 gives
// "%E9".
std::string uriOfPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    const auto byte = static_cast<uint8_t>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xF];
    }
  }
  return uri;
}

// Lays out one source line and, below it, the caret. `caretIndex` counts bytes while the caret is
// placed by columns shown, since an escaped control byte can take several columns.
std::string shownSourceLine(int lineNumber, std::string_view bytes, size_t caretIndex, int columns,
                            host::GlyphSet glyphs, bool colour) {
  char number[16];
  std::snprintf(number, sizeof number, "%5d | ", lineNumber);
  const std::string gutter = number;
  // The gutter is eight columns wide for line numbers up to 99999, so 80 columns leave 72 for the
  // text. A terminal narrower than the gutter still gets room for one.
  const size_t room =
      columns > static_cast<int>(gutter.size()) ? static_cast<size_t>(columns) - gutter.size() : 1;
  std::string shown;
  size_t width = 0;
  std::optional<size_t> caretAt;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    std::string glyph;
    if (byte < 0x20 || byte == 0x7F) {
      glyph = base::escapedForMessage(bytes.substr(i, 1));
    } else if (byte < 0x80) {
      glyph = std::string(1, static_cast<char>(byte));
    } else {
      glyph = std::string(host::glyphText(byte, glyphs));
    }
    // A high byte counts as one column even where its glyph is several bytes of UTF-8; an escape
    // counts each of its characters.
    const size_t glyphWidth = byte < 0x20 || byte == 0x7F ? glyph.size() : 1;
    // Stops before a glyph that would not fit whole, so an escape is not cut in half. A caret that
    // lies beyond this point is not shown.
    if (width + glyphWidth > room) break;
    if (i == caretIndex) caretAt = width;
    shown += glyph;
    width += glyphWidth;
  }
  // A finding at the line's end (a missing field, a line end) points just
  // behind its last byte.
  if (caretIndex == bytes.size() && width < room) caretAt = width;
  std::string text = gutter + shown + "\n";
  if (caretAt) {
    const std::string caret = colour ? coloured(caretColour, "^") : "^";
    text += "      | " + std::string(*caretAt, ' ') + caret + "\n";
  }
  return text;
}

CheckReport::CheckReport(const CheckOptions& options, Writer writeError)
    : options_(options), writeError_(writeError) {}

// After the first failure nothing more is sent, which keeps that first errno for sayLost. Without
// a writer the text is dropped, yet findings are still counted.
void CheckReport::write(std::string_view text) {
  if (writeError_ == nullptr || lostError_ != 0) return;
  lostError_ = writeError_(text.data(), text.size());
}

void CheckReport::sayLost() const {
  Diagnostic lost;
  lost.error = true;
  lost.code = host::systemFailureCode(lostError_);
  lost.text = std::string("the report cannot be written: ") + std::strerror(lostError_);
  const std::string message = diagnosticLine(lost) + "\n";
  // Goes to the writer directly, because write() drops everything once an error is recorded. The
  // outcome of this last attempt is ignored.
  if (writeError_ != nullptr) writeError_(message.data(), message.size());
}

// The head is made whole before it counts as written: memory that runs out
// while it is made leaves the document not begun.
void CheckReport::begin() {
  if (begun_) return;
  std::string head;
  if (options_.format == CheckFormat::json) {
    head = "{\"format\": \"cmdbuild-check\", \"version\": " + std::to_string(jsonFormatVersion) +
           ", \"findings\": [";
  } else if (options_.format == CheckFormat::sarif) {
    head =
        "{\"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\", \"version\": "
        "\"2.1.0\", \"runs\": [{\"tool\": {\"driver\": {\"name\": \"cmdbuild\", \"version\": "
        "\"" CMDBUILD_VERSION "\", \"rules\": " +
        sarifRules() + "}}, \"columnKind\": \"unicodeCodePoints\", \"results\": [";
  }
  // Set before the write, so that a head whose write fails is not sent a second time. The line
  // form has no head and just sets the flag.
  begun_ = true;
  if (!head.empty()) write(head);
}

std::string CheckReport::colouredLine(const Diagnostic& d, const std::string& line) const {
  // The line is the location, ": ", the severity up to its ':', the text
  // and the name in brackets; only its pieces are coloured.
  const std::string place = diagnosticLocation(d);
  // Skips the location and the ": " behind it. With a location of 9 characters the severity starts
  // at 11; "warning" then has its colon at 18, and the piece coloured is the 8 characters from 11.
  const size_t severityStart = place.empty() ? 0 : place.size() + 2;
  const size_t severityEnd = line.find(':', severityStart);
  // A line not built as expected is returned uncoloured rather than cut at the wrong places.
  if (line.compare(0, place.size(), place) != 0 || severityEnd == std::string::npos) return line;
  const std::string_view colour = d.error ? errorColour : warningColour;
  std::string shown = place.empty() ? "" : coloured(locusColour, place + ":") + " ";
  shown += coloured(colour, line.substr(severityStart, severityEnd + 1 - severityStart));
  std::string rest = line.substr(severityEnd + 1);
  const std::string bracket = " [" + d.name + "]";
  // The name is matched only at the very end of the line, so the same brackets inside the message
  // stay plain.
  if (!d.name.empty() && rest.size() >= bracket.size() &&
      rest.compare(rest.size() - bracket.size(), bracket.size(), bracket) == 0) {
    rest = rest.substr(0, rest.size() - bracket.size()) + " [" + coloured(colour, d.name) + "]";
  }
  return shown + rest;
}

std::string CheckReport::sourceLine(const Diagnostic& d, const SourceText& source) const {
  const int line = d.position.line;
  if (line < 1 || options_.columns < 1) return {};
  // Each byte takes at least one column, so reading as many bytes as there are columns is enough,
  // however long the line is.
  const std::string bytes = lineBytes(source, line, static_cast<size_t>(options_.columns));
  return shownSourceLine(line, bytes, static_cast<size_t>(d.position.column - 1), options_.columns,
                         options_.glyphs, options_.colour);
}

// Writes one finding at once and counts it. The separator goes in front of a finding, not behind
// it, because it is not known here whether another will follow. `source` may be null; the line
// form then leaves out the source line.
void CheckReport::finding(const Diagnostic& d, const SourceText* source) {
  begin();
  switch (options_.format) {
    case CheckFormat::gcc: {
      const std::string line = diagnosticLine(d);
      std::string text = (options_.colour ? colouredLine(d, line) : line) + "\n";
      if (options_.sourceLines && source != nullptr) text += sourceLine(d, *source);
      write(text);
      break;
    }
    case CheckFormat::json:
      write(std::string(first_ ? "\n  " : ",\n  ") + jsonFinding(d));
      break;
    case CheckFormat::sarif:
      write(std::string(first_ ? "\n  " : ",\n  ") + sarifResult(d));
      break;
  }
  first_ = false;
  ++(d.error ? errors_ : warnings_);
}

// Notes exist only in the line form; the documents leave them out, and they count neither as
// errors nor as warnings.
void CheckReport::note(const Diagnostic& d) {
  if (options_.format != CheckFormat::gcc) return;
  std::string line = noteLine(d);
  if (options_.colour) {
    const std::string place = diagnosticLocation(d);
    line = (place.empty() ? "" : coloured(locusColour, place + ":") + " ") +
           coloured(noteColour, "note:") + " " + d.text;
  }
  write(line + "\n");
}

// The summary takes the caller's totals, not the counts kept by finding(), which serve when the
// check is stopped.
void CheckReport::end(int errors, int warnings, int sources) {
  close(errors, warnings, sources, nullptr, 0);
}

// Reports a failure that ended the check early. In a document already closed nothing can be added
// without breaking its syntax, so there the call does nothing.
void CheckReport::stopped(const Diagnostic& failure, int sources, int status) {
  switch (options_.format) {
    case CheckFormat::gcc:
      finding(failure, nullptr);  // behind the summary too: a 7 is never silent
      break;
    case CheckFormat::json:
      if (ended_) return;
      // Listed before closing, so that the error total includes the failure itself.
      finding(failure, nullptr);
      close(errors_, warnings_, sources, &failure, status);
      break;
    case CheckFormat::sarif:
      if (ended_) return;
      // SARIF carries the failure as a notification of the invocation, not as a result, so
      // finding() is not called for it.
      close(errors_, warnings_, sources, &failure, status);
      break;
  }
}

// The summary, or the document's end; `failure` when one stopped the check.
void CheckReport::close(int errors, int warnings, int sources, const Diagnostic* failure,
                        int status) {
  const auto counted = [](int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
  };
  switch (options_.format) {
    case CheckFormat::gcc:
      // One error in three sources gives "1 error, 0 warnings in 3 sources"; a check that found
      // nothing prints no summary.
      if (errors + warnings > 0) {
        write(counted(errors, "error") + ", " + counted(warnings, "warning") + " in " +
              counted(sources, "source") + "\n");
      }
      break;
    case CheckFormat::json:
      // A check without findings has not written its head yet. The array then closes on the same
      // line, as "[]".
      begin();
      write(std::string(first_ ? "" : "\n") + "], \"errors\": " + std::to_string(errors) +
            ", \"warnings\": " + std::to_string(warnings) +
            ", \"sources\": " + std::to_string(sources) +
            ", \"complete\": " + (failure == nullptr ? "true" : "false") + "}\n");
      break;
    case CheckFormat::sarif: {
      begin();
      std::string invocation = "{\"executionSuccessful\": ";
      if (failure == nullptr) {
        invocation += "true}";
      } else {
        const std::string text =
            (failure->path.empty() ? "" : shownPath(failure->path) + ": ") + failure->text;
        // The exit code is the status passed to stopped(), while the properties hold the failure's
        // own code.
        invocation += "false, \"exitCode\": " + std::to_string(status) +
                      ", \"toolExecutionNotifications\": [{\"level\": \"error\", \"message\": "
                      "{\"text\": " +
                      jsonString(text) +
                      "}, \"properties\": {\"code\": " + std::to_string(failure->code) + "}}]}";
      }
      write(std::string(first_ ? "" : "\n") + "], \"invocations\": [" + invocation + "]}]}\n");
      break;
    }
  }
  ended_ = true;
}

}  // namespace builder
