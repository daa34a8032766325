#include "host/option_parser.h"

#include <getopt.h>

#include "base/message_text.h"

namespace host {

namespace {

// The options every program takes, ahead of the program's own.
constexpr OptionSpec helpOption{"help", 'h', false};
constexpr OptionSpec versionOption{"version", 0, false};
constexpr size_t builtIns = 2;  // help, then version

// getopt_long returns a letter for a short option and this plus the
// option's index for a long one, so that a message can tell which was
// written.
constexpr int firstLongValue = 256;

std::string quoted(std::string_view bytes) { return "'" + base::escapedForMessage(bytes) + "'"; }

std::string longName(const OptionSpec& option) { return "'--" + std::string(option.name) + "'"; }

// What getopt_long found wrong with one element of the command line, told
// from its answer: `answer` is '?' or ':', `element` the element it read.
std::string describeProblem(int answer, int letterOrValue, std::string_view element,
                            const std::vector<OptionSpec>& options) {
  const bool longOption = letterOrValue >= firstLongValue;
  if (answer == ':') {
    if (longOption) {
      return "option " + longName(options[letterOrValue - firstLongValue]) +
             " requires an argument";
    }
    return "option requires an argument -- " + quoted(std::string(1, char(letterOrValue)));
  }
  if (longOption) {
    return "option " + longName(options[letterOrValue - firstLongValue]) +
           " doesn't allow an argument";
  }
  if (letterOrValue != 0) return "invalid option -- " + quoted(std::string(1, char(letterOrValue)));
  // An unknown long name, or the beginning of more than one.
  const std::string_view written = element.substr(2, element.find('=') - 2);
  std::string possibilities;
  size_t matches = 0;
  for (const OptionSpec& option : options) {
    if (option.name.empty() || option.name.substr(0, written.size()) != written) continue;
    possibilities += " " + longName(option);
    ++matches;
  }
  if (matches > 1) {
    return "option " + quoted("--" + std::string(written)) +
           " is ambiguous; possibilities:" + possibilities;
  }
  return "unrecognized option " + quoted(element);
}

}  // namespace

CommandLine readOptions(int argc, const char* const* argv, std::span<const OptionSpec> programs,
                        size_t operandsTaken) {
  std::vector<OptionSpec> options{helpOption, versionOption};
  options.insert(options.end(), programs.begin(), programs.end());

  // ":" first: a missing argument is told from an unknown option.
  std::string letters = ":";
  std::vector<std::string> names;
  names.reserve(options.size());
  std::vector<option> longOptions;
  for (size_t i = 0; i < options.size(); ++i) {
    const OptionSpec& spec = options[i];
    if (spec.letter != 0) letters += spec.letter;
    if (spec.letter != 0 && spec.takesArgument) letters += ':';
    if (spec.name.empty()) continue;  // a letter alone
    names.emplace_back(spec.name);
    longOptions.push_back({names.back().c_str(),
                           spec.takesArgument ? required_argument : no_argument, nullptr,
                           firstLongValue + int(i)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long moves the operands behind the options in the array it is
  // given: a copy of the pointers, so that the caller's argv stays as it is.
  std::vector<char*> elements;
  for (int i = 0; i < argc; ++i) elements.push_back(const_cast<char*>(argv[i]));
  elements.push_back(nullptr);

  CommandLine line;
  std::string problem;
  bool help = false;
  bool version = false;
  if (argc > 1) {
    optind = 0;  // the whole of getopt's state starts afresh
    opterr = 0;  // its messages are written here, not by the C library
    for (;;) {
      const int answer =
          getopt_long(argc, elements.data(), letters.c_str(), longOptions.data(), nullptr);
      if (answer == -1) break;
      if (answer == '?' || answer == ':') {
        if (problem.empty())
          problem = describeProblem(answer, optopt, elements[optind - 1], options);
        continue;
      }
      size_t index = 0;
      if (answer >= firstLongValue) {
        index = size_t(answer - firstLongValue);
      } else {
        while (options[index].letter != answer) ++index;
      }
      if (index == 0 || index == 1) {
        if (!help && !version) (index == 0 ? help : version) = true;
        continue;
      }
      line.given.push_back({index - builtIns, optarg != nullptr ? optarg : ""});
    }
    line.operands.assign(elements.begin() + optind, elements.begin() + argc);
  }

  if (help) {
    line.request = CommandLine::Request::help;
  } else if (version) {
    line.request = CommandLine::Request::version;
  } else if (!problem.empty()) {
    line.refuse(problem);
  } else if (line.operands.size() > operandsTaken) {
    line.refuse("extra operand " + quoted(line.operands[operandsTaken]));
  }
  return line;
}

std::string versionText(std::string_view program) {
  return std::string(program) +
         " (cmdbuild) " CMDBUILD_VERSION
         "\n"
         "Copyright (c) 2026-2027 the cmdbuild authors\n"
         "License MIT: <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string refusalMessage(std::string_view program, std::string_view problem) {
  const std::string name(program);
  return name + ": " + std::string(problem) + "\nTry '" + name + " --help' for more information.\n";
}

}  // namespace host
