// The library checker, `cmdbuild --check`: reads the library exactly as a
// build does, through the same reader and passes, but writes nothing and
// changes nothing (no cleaned copy, no COMMAND.DAT) and shows no transcript.
// Each finding goes to standard error, sorted by source and position, in
// the form chosen: lines as compilers write them (with the source line and
// colours at a terminal), one JSON document, or a SARIF log. A library with
// no finding gives no output at all in the line form.
#pragma once

#include "builder/check_options.h"
#include "builder/diagnostic.h"

namespace builder {

// Runs the check in the active run, whose file system keeps what the passes
// write in memory (host::ShadowFileSystem), and returns the exit status.
// `stop`, when given, receives the error a build of the library stops at
// (one without `error` when the library has none).
int runCheck(const CheckOptions& options, Diagnostic* stop = nullptr);

}  // namespace builder
