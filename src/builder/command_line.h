// The command line of cmdbuild: a build, or with --check the library
// checker, each after -C DIR as if started in DIR; --help and --version
// answer on standard output; anything else is refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "builder/check_options.h"

namespace builder {

struct CommandLineAnswer {
  bool build = false;  // run: a build, or the checker with `check`
  bool check = false;
  bool strict = false;                    // the checker: any warning fails
  CheckFormat format = CheckFormat::gcc;  // the checker's form of output
  enum class Colour { automatic, always, never } colour = Colour::automatic;
  std::vector<std::pair<std::string, bool>> warningChoices;  // -WNAME, -Wno-NAME
  bool listWarnings = false;
  enum class Fixing { none, diff, fix } fixing = Fixing::none;  // --diff, --fix (with --check)
  std::string checkerOnly;               // the first option given that needs --check
  std::vector<std::string> directories;  // entered in this order first
  int status = 0;                        // when not run: the exit status
  std::string standardOutput;
  std::string standardError;
};

CommandLineAnswer readCommandLine(int argc, const char* const* argv);

std::string usageText();
std::string helpText();
std::string versionText();

}  // namespace builder
