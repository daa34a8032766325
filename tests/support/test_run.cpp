/*
 * Wraps a builder::BuildRun on a heap-backed host and ends it either through finish or in the
 * destructor, whichever comes first.
 */
#include "support/test_run.h"

#include <cstdlib>

#include "host/terminal_mode.h"

namespace testing_support {

host::Host heapHost(host::FileSystem* files, host::Console* console) {
  host::Host host;
  host.files = files;
  host.console = console;
  host.obtainMemory = [](size_t size) { return std::malloc(size); };
  host.releaseMemory = [](void* block) { std::free(block); };
  host.writeStandardOutput = [](const char*, size_t) {};
  return host;
}

TestRun::TestRun(host::FileSystem* files, host::Screen* screen, host::Keyboard* keyboard)
    : run_(std::make_unique<builder::BuildRun>(heapHost(files))) {
  run_->attachConsole({screen, keyboard});
  run_->reportStringsLeftTo(&stringsLeft_);
  host::clearBreakRequest();
}

TestRun::~TestRun() { finish(); }

int TestRun::finish() {
  if (run_ != nullptr) {
    // The count is returned only after the run is destroyed. The pointer is null from then on, so
    // the destructor's own call does nothing more.
    run_.reset();
    host::clearBreakRequest();
  }
  return stringsLeft_;
}

}  // namespace testing_support
