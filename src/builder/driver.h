// The driver: the start-up check, the five passes, the summary.
#pragma once

#include <string_view>

#include "host/console_device.h"
#include "textio/byte_string.h"

namespace builder {

// A number field of `width` positions: right-aligned in spaces, or "%" and
// all the digits when they do not fit.
textio::ByteString numberField(int count, int width);
void printSummary();

// The start-up check's text, on standard output without a line end.
inline constexpr std::string_view programTooBig = "Program too big";

// The whole run on the installed host: the start-up check ("Program too
// big" and exitProgramTooBig when the tables, or the console's own memory,
// cannot be had), then the build. Returns the exit status.
int runProgram(host::ConsoleDevices (*openConsole)());

// The build itself, with the console installed; returns the exit status.
int runBuild();

// The library checker on the installed host, with the same start-up check
// and no console; returns its exit status.
int runCheckProgram(bool strict);

}  // namespace builder
