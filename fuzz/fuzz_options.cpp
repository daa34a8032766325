// Fuzzes the option parser with arbitrary command lines: the bytes, split
// at each NUL, are the arguments behind the program's name, read through
// cmdbuild's own table and through one of names that begin alike.
//
// Every command line gets exactly one answer: a run, the help or version
// on standard output, or a refusal of one line that says what is wrong and
// points to --help, with no control byte of an argument in it. Reading the
// same line again gives the same answer, the caller's argv is left as it
// was, and a line without any option is its operands as given.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/command_line.h"
#include "fuzz_check.h"
#include "host/option_parser.h"

namespace {

struct Settings {
  size_t applied = 0;
};

std::string count(Settings& settings, const std::string&) {
  ++settings.applied;
  return "";
}

// Names that share beginnings, one that takes an argument, a letter alone.
constexpr std::array<host::Option<Settings>, 4> alike{{
    {{"directory", 'C', true}, count},
    {{"diff"}, count},
    {{"dir-list", 0, true}, count},
    {{"", 'q'}, count},
}};

bool onlyPrintableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

void checkCmdbuildAnswer(const builder::CommandLineAnswer& answer) {
  if (answer.build) {
    FUZZ_CHECK(answer.status == 0 && answer.standardOutput.empty() && answer.standardError.empty());
    FUZZ_CHECK(!answer.strict || answer.check);
    return;
  }
  if (answer.status == 0) {
    FUZZ_CHECK(!answer.standardOutput.empty() && answer.standardError.empty());
    return;
  }
  const std::string& message = answer.standardError;
  const std::string pointer = "\nTry 'cmdbuild --help' for more information.\n";
  FUZZ_CHECK(answer.status == 2 && answer.standardOutput.empty());
  FUZZ_CHECK(message.starts_with("cmdbuild: ") && message.ends_with(pointer));
  FUZZ_CHECK(message.find('\n') == message.size() - pointer.size());
  FUZZ_CHECK(onlyPrintableLines(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"cmdbuild"};
  std::string argument;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(argument);
      argument.clear();
    } else {
      argument += static_cast<char>(data[i]);
    }
  }
  if (size > 0) arguments.push_back(argument);
  std::vector<const char*> argv;
  for (const std::string& each : arguments) argv.push_back(each.c_str());
  const std::vector<const char*> given = argv;
  const int argc = static_cast<int>(argv.size());

  const builder::CommandLineAnswer first = builder::readCommandLine(argc, argv.data());
  checkCmdbuildAnswer(first);
  const builder::CommandLineAnswer second = builder::readCommandLine(argc, argv.data());
  FUZZ_CHECK(second.build == first.build && second.status == first.status &&
             second.standardOutput == first.standardOutput &&
             second.standardError == first.standardError &&
             second.directories == first.directories);
  FUZZ_CHECK(argv == given);

  Settings settings;
  const host::CommandLine line = host::readCommandLine(argc, argv.data(), alike, 2, settings);
  FUZZ_CHECK(argv == given);
  FUZZ_CHECK(line.request == host::CommandLine::Request::refused ? !line.problem.empty()
                                                                 : line.problem.empty());
  FUZZ_CHECK(onlyPrintableLines(line.problem) && line.problem.find('\n') == std::string::npos);
  for (const host::CommandLine::Given& option : line.given)
    FUZZ_CHECK(option.option < alike.size());
  if (line.request == host::CommandLine::Request::run) {
    FUZZ_CHECK(line.operands.size() <= 2 && settings.applied == line.given.size());
  }
  const bool anyOption =
      std::any_of(arguments.begin() + 1, arguments.end(),
                  [](const std::string& a) { return a.size() > 1 && a[0] == '-'; });
  if (!anyOption) {
    FUZZ_CHECK(line.given.empty());
    FUZZ_CHECK(line.operands == std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    FUZZ_CHECK((line.request == host::CommandLine::Request::run) == (line.operands.size() <= 2));
  }
  return 0;
}
