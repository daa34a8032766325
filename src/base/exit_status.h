// The exit statuses of both programs. A run stopped by a failure ends with
// the failure's code instead (1 to 255).
#pragma once

namespace base {

enum ExitStatus : int {
  exitComplete = 0,
  exitDamaged = 1,  // cmddump --check: the database is damaged
  exitUsage = 2,    // a wrong command line
  exitProgramTooBig = 7,
  exitInterrupted = 130,  // Esc, or an honoured break request
};

}  // namespace base
