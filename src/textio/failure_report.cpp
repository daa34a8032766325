/*
 * Prints a failure on a fresh row and ends the run with its code; printUnwrapped makes no break
 * check that could change that status.
 */
#include "textio/failure_report.h"

#include <string>

#include "textio/console.h"
#include "textio/end_run.h"

namespace textio {

void reportFailure(const base::RunError& failure) {
  printLineEnd();
  std::string message = "Error " + std::to_string(failure.code);
  if (failure.failureLocation != 0) {
    message += " at pgm-ctr: " + std::to_string(failure.failureLocation);
  }
  printUnwrapped(message);
  endRun(failure.code);
}

}  // namespace textio
