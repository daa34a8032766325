// Installs a host for the length of a test and puts the previous one back.
#pragma once

#include "host/host.h"
#include "textio/failure.h"

namespace testing_support {

class ScopedHost {
 public:
  // The current host with the given screen and keyboard in its place.
  ScopedHost(host::Screen* screen, host::Keyboard* keyboard) : previous_(host::current()) {
    host::Host changed = previous_;
    changed.screen = screen;
    changed.keyboard = keyboard;
    host::install(changed);
    textio::breakRequest = 0;
  }
  ~ScopedHost() {
    host::install(previous_);
    textio::breakRequest = 0;
  }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  host::Host previous_;
};

}  // namespace testing_support
