// How the library checker's findings reach the person or the tool that ran
// it: each finding as it is found, written to standard error in the form
// chosen, so that nothing but the finding at hand is held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "builder/check_options.h"
#include "builder/diagnostic.h"

namespace builder {

class SourceText;

class CheckReport {
 public:
  // `writeError` takes the report's bytes (standard error): 0, or the errno
  // of a refused write.
  using Writer = int (*)(const char* bytes, size_t count);
  CheckReport(const CheckOptions& options, Writer writeError);
  // A finding; `source`, when given, is the source it lies in, whose line a
  // terminal shows under it.
  void finding(const Diagnostic& diagnostic, const SourceText* source);
  // More about a finding shown before (the line form only: the other forms
  // carry it in the finding).
  void note(const Diagnostic& diagnostic);
  // The end of the check: the summary, or the end of the document.
  void end(int errors, int warnings, int sources);
  // A failure that ends the check before its end (memory that ran out, a
  // refused temporary file), with the status the check ends with: its line
  // in the line form; the JSON document takes it as its last finding and
  // the SARIF log as the notification of a failed run, and each is closed
  // then, so that the stream holds one whole document whatever ends the
  // check. Nothing once the document has ended.
  void stopped(const Diagnostic& failure, int sources, int status);

  // Once standard error refuses a write, nothing more of the report is
  // tried: the errno of that write, 0 while every byte was taken.
  int lostError() const { return lostError_; }
  // The line that says so, where standard error still takes one.
  void sayLost() const;

 private:
  void write(std::string_view text);
  void begin();
  void close(int errors, int warnings, int sources, const Diagnostic* failure, int status);
  std::string colouredLine(const Diagnostic& diagnostic, const std::string& line) const;
  std::string sourceLine(const Diagnostic& diagnostic, const SourceText& source) const;

  const CheckOptions& options_;
  Writer writeError_;
  bool begun_ = false;
  bool ended_ = false;
  bool first_ = true;  // no finding in the document yet
  int errors_ = 0;     // the findings reported, by severity
  int warnings_ = 0;
  int lostError_ = 0;
};

// The parts of the report that tests look at on their own.
// The line as a terminal shows it under a finding: the glyph of each byte,
// control bytes as \xHH, cut to `columns`; with a caret line under the byte
// `caretIndex` (from 0) where it is shown.
std::string shownSourceLine(int lineNumber, std::string_view bytes, size_t caretIndex, int columns,
                            host::GlyphSet glyphs, bool colour);
// A path as a URI reference: every byte but letters, digits, "-._~" and "/"
// percent-encoded.
std::string uriOfPath(std::string_view path);

}  // namespace builder
