#include "host/console_device.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/terminal_mode.h"

namespace host {

ConsoleDevices LinuxConsole::open() {
  installRunSignals();
  const GlyphSet glyphs = localeGlyphSet();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    headless_.emplace(STDERR_FILENO, glyphs);
    return {&*headless_, nullptr};
  }
  screen_.emplace(fd, terminalSize(fd), glyphs);
  keyboard_.emplace(fd);
  // In the background the mode stays as it is and there is no keyboard.
  return {&*screen_, takeTerminal(fd) ? &*keyboard_ : nullptr};
}

}  // namespace host
