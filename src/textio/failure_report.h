// The failure message: how a failure ends the run.
#pragma once

#include "base/run_error.h"

namespace textio {

// Shows "Error N" and, with a call site, " at pgm-ctr: L" in column 1 of
// its own row, then ends the run with the failure's code.
[[noreturn]] void reportFailure(const base::RunError& failure);

}  // namespace textio
