// The driver: the start-up check, the five passes, the summary.
#pragma once

#include "base/byte_string.h"
#include "host/host.h"

namespace builder {

// A number field of `width` positions: right-aligned in spaces, or "%" and
// all the digits when they do not fit.
base::ByteString numberField(int count, int width);
void printSummary();

// The whole run on the host: the start-up check obtains the run's state in
// one request ("Program too big" and exitProgramTooBig when it cannot be
// had, before the console is opened), then the console is opened and the
// build runs. The state is gone when it returns the exit status.
int runProgram(const host::Host& host);

// The build itself, in the active run with its console; returns the exit
// status.
int runBuild();

}  // namespace builder
