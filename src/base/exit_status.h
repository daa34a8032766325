// The exit statuses of both programs. A run stopped by a failure ends with
// the failure's code instead (1 to 255).
#pragma once

#include <csignal>

namespace base {

enum ExitStatus : int {
  exitComplete = 0,
  exitDamaged = 1,       // cmddump: the database is damaged, missing or unreadable
  exitOutputFailed = 1,  // --help or --version could not write standard output
  exitUsage = 2,         // a wrong command line
  exitProgramTooBig = 7,
  exitInterrupted = 130,  // Esc
};

// Not an exit status: what a run ended by an honoured break request
// returns. The program then ends by SIGINT itself, after the run's clean-up,
// so that a calling shell sees the interrupt (and shows 130).
inline constexpr int endedByBreak = 0x100 | SIGINT;

}  // namespace base
