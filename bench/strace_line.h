// One line of strace's output, taken apart: the call's name, its arguments
// and its result. Made for the output of
//     strace -f -y -X raw -x -s SIZE
// (descriptors followed by <path>, numbers not decoded into names, strings
// with C escapes), which bench/run.sh and the replay check produce.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct TraceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TraceArg {
  std::string text;        // as printed, a string argument's quotes included
  std::string annotation;  // the <...> behind a descriptor, decoded
  bool quoted = false;
  std::string bytes;  // a quoted argument's bytes, decoded
  bool truncated = false;

  // The argument as a number: NULL is 0; TraceError when it is none.
  int64_t number() const;
};

struct TraceCall {
  std::string name;
  std::vector<TraceArg> args;
  int64_t result = 0;  // the value, or minus the errno when it failed; 0 for "= ?"
};

// What one line holds: a call, the end of the process, or nothing of use
// (a signal, a line of the summary table).
struct TraceLine {
  std::optional<TraceCall> call;
  std::optional<int> exitStatus;
};

// Throws TraceError for a line it cannot take apart, or one that shows more
// than one thread at work (an unfinished or resumed call).
TraceLine parseTraceLine(std::string_view line);

// The errno that strace names, as <cerrno> numbers it; TraceError if unknown.
int errnoNamed(std::string_view name);

}  // namespace bench
