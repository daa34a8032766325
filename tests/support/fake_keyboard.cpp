/*
 * Serves bytes from one queue: takeByte answers at once from the front, or false when it is empty,
 * and only notes the wait asked for without sleeping.
 */
#include "support/fake_keyboard.h"

#include <algorithm>

namespace testing_support {

void FakeKeyboard::type(std::string_view bytes) {
  for (char c : bytes) waiting_.push_back(static_cast<uint8_t>(c));
}

bool FakeKeyboard::takeByte(uint8_t& byte, int waitMilliseconds) {
  longestWait_ = std::max(longestWait_, waitMilliseconds);
  if (waiting_.empty()) return false;
  byte = waiting_.front();
  waiting_.pop_front();
  return true;
}

void FakeKeyboard::discardWaiting() {
  waiting_.clear();
  ++discardCount_;
}

}  // namespace testing_support
