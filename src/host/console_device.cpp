#include "host/console_device.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/terminal_mode.h"
#include "host/tty_keyboard.h"
#include "host/tty_screen.h"

namespace host {

ConsoleDevices openConsole() {
  installRunSignals();
  const GlyphSet glyphs = localeGlyphSet();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    static HeadlessScreen headless(STDERR_FILENO, glyphs);
    return {&headless, nullptr};
  }
  static TtyScreen screen(fd, terminalSize(fd), glyphs);
  static TtyKeyboard keyboard(fd);
  // In the background the mode stays as it is and there is no keyboard.
  return {&screen, takeTerminal(fd) ? &keyboard : nullptr};
}

}  // namespace host
