// The command line of both programs, read with the C library's getopt_long:
// GNU conventions (options and operands in any order, "--" ends the options,
// unambiguous abbreviations of long names, -CDIR and --directory=DIR), with
// the parser's messages written by the program itself, the bytes of an
// argument made safe. -h, --help and --version are every program's own and
// win wherever they stand among the options.
//
// A program describes its options in one table of `Option`: the name, the
// letter, whether it takes an argument, and what it does to the program's
// settings. Adding an option is one entry there.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct OptionSpec {
  std::string_view name;  // the long name without "--", empty when it has none
  char letter = 0;        // the short option's letter, 0 when it has none
  bool takesArgument = false;
};

// What a command line asks for.
struct CommandLine {
  enum class Request { run, help, version, refused };
  struct Given {
    size_t option;  // its index in the program's table
    std::string argument;
  };
  Request request = Request::run;
  std::vector<Given> given;  // the program's options, in the order given
  std::vector<std::string> operands;
  std::string problem;  // when refused: what is wrong, without the program's name

  void refuse(std::string what) {
    request = Request::refused;
    problem = std::move(what);
  }
};

// Reads argv against the options; at most `operandsTaken` operands are
// taken, one more is refused as an extra operand. The first problem found
// is the one reported, unless help or version is asked for.
CommandLine readOptions(int argc, const char* const* argv, std::span<const OptionSpec> options,
                        size_t operandsTaken);

// What --version shows: "PROG (cmdbuild) VERSION", the copyright and the
// licence.
std::string versionText(std::string_view program);

// "PROG: PROBLEM" and the line that points to the help.
std::string refusalMessage(std::string_view program, std::string_view problem);

// An option and what it does to the settings: the problem with its
// argument, empty when there is none.
template <class Settings>
struct Option {
  OptionSpec spec;
  std::string (*apply)(Settings& settings, const std::string& argument);
};

// Reads the command line against the table and, when it asks for a run,
// applies each given option to the settings in the order given; the first
// problem an option's handling reports refuses the command line.
template <class Settings, size_t count>
CommandLine readCommandLine(int argc, const char* const* argv,
                            const std::array<Option<Settings>, count>& table, size_t operandsTaken,
                            Settings& settings) {
  std::array<OptionSpec, count> specs;
  for (size_t i = 0; i < count; ++i) specs[i] = table[i].spec;
  CommandLine line = readOptions(argc, argv, specs, operandsTaken);
  if (line.request != CommandLine::Request::run) return line;
  for (const CommandLine::Given& given : line.given) {
    std::string problem = table[given.option].apply(settings, given.argument);
    if (!problem.empty()) {
      line.refuse(std::move(problem));
      break;
    }
  }
  return line;
}

}  // namespace host
