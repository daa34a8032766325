// The ways a run ends: a failure's message, an honoured break request, Esc,
// the summary. Every one goes through endRun.
#pragma once

#include "base/run_error.h"

namespace textio {

// A check point: when a break request is pending, clears it, discards the
// waiting keys and ends the run with exitInterrupted. Otherwise nothing.
void honourBreak();

// Shows the failure message, then ends the run with the failure's code.
[[noreturn]] void reportFailure(const base::RunError& failure);

// Closes every open file, leaves the screen and the terminal as they should
// be left, and ends the run with the given status (throws RunEnded).
[[noreturn]] void endRun(int status);

}  // namespace textio
