/*
 * Ends a run by closing it down first and only then throwing the status, so cleanup is complete
 * before the stack unwinds.
 */
#include "textio/end_run.h"

#include "base/exit_status.h"
#include "base/run_error.h"
#include "host/terminal_mode.h"
#include "textio/run.h"

namespace textio {

void honourBreak() {
  if (!host::breakRequested()) return;
  // Cleared before endRun, which throws and never comes back here.
  host::clearBreakRequest();
  if (host::Keyboard* keyboard = run().console.keyboard) keyboard->discardWaiting();
  endRun(base::endedByBreak);
}

void finishRun() { run().end(); }

void endRun(int status) {
  finishRun();
  throw base::RunEnded{status};
}

}  // namespace textio
