#include "textio/end_run.h"

#include <string>

#include "base/exit_status.h"
#include "host/terminal_mode.h"
#include "textio/console.h"
#include "textio/run.h"

namespace textio {

void honourBreak() {
  if (!host::breakRequested()) return;
  host::clearBreakRequest();
  if (host::Keyboard* keyboard = run().console.keyboard) keyboard->discardWaiting();
  endRun(base::exitInterrupted);
}

void reportFailure(const base::RunError& failure) {
  printLineEnd();
  std::string message = "Error " + std::to_string(failure.code);
  if (failure.failureLocation != 0) {
    message += " at pgm-ctr: " + std::to_string(failure.failureLocation);
  }
  printUnwrapped(message);
  endRun(failure.code);
}

void endRun(int status) {
  run().end();
  throw base::RunEnded{status};
}

}  // namespace textio
