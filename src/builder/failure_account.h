// The line after a failed build: where in the library the failure lies, or
// which request the system refused and why. It follows the transcript and
// its final line end, on standard error; the transcript, the files left and
// the exit status stay exactly as they are.
#pragma once

#include <optional>
#include <string>

#include "base/run_error.h"
#include "builder/stage.h"
#include "textio/reader.h"

namespace builder {

// What the driver keeps of a failure before the end of the run closes the
// files: the failure, the pass, and the file being read with its position.
struct FailedBuild {
  base::RunError failure;
  Stage stage = Stage::other;
  std::optional<textio::ReadSite> reading;
};

// "LIB/T.TXT:12:5: error: ... [code 9]" with its line end. Reads the
// failing source once more, without writing anything, to find the position.
std::string failureAccount(const FailedBuild& failed);

// Writes the account on the host's standard error, when it has one.
void tellFailure(const FailedBuild& failed);

}  // namespace builder
