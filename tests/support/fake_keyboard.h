// A host::Keyboard for tests: the bytes given are all waiting at once, as
// the bytes of one key arrive from a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "host/terminal.h"

namespace testing_support {

class FakeKeyboard final : public host::Keyboard {
 public:
  void type(std::string_view bytes);
  bool byteWaiting() override { return !waiting_.empty(); }
  bool takeByte(uint8_t& byte, int waitMilliseconds) override;
  void putBack(uint8_t byte) override { waiting_.push_front(byte); }
  void discardWaiting() override;

  size_t waitingCount() const { return waiting_.size(); }
  int discardCount() const { return discardCount_; }
  // The longest wait any takeByte asked for.
  int longestWait() const { return longestWait_; }

 private:
  std::deque<uint8_t> waiting_;
  int discardCount_ = 0;
  int longestWait_ = 0;
};

}  // namespace testing_support
