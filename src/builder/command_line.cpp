#include "builder/command_line.h"

#include <array>

#include "base/exit_status.h"
#include "host/option_parser.h"

namespace builder {

std::string usageText() {
  return "Usage: cmdbuild [-C DIR] [--check [--strict]]\n"
         "       cmdbuild --help | --version\n";
}

std::string versionText() { return host::versionText("cmdbuild"); }

std::string helpText() {
  return usageText() +
         "\n"
         "Builds the command database COMMAND.DAT from the library of command\n"
         "definitions in LIB/ below the current directory.\n"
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
         "  -h, --help   show this text and exit\n"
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
         "  130  stopped by Esc\n"
         "After Ctrl+C the run is cleaned up as after Esc, then the process ends by\n"
         "  SIGINT, so that a calling shell stops its loop or script (it shows 130).\n"
         "With --check: 0 when the library holds no error (warnings alone give 0),\n"
         "  1 when it holds one (with --strict also for any warning), 2 for a wrong\n"
         "  command line, 7 when memory ran out before the check's end; Ctrl+C ends\n"
         "  the check at once, by SIGINT.\n"
         "\n"
         "Failure codes (\"Error N at pgm-ctr: L\", L the place in the tool):\n"
         "  5    argument out of range for a string operation\n"
         "  7    no memory left\n"
         "  9    a table is full: more than 1,024 sources, 4,096 command names,\n"
         "       or 16 entries in one command's parameter or needs list\n"
         "  14   too many strings at once\n"
         "  15   a text longer than 32,750 bytes (a line, a field or a command's\n"
         "       assembly text)\n"
         "  51   an unexpected condition reported by the system\n"
         "  52   no file is open under the number\n"
         "  53   file not found\n"
         "  54   the file is open in the other direction\n"
         "  55   the file number is already open\n"
         "  57   device failure (I/O error)\n"
         "  61   disk full, or a file size limit reached\n"
         "  62   reading past the end of the text (a definition cut short)\n"
         "  64   bad file name, or two sources whose names differ only in case\n"
         "  67   too many open files\n"
         "  68   device unavailable\n"
         "  70   medium write-protected, or the file is busy\n"
         "  71   drive not ready\n"
         "  72   medium error\n"
         "  74   not the same device\n"
         "  75   access to the path or file refused (also: a cleaned copy that is\n"
         "       a link or not a regular file)\n"
         "  76   path not found\n";
}

namespace {

// Each option of cmdbuild and what it does.
constexpr std::array<host::Option<CommandLineAnswer>, 3> options{{
    {{"directory", 'C', true},
     [](CommandLineAnswer& answer, const std::string& directory) {
       answer.directories.push_back(directory);
       return std::string();
     }},
    {{"check"},
     [](CommandLineAnswer& answer, const std::string&) {
       answer.check = true;
       return std::string();
     }},
    {{"strict"},
     [](CommandLineAnswer& answer, const std::string&) {
       answer.strict = true;
       return std::string();
     }},
}};

}  // namespace

CommandLineAnswer readCommandLine(int argc, const char* const* argv) {
  CommandLineAnswer answer;
  host::CommandLine line = host::readCommandLine(argc, argv, options, 0, answer);
  if (line.request == host::CommandLine::Request::run && answer.strict && !answer.check) {
    line.refuse("--strict goes with --check");
  }
  switch (line.request) {
    case host::CommandLine::Request::help:
      answer.standardOutput = helpText();
      break;
    case host::CommandLine::Request::version:
      answer.standardOutput = versionText();
      break;
    case host::CommandLine::Request::refused:
      answer.status = base::exitUsage;
      answer.standardError = host::refusalMessage("cmdbuild", line.problem);
      break;
    case host::CommandLine::Request::run:
      answer.build = true;
      break;
  }
  return answer;
}

}  // namespace builder
