// Placeholder headless console until the terminal layer lands.
#include "host/console_device.h"

#include <unistd.h>

#include <csignal>
#include <string>

#include "textio/failure.h"

namespace host {

namespace {

class HeadlessScreen final : public Screen {
 public:
  int rows() const override { return 0; }
  int columns() const override { return 80; }
  void clear() override {}
  void put(uint8_t byte) override { row_.push_back(static_cast<char>(byte)); }
  void lineEnd() override { flush(); }
  void leave() override {
    if (!row_.empty()) flush();
  }

 private:
  void flush() {
    row_.push_back('\n');
    [[maybe_unused]] ssize_t n = ::write(2, row_.data(), row_.size());
    row_.clear();
  }
  std::string row_;
};

class NoKeyboard final : public Keyboard {
 public:
  bool byteWaiting() override { return false; }
  bool takeByte(uint8_t&, int) override { return false; }
  void discardWaiting() override {}
};

void onInterrupt(int) { textio::breakRequest = 1; }

}  // namespace

ConsoleDevices openConsole() {
  static HeadlessScreen screen;
  static NoKeyboard keyboard;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return {&screen, &keyboard};
}

}  // namespace host
