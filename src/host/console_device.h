// The real console of a run on Linux: the controlling terminal when there is
// one, the headless screen on standard error otherwise.
#pragma once

#include <optional>

#include "host/terminal.h"
#include "host/tty_keyboard.h"
#include "host/tty_screen.h"

namespace host {

class LinuxConsole final : public Console {
 public:
  // Opens /dev/tty as screen and keyboard (setting the run's terminal mode
  // when the process is in the foreground), or the headless screen without a
  // keyboard. Installs the signal handling of the run: SIGINT as the break
  // key, SIGPIPE and SIGXFSZ ignored, the mode restored on SIGTERM, SIGHUP,
  // SIGQUIT and SIGTSTP.
  ConsoleDevices open() override;

 private:
  std::optional<HeadlessScreen> headless_;
  std::optional<TtyScreen> screen_;
  std::optional<TtyKeyboard> keyboard_;
};

}  // namespace host
