// The driver: the start-up check, the five passes, the summary.
#pragma once

#include "host/console_device.h"
#include "textio/byte_string.h"

namespace builder {

// A number field of `width` positions: right-aligned in spaces, or "%" and
// all the digits when they do not fit.
textio::ByteString numberField(int count, int width);
void printSummary();

// The whole run on the installed host: the start-up check ("Program too
// big" and exitProgramTooBig when the tables cannot be had, before the
// console is opened), then the build. Returns the exit status.
int runProgram(host::ConsoleDevices (*openConsole)());

// The build itself, with the console installed; returns the exit status.
int runBuild();

// The library checker on the installed host, with the same start-up check
// and no console; returns its exit status.
int runCheckProgram(bool strict);

}  // namespace builder
