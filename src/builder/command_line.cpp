#include "builder/command_line.h"

#include <algorithm>
#include <string_view>

#include "base/exit_status.h"
#include "base/failure_code.h"
#include "base/message_text.h"

namespace builder {

namespace {

// The table of failure codes as the help lists it: the code in a column of
// five after two spaces, its meaning wrapped at word boundaries into lines
// of at most 71 columns, each further line indented to the meaning.
std::string failureCodeList() {
  constexpr size_t width = 71;
  constexpr size_t indent = 7;
  std::string list;
  for (const base::FailureCodeText& entry : base::failureCodeTable()) {
    std::string line = "  " + std::to_string(entry.code);
    line.resize(indent, ' ');
    std::string_view rest = entry.meaning;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find(' '), rest.size());
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const bool wordsOnLine = line.size() > indent;
      if (wordsOnLine && line.size() + 1 + word.size() > width) {
        list += line + '\n';
        line.assign(indent, ' ');
      }
      if (line.size() > indent) line += ' ';
      line += word;
    }
    list += line + '\n';
  }
  return list;
}

}  // namespace

std::string usageText() {
  return "Usage: cmdbuild [-C DIR] [--check [--strict]]\n"
         "       cmdbuild --help | --version\n";
}

std::string versionText() { return "cmdbuild " CMDBUILD_VERSION "\n"; }

std::string helpText() {
  return usageText() +
         "\n"
         "Builds the command database COMMAND.DAT from the library of command\n"
         "definitions in LIB/ of the current directory.\n"
         "\n"
         "Reads every LIB/*.TXT (letter case ignored; hidden files, links that lead\n"
         "nowhere and non-regular files left out), writes a cleaned copy of each as\n"
         "LIB/NAME.$$$, collects every command name, parses every definition and\n"
         "writes COMMAND.DAT in the current directory. The cleaned copies are\n"
         "deleted at the end of a complete run and left behind otherwise.\n"
         "\n"
         "Progress is shown on the terminal (/dev/tty), never on standard output;\n"
         "when standard error is not a terminal, or TERM is unset, empty or dumb,\n"
         "the rows go to standard error. Esc while definitions are parsed stops the\n"
         "run at once; Ctrl+C stops it at the next progress text.\n"
         "\n"
         "Options:\n"
         "  -C DIR, --directory=DIR\n"
         "               run as if started in DIR\n"
         "  --check      check the library: read it exactly as a build does, write\n"
         "               nothing, and report each failure and each likely mistake as\n"
         "               LIB/T.TXT:LINE:COL: warning: TEXT [name] on standard error\n"
         "  --strict     with --check: any warning counts as a failure\n"
         "  --help       show this text and exit\n"
         "  --version    show the version and exit\n"
         "\n"
         "After a failed build, one more line on standard error names the source,\n"
         "line and column of the failure, or the file and the system's reason.\n"
         "\n"
         "Exit status:\n"
         "  0    the database is complete\n"
         "  N    the run stopped with \"Error N\" (the failure code below)\n"
         "  1    --help or --version could not write standard output\n"
         "  2    a wrong command line; nothing was touched\n"
         "  7    \"Program too big\": the tool's tables could not be had\n"
         "  130  stopped by Esc or Ctrl+C\n"
         "With --check: 0 when the library holds no error (warnings alone give 0),\n"
         "  1 when it holds one (with --strict also for any warning), 2 for a wrong\n"
         "  command line, 7 when memory ran out before the check's end.\n"
         "\n"
         "Failure codes (\"Error N at pgm-ctr: L\", L the place in the tool):\n" +
         failureCodeList();
}

namespace {

CommandLineAnswer refused(const std::string& problem) {
  CommandLineAnswer answer;
  answer.status = base::exitUsage;
  answer.standardError =
      "cmdbuild: " + problem + "\n" + usageText() + "Try 'cmdbuild --help' for more information.\n";
  return answer;
}

}  // namespace

CommandLineAnswer readCommandLine(int argc, const char* const* argv) {
  CommandLineAnswer answer;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    answer.standardOutput = helpText();
    return answer;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    answer.standardOutput = versionText();
    return answer;
  }
  static constexpr std::string_view directoryOption = "--directory=";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--check") {
      answer.check = true;
    } else if (argument == "--strict") {
      answer.strict = true;
    } else if (argument == "-C" || argument == "--directory") {
      if (i + 1 == arguments.size()) return refused("option '" + argument + "' needs a directory");
      answer.directories.push_back(arguments[++i]);
    } else if (argument.size() > 2 && argument.rfind("-C", 0) == 0) {
      answer.directories.push_back(argument.substr(2));
    } else if (argument.rfind(directoryOption, 0) == 0) {
      answer.directories.push_back(argument.substr(directoryOption.size()));
    } else {
      return refused("unexpected argument '" + base::escapedForMessage(argument) + "'");
    }
  }
  if (answer.strict && !answer.check) return refused("--strict goes with --check");
  answer.build = true;
  return answer;
}

}  // namespace builder
