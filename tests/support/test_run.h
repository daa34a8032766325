// The one way a test sets up a run: the state a build runs in, over any file
// system, screen and keyboard, and the memory of the heap. The run is the
// active one for the object's lifetime; a run that was active before comes
// back after it. No break request is pending at its start or after its end.
#pragma once

#include <memory>

#include "builder/build_run.h"
#include "host/file_system.h"
#include "host/host.h"
#include "host/terminal.h"

namespace testing_support {

// A host whose memory is the heap and whose standard output goes nowhere.
host::Host heapHost(host::FileSystem* files = nullptr, host::Console* console = nullptr);

class TestRun {
 public:
  explicit TestRun(host::FileSystem* files = nullptr, host::Screen* screen = nullptr,
                   host::Keyboard* keyboard = nullptr);
  ~TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  builder::BuildRun& state() { return *run_; }

  // Ends the run now: its state is destroyed (every file closed). The number
  // of strings made in the run that outlived it; 0 when nothing of it
  // remains. Later calls return the same number.
  int finish();

 private:
  std::unique_ptr<builder::BuildRun> run_;
  int stringsLeft_ = 0;
};

}  // namespace testing_support
