// What cmddump shows of a database: a text for a person or one JSON
// document. Names and texts are shown through the code page 437 glyphs in
// UTF-8, so no byte of the file reaches the output as a control byte.
//
// Both reports are written entry by entry as a walk finds them, after an
// outline of the whole file (report.h's Outline) has told the count of the
// entries and their names; the output is gathered and handed to the stream
// in large pieces.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "dump/database_reader.h"
#include "dump/outline.h"

namespace dump {

struct ReportOptions {
  bool withAsmText = true;
};

// The version of the JSON document's structure, at its top as
// "formatVersion"; it grows when a member changes its meaning or goes.
inline constexpr int jsonFormatVersion = 1;

// Every byte as its glyph; printable ASCII stands for itself.
void appendGlyphs(std::string& out, std::string_view bytes);
std::string glyphText(std::string_view bytes);

void appendBase64(std::string& out, std::string_view bytes);
std::string base64(std::string_view bytes);

// The type word shown for a parameter type code.
const char* typeName(int16_t code);

// Output gathered in memory and handed on in pieces of about 64 KiB.
class GatheredOutput {
 public:
  explicit GatheredOutput(std::ostream& out) : out_(out) {}
  ~GatheredOutput() { flush(); }
  std::string& text() { return text_; }
  void flushWhenFull() {
    if (text_.size() >= 65536) flush();
  }
  void flush();

 private:
  std::ostream& out_;
  std::string text_;
};

class TextReport {
 public:
  TextReport(std::ostream& out, const Outline& outline, const ReportOptions& options);
  void head();
  void entry(const EntryView& entry);

 private:
  std::string neededCommand(int16_t number) const;
  GatheredOutput out_;
  const Outline& outline_;
  ReportOptions options_;
};

class JsonReport {
 public:
  JsonReport(std::ostream& out, const Outline& outline, const ReportOptions& options);
  void head();
  void entry(const EntryView& entry);
  // The damage that stopped the walk, or none.
  void end(const std::optional<Damage>& damage);

 private:
  std::string neededCommand(int16_t number) const;
  GatheredOutput out_;
  const Outline& outline_;
  ReportOptions options_;
  size_t written_ = 0;
};

// The outline of a database read whole (the names, no needs).
Outline outlineOf(const Database& database);

void writeTextReport(std::ostream& out, const Database& database, const ReportOptions& options);
void writeJsonReport(std::ostream& out, const Database& database, const ReportOptions& options);

}  // namespace dump
