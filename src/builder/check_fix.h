// `cmdbuild --diff` and `cmdbuild --fix`: the mechanical fixes the checker
// is sure of, shown as a unified diff or written into the sources.
//
// A fix is a source byte range and the text to write there (a finding's
// SourceEdit), or, for a source whose lines end otherwise, every line end
// of its text written as CR LF. The sources are read a block at a time; the
// diff holds one hunk at a time, the fix one block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/check.h"
#include "builder/check_options.h"
#include "host/host.h"

namespace builder {

enum class FixMode { diff, fix };

// The whole of --diff or --fix on the host: the check, then the diff on the
// host's output (status 0 when there is nothing to fix, 1 when fixes were
// shown), or the fixes written under the directory's lock, one line each on
// standard error, and the check of the result, whose status it returns (1
// when a fix was refused).
int runFixProgram(const host::Host& host, const CheckOptions& options, FixMode mode);

// The bytes of a source with its fixes applied, fed in order a piece at a
// time from the start of the file.
class FixedText {
 public:
  explicit FixedText(const SourceFixes& fixes);
  // The old bytes from the offset reached on; the new ones are appended.
  void take(const uint8_t* bytes, size_t count, std::string& out);
  // At the end of the file: what is still owed (a CR held back, an
  // insertion at the end).
  void finish(std::string& out);
  // The old bytes an edit replaced, as they were met (up to 64 of them).
  const std::string& replaced(size_t edit) const { return replaced_[edit]; }
  // The edits applied, in the order of the source: overlapping ones after
  // the first are left out.
  const std::vector<const FixEdit*>& applied() const { return applied_; }

 private:
  void lineEnd(std::string& out);
  void flushReturn(std::string& out);
  const SourceFixes& fixes_;
  std::vector<const FixEdit*> applied_;
  std::vector<std::string> replaced_;
  size_t next_ = 0;          // the next edit of applied_
  uint64_t offset_ = 0;      // of the next old byte
  uint64_t skipUntil_ = 0;   // old bytes before this are replaced
  bool returnHeld_ = false;  // a CR whose follower is not known yet
};

// Writes the unified diff of one source's fixes, a hunk at a time (its
// lines, three of context around each change, hunks that close joined),
// without the "---" and "+++" lines. `atTerminal`: each byte as its glyph
// and control bytes (the line ends too) escaped, else the raw bytes, so
// that patch takes it. The errno of a refused open or read, 0 otherwise.
int writeSourceDiff(host::FileSystem& files, const SourceFixes& fixes, bool atTerminal,
                    host::GlyphSet glyphs, const std::function<void(std::string_view)>& write);

}  // namespace builder
