/*
 * Searches PATH for an executable strace, then tests by a trial run whether it can trace here; an
 * empty string means "not found" from the search but "no objection" from the trial.
 */
#include "support/strace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace testing_support {

std::string straceProgram() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(directory) / "strace";
    // An empty PATH entry leaves the bare relative name, so the current directory is checked.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

std::string straceRefusal(const std::string& strace) {
  TempDir scratch;
  // strace exits with the traced program's status, so 0 from /bin/true shows that tracing worked.
  const ProcessResult run =
      runHeadless(strace, {"-f", "-qq", "-o", "/dev/null", "--", "/bin/true"}, scratch.path());
  if (run.exitStatus == 0) return "";
  return "strace cannot trace a process here: " + run.stderrBytes;
}

}  // namespace testing_support
