// The real console of a run on Linux: the controlling terminal when standard
// error is a terminal and TERM is set and not "dumb", the headless screen on
// standard error otherwise.
#pragma once

#include <optional>

#include "host/terminal.h"
#include "host/tty_keyboard.h"
#include "host/tty_screen.h"

namespace host {

// Standard error is a terminal, and TERM is set, not empty and not "dumb":
// a person watches it on a terminal that takes escape sequences.
bool screenIsTheTerminal();

// NO_COLOR set and not empty: the person wants no colours set.
bool noColourWanted();

class LinuxConsole final : public Console {
 public:
  // Opens /dev/tty as screen and keyboard (setting the run's terminal mode
  // when the process is in the foreground), or the headless screen without a
  // keyboard when standard error is not a terminal, TERM is unset, empty or
  // "dumb", or /dev/tty cannot be opened. Installs the signal handling of the
  // run: SIGINT as the break key, SIGPIPE and SIGXFSZ ignored, the mode
  // restored on SIGTSTP and on every signal that ends the process.
  ConsoleDevices open() override;

 private:
  std::optional<HeadlessScreen> headless_;
  std::optional<TtyScreen> screen_;
  std::optional<TtyKeyboard> keyboard_;
};

}  // namespace host
