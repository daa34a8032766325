// Failures: the call site of an operation, the failure it raises, and the
// end of a run as the entry point sees it.
//
// Every failing operation raises a RunError carrying its code and the
// failureLocation of the call site that asked for the operation. Nothing in
// the passes catches it: the driver turns it into the failure message and
// ends the run.
#pragma once

#include <cstdint>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure_code.h"

namespace base {

// The call site of an operation that can fail. Public operations take it as
// a defaulted last argument so that each call site gets its own number.
#if defined(__cpp_lib_source_location)
using Caller = std::source_location;
#else
// clang before 15 cannot build the library's std::source_location; its
// builtins name the same call site.
class Caller {
 public:
  static constexpr Caller current(const char* file = __builtin_FILE(),
                                  uint_least32_t line = __builtin_LINE(),
                                  uint_least32_t column = __builtin_COLUMN()) noexcept {
    Caller caller;
    caller.file_ = file;
    caller.line_ = line;
    caller.column_ = column;
    return caller;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};
#endif

// What a person needs to act on a failure, where the raising site knows it;
// shown after the run, never in the failure message itself.
struct FailureDetail {
  std::string path;       // the file or directory the failing request named, as on disk
  std::string otherPath;  // the second source of a name clash
  // errno of a refused system request (or the host's own refusal that no
  // errno names), 0 when none was given
  int systemError = 0;
};

struct RunError {
  FailureCode code;
  uint32_t failureLocation;  // 0 when there is no call site
  FailureDetail detail{};
};

// Thrown by the end of a run; carries the exit status to the entry point.
struct RunEnded {
  int status;
};

// The stable nonzero number of a call site: derived from its file's place
// among the tool's source files, its line and its column, so it is the same
// in every run of a build.
uint32_t failureLocation(const Caller& caller);
uint32_t locationNumber(std::string_view fileName, uint32_t line, uint32_t column);

[[noreturn]] void raiseFailure(FailureCode code, const Caller& caller);
[[noreturn]] void raiseFailure(FailureCode code, const Caller& caller, FailureDetail detail);

// Runs the operation; when the memory it takes through the standard
// library cannot be had, raises 7 at the caller instead.
template <typename Operation>
decltype(auto) withMemory(const Caller& caller, Operation&& operation) {
  try {
    return std::forward<Operation>(operation)();
  } catch (const std::bad_alloc&) {
    raiseFailure(codeNoMemory, caller);
  }
}

}  // namespace base
