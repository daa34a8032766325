// Failures and the end of a run.
//
// Every failing operation raises a RunError carrying its code and the
// failureLocation of the call site that asked for the operation. Nothing in
// the passes catches it: the driver turns it into the failure message and
// ends the run. Every way a run ends goes through endRun.
#pragma once

#include <csignal>
#include <cstdint>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace textio {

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

// Exit statuses of the process.
inline constexpr int exitComplete = 0;
inline constexpr int exitInterrupted = 130;  // Esc, or an honoured break request
inline constexpr int exitProgramTooBig = 7;

// What a person needs to act on a failure, where the raising site knows it;
// shown after the run, never in the failure message itself.
struct FailureDetail {
  std::string path;       // the file or directory the failing request named, as on disk
  std::string otherPath;  // the second source of a name clash
  int systemError = 0;    // errno of a refused system request, 0 when none was given
};

struct RunError {
  uint8_t code;
  uint32_t failureLocation;  // 0 when there is no call site
  FailureDetail detail{};
};

// Thrown by endRun; carries the exit status to the entry point.
struct RunEnded {
  int status;
};

// The stable nonzero number of a call site: derived from its file's place
// among the tool's source files, its line and its column, so it is the same
// in every run of a build.
uint32_t failureLocation(const Caller& caller);
uint32_t locationNumber(std::string_view fileName, uint32_t line, uint32_t column);

[[noreturn]] void raiseFailure(int code, const Caller& caller);
[[noreturn]] void raiseFailure(int code, const Caller& caller, FailureDetail detail);
// A system request refused with this errno: the code systemFailureCode
// gives, with the errno and the path it named.
[[noreturn]] void raiseRefusal(int error, std::string path, const Caller& caller);

// Runs the operation; when the memory it takes through the standard
// library cannot be had, raises 7 at the caller instead.
template <typename Operation>
decltype(auto) withMemory(const Caller& caller, Operation&& operation) {
  try {
    return std::forward<Operation>(operation)();
  } catch (const std::bad_alloc&) {
    raiseFailure(7, caller);
  }
}

// The failure code of a refused system request, by errno.
int systemFailureCode(int error);

// Set by SIGINT at any moment; tested and cleared at the check points.
extern volatile std::sig_atomic_t breakRequest;

// A check point: when a break request is pending, clears it, discards the
// waiting keys and ends the run with exitInterrupted. Otherwise nothing.
void honourBreak();

// Shows the failure message, then ends the run with the failure's code.
[[noreturn]] void reportFailure(const RunError& failure);

// Closes every open file, leaves the screen and the terminal as they should
// be left, and ends the run with the given status (throws RunEnded).
[[noreturn]] void endRun(int status);

}  // namespace textio
