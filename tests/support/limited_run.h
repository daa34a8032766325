// Runs a program headless, as run_binary does, but with resource limits set
// in the child before it executes the program, and with no descriptor of the
// test process passed on: only standard input (/dev/null), output and error
// (pipes, so that a file size limit cannot cut them) are open.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace testing_support {

struct ResourceLimit {
  int resource;  // RLIMIT_FSIZE, RLIMIT_NOFILE, ...
  rlim_t soft;
};

ProcessResult runHeadlessWithLimits(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::filesystem::path& directory,
                                    const std::vector<ResourceLimit>& limits);

// Lowers a soft limit of the test process itself for the object's lifetime,
// so that every program started meanwhile inherits it; for runners that take
// no limits of their own. The test process must write no file meanwhile.
class ScopedResourceLimit {
 public:
  explicit ScopedResourceLimit(const ResourceLimit& limit);
  ~ScopedResourceLimit();
  ScopedResourceLimit(const ScopedResourceLimit&) = delete;
  ScopedResourceLimit& operator=(const ScopedResourceLimit&) = delete;

 private:
  int resource_;
  rlimit previous_{};
};

}  // namespace testing_support
