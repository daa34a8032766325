/*
 * Hands out one byte at a time, a put-back byte before anything from the terminal. The descriptor
 * is polled, read or flushed only while the run's mode is set, and read only after poll reports
 * input.
 */
#include "host/tty_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host/terminal_mode.h"

namespace host {

bool TtyKeyboard::readable(int waitMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so repeated signals cannot stretch the wait: 100 ms interrupted after 30 goes on
  // for about 70.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  int wait = waitMilliseconds;
  for (;;) {
    pollfd request{fd_, POLLIN, 0};
    const int ready = poll(&request, 1, wait);
    if (ready > 0) return (request.revents & POLLIN) != 0;
    if (ready == 0 || errno != EINTR) return false;
    // A signal (the break key, SIGCONT) cut the wait short: wait the rest.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    wait = left > 0 ? static_cast<int>(left) : 0;
  }
}

bool TtyKeyboard::byteWaiting() { return putBack_ || (terminalModeSet() && readable(0)); }

bool TtyKeyboard::takeByte(uint8_t& byte, int waitMilliseconds) {
  if (putBack_) {
    byte = *putBack_;
    putBack_.reset();
    return true;
  }
  if (!terminalModeSet() || !readable(waitMilliseconds)) return false;
  ssize_t count;
  do {
    count = ::read(fd_, &byte, 1);
  } while (count < 0 && errno == EINTR);
  // With VMIN 0 an empty queue gives 0, which counts as no byte, like an error.
  return count == 1;
}

void TtyKeyboard::discardWaiting() {
  putBack_.reset();
  if (terminalModeSet()) tcflush(fd_, TCIFLUSH);
}

}  // namespace host
