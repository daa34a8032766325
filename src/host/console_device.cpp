#include "host/console_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/retry_interrupted.h"
#include "host/terminal_mode.h"

namespace host {

namespace {

Colours wantedColours() { return noColourWanted() ? Colours::terminalOwn : Colours::greyOnBlack; }

int openTerminal() {
  if (!screenIsTheTerminal()) return -1;
  return retryInterrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
}

}  // namespace

// The terminal is the screen only for a person watching standard error on
// a terminal that takes escape sequences: what is redirected (2>log,
// 2>&1 | tee log) gets the rows.
bool noColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && *noColour != '\0';
}

bool screenIsTheTerminal() {
  if (!isatty(STDERR_FILENO)) return false;
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

ConsoleDevices LinuxConsole::open() {
  installRunSignals();
  const GlyphSet glyphs = localeGlyphSet();
  const int fd = openTerminal();
  if (fd < 0) {
    headless_.emplace(STDERR_FILENO, glyphs);
    return {&*headless_, nullptr};
  }
  screen_.emplace(fd, terminalSize(fd), glyphs, wantedColours());
  keyboard_.emplace(fd);
  // In the background the mode stays as it is and there is no keyboard.
  return {&*screen_, takeTerminal(fd) ? &*keyboard_ : nullptr};
}

}  // namespace host
