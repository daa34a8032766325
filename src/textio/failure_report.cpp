#include "textio/failure_report.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "textio/console.h"
#include "textio/end_run.h"

namespace textio {

namespace {

// Appends the decimal digits of the value at `at`; the end of them.
char* appendNumber(char* at, char* end, long value) { return std::to_chars(at, end, value).ptr; }

char* appendText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

// The message is made in a buffer of its own: a run that has run out of
// memory must still be able to say so and give the terminal back.
void reportFailure(const base::RunError& failure) {
  printLineEnd();
  char message[64];
  char* const end = message + sizeof message;
  char* at = appendText(message, "Error ");
  at = appendNumber(at, end, failure.code);
  if (failure.failureLocation != 0) {
    at = appendText(at, " at pgm-ctr: ");
    at = appendNumber(at, end, static_cast<long>(failure.failureLocation));
  }
  printUnwrapped(std::string_view(message, static_cast<size_t>(at - message)));
  endRun(failure.code);
}

}  // namespace textio
