// The driver: the start-up check, the five passes, the summary.
#pragma once

#include <string_view>

#include "base/byte_string.h"
#include "builder/check.h"
#include "host/host.h"

namespace builder {

// A number field of `width` positions: right-aligned in spaces, or "%" and
// all the digits when they do not fit.
base::ByteString numberField(int count, int width);
void printSummary();

// The start-up check's text, on standard output without a line end.
inline constexpr std::string_view programTooBig = "Program too big";

// The whole run on the host: the start-up check obtains the run's state in
// one request and opens the console ("Program too big" and
// exitProgramTooBig when memory for either cannot be had), then the build
// runs. The state is gone when it returns the exit status.
int runProgram(const host::Host& host);

// The build itself, in the active run with its console; returns the exit
// status.
int runBuild();

// The library checker on the host, with the same start-up check and no
// console; its file system is only read. Returns the exit status.
// With `fixes`, the check collects its fixes there and reports nothing.
int runCheckProgram(const host::Host& host, const CheckOptions& options, Diagnostic* stop = nullptr,
                    std::vector<SourceFixes>* fixes = nullptr);

}  // namespace builder
