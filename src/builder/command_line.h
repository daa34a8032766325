// The command line of cmdbuild: no arguments for a build; --help and
// --version answer on standard output; anything else is refused.
#pragma once

#include <string>

namespace builder {

inline constexpr int exitUsage = 2;
inline constexpr int exitOutputFailed = 1;  // --help or --version could not be written

struct CommandLineAnswer {
  bool build = false;  // no arguments: run the build
  int status = 0;      // otherwise: the exit status
  std::string standardOutput;
  std::string standardError;
};

CommandLineAnswer readCommandLine(int argc, const char* const* argv);

std::string usageText();
std::string helpText();
std::string versionText();

}  // namespace builder
