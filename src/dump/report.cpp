#include "dump/report.h"

#include "base/cp437.h"

namespace dump {

namespace {

// Bytes 32 to 126: their glyph is the ASCII character itself.
bool printableAscii(char byte) { return static_cast<uint8_t>(byte - 0x20) < 0x5F; }

}  // namespace

void appendGlyphs(std::string& out, std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    const char* const run = at;
    while (at < end && printableAscii(*at)) ++at;
    out.append(run, static_cast<size_t>(at - run));
    if (at < end) out += base::cp437Utf8(static_cast<uint8_t>(*at++));
  }
}

std::string glyphText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  appendGlyphs(text, bytes);
  return text;
}

void appendBase64(std::string& out, std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t whole = bytes.size() / 3 * 3;
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  for (size_t i = 0; i < whole; i += 3, to += 4) {
    const uint32_t group = (uint32_t{at[i]} << 16) | (uint32_t{at[i + 1]} << 8) | at[i + 2];
    to[0] = alphabet[group >> 18];
    to[1] = alphabet[(group >> 12) & 0x3F];
    to[2] = alphabet[(group >> 6) & 0x3F];
    to[3] = alphabet[group & 0x3F];
  }
  const size_t left = bytes.size() - whole;
  if (left == 0) return;
  const uint32_t group = (uint32_t{at[whole]} << 16) | (left == 2 ? uint32_t{at[whole + 1]} << 8 : 0);
  to[0] = alphabet[group >> 18];
  to[1] = alphabet[(group >> 12) & 0x3F];
  to[2] = left == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
  to[3] = '=';
}

std::string base64(std::string_view bytes) {
  std::string text;
  appendBase64(text, bytes);
  return text;
}

const char* typeName(int16_t code) { return code == 0 ? "INTEGER" : "other"; }

void GatheredOutput::flush() {
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

Outline outlineOf(const Database& database) {
  Outline outline;
  outline.fileSize = database.fileSize;
  outline.commandCount = database.commandCount;
  outline.damage = database.damage;
  for (size_t i = 0; i < database.entries.size(); ++i) {
    outline.addEntry(database.entries[i].view(i + 1), false);
  }
  return outline;
}

void writeTextReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  const Outline outline = outlineOf(database);
  TextReport report(out, outline, options);
  report.head();
  for (size_t i = 0; i < database.entries.size(); ++i) report.entry(database.entries[i].view(i + 1));
}

void writeJsonReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  const Outline outline = outlineOf(database);
  JsonReport report(out, outline, options);
  report.head();
  for (size_t i = 0; i < database.entries.size(); ++i) report.entry(database.entries[i].view(i + 1));
  report.end(database.damage);
}

}  // namespace dump
