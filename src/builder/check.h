// The library checker, `cmdbuild --check`: reads the library exactly as a
// build does, through the same reader and passes, but writes nothing and
// changes nothing (no cleaned copy, no COMMAND.DAT) and shows no transcript.
// Each finding goes to standard error, sorted by source and position, in
// the form chosen: lines as compilers write them (with the source line and
// colours at a terminal), one JSON document, or a SARIF log. A library with
// no finding gives no output at all in the line form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/check_options.h"
#include "builder/diagnostic.h"

namespace host {
class ShadowFileSystem;
}

namespace builder {

// The mechanical fix of a finding, as --diff and --fix (check_fix.h) take it.
struct FixEdit {
  SourceEdit edit;
  Diagnostic finding;  // where it is and what it is, for the line that says it was made
};

// What the check found to fix in one source.
struct SourceFixes {
  std::string path;  // the host path
  bool errors = false;
  // Every LF alone and CR alone before `textEnd` (the Ctrl-Z, or the end)
  // becomes CR LF.
  bool lineEnds = false;
  Diagnostic lineEndsFinding;
  uint64_t textEnd = 0;
  std::vector<FixEdit> edits;

  bool any() const { return lineEnds || !edits.empty(); }
};

using LibraryFixes = std::vector<SourceFixes>;

class CheckReport;

// Runs the check in the active run, whose file system keeps what the passes
// write in memory (host::ShadowFileSystem), and returns the exit status.
// The findings go to `report`, which outlives the check's tables, so that
// a failure that ends the check can still end the report. `stop`, when
// given, receives the error a build of the library stops at (one without
// `error` when the library has none). With `fixes` nothing is reported:
// the fixes of the findings shown and which sources hold errors are
// collected there instead.
int runCheck(host::ShadowFileSystem& shadow, const CheckOptions& options, CheckReport& report,
             Diagnostic* stop = nullptr, std::vector<SourceFixes>* fixes = nullptr);

}  // namespace builder
