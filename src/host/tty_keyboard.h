// The keyboard of the controlling terminal: the bytes it delivers in the
// run's mode, read with poll(2) so that no call waits longer than asked.
#pragma once

#include <optional>

#include "host/terminal.h"

namespace host {

// Has bytes only while the run's terminal mode is in force: not while the
// process is stopped or continues in the background, where a read would
// stop it or fail.
class TtyKeyboard final : public Keyboard {
 public:
  explicit TtyKeyboard(int fd) : fd_(fd) {}
  bool byteWaiting() override;
  bool takeByte(uint8_t& byte, int waitMilliseconds) override;
  void putBack(uint8_t byte) override { putBack_ = byte; }
  // Flushes the terminal's input queue.
  void discardWaiting() override;

 private:
  bool readable(int waitMilliseconds);
  int fd_;
  std::optional<uint8_t> putBack_;  // read from the terminal, not yet decoded
};

}  // namespace host
