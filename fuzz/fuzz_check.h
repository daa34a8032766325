// What the fuzz targets share: a check that holds in every build type, and
// the run's host over an in-memory file system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "support/memory_file_system.h"

// A broken invariant is a finding: say which and abort, so that the fuzzer
// keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzzing {

// Installs a host whose files are `files` and whose memory is the heap, with
// no screen and no keyboard; the previous host comes back on destruction.
class InMemoryHost {
 public:
  explicit InMemoryHost(testing_support::MemoryFileSystem& files) : saved_(host::current()) {
    host::Host run;
    run.files = &files;
    run.obtainMemory = [](size_t size) { return std::malloc(size); };
    run.releaseMemory = [](void* block) { std::free(block); };
    run.writeStandardOutput = [](const char*, size_t) { std::abort(); };
    host::install(run);
  }
  ~InMemoryHost() { host::install(saved_); }
  InMemoryHost(const InMemoryHost&) = delete;
  InMemoryHost& operator=(const InMemoryHost&) = delete;

 private:
  host::Host saved_;
};

}  // namespace fuzzing
