/*
 * Turns the arguments of cmdbuild into one CommandLineAnswer: either a run to start, or finished
 * text with an exit status. The option table ties each option to a function that writes into the
 * answer and returns an empty string, or the problem with its argument. readCommandLine hands that
 * table to the host's parser, then makes the one check that needs the whole line, since --check
 * may come after the options that depend on it. Nothing is printed here; the texts go back to the
 * caller in the answer.
 */
#include "builder/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/exit_status.h"
#include "base/failure_code.h"
#include "base/message_text.h"
#include "builder/warnings.h"
#include "host/option_parser.h"

namespace builder {

namespace {

// The table of failure codes as the help lists it: the code in a column of
// five after two spaces, its meaning wrapped at word boundaries into lines
// of at most 71 columns, each further line indented to the meaning.
std::string failureCodeList() {
  // The width counts the indent, so 64 columns are left for the meaning. A longer word is not
  // split: it stands alone on its line and runs past the width.
  constexpr size_t width = 71;
  constexpr size_t indent = 7;
  std::string list;
  for (const base::FailureCodeText& entry : base::failureCodeTable()) {
    std::string line = "  " + std::to_string(entry.code);
    // Code 61 becomes two spaces, its digits and three more spaces, seven in all. `resize` would
    // also cut, so the column holds five digits at most.
    line.resize(indent, ' ');
    std::string_view rest = entry.meaning;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find(' '), rest.size());
      const std::string_view word = rest.substr(0, end);
      // Drops the word and the space behind it. The last word has no such space, and `min` keeps
      // the prefix from being longer than what is left.
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const bool wordsOnLine = line.size() > indent;
      // The 1 is the joining space: a line of 65 columns still takes a word of 5, which makes 71,
      // but not one of 6.
      if (wordsOnLine && line.size() + 1 + word.size() > width) {
        list += line + '\n';
        line.assign(indent, ' ');
      }
      // Asked afresh instead of using `wordsOnLine`, because a wrap just above has emptied the
      // line, and its first word must stand right at the indent.
      if (line.size() > indent) line += ' ';
      line += word;
    }
    // The loop only writes out lines that overflow, so the last one is added here; an entry with
    // an empty meaning still gets a line with its code.
    list += line + '\n';
  }
  return list;
}

}  // namespace

// The help text opens with this too, so a change here shows in both.
std::string usageText() {
  return "Usage: cmdbuild [-C DIR] [--check [--strict] [--format=FORMAT] [--color=WHEN]\n"
         "                [-WNAME | -Wno-NAME | -Werror]...]\n"
         "       cmdbuild --list-warnings | -h | --help | --version\n";
}

std::string versionText() { return host::versionText("cmdbuild"); }

// Only the failure codes come from a table. The options and exit statuses are plain text, so a
// change to `options` or to a status has to be made here by hand as well.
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
         "  --format=FORMAT\n"
         "               with --check: gcc (the lines above, the default), json (one\n"
         "               document: a version, and per finding the path, line, column,\n"
         "               severity, name, message and suggested fix) or sarif (a SARIF\n"
         "               2.1.0 log, one rule per warning name)\n"
         "  --color=WHEN with --check: colour severity and name as compilers do:\n"
         "               always, never or auto (the default: where standard error is\n"
         "               a terminal and TERM is set and not dumb; NO_COLOR set and not\n"
         "               empty turns auto off); at a terminal each finding shows its\n"
         "               source line with a caret under the byte\n"
         "  -WNAME, -Wno-NAME\n"
         "               with --check: turn the warning NAME on or off (every one is\n"
         "               on; the last choice for a name wins); a comment\n"
         "               '; cmdbuild-check: ignore NAME[,NAME]' silences them on its\n"
         "               line and the next; errors are always shown\n"
         "  -Werror      the same as --strict\n"
         "  --list-warnings\n"
         "               list every warning's name and meaning and exit\n"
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
         "Failure codes (\"Error N at pgm-ctr: L\", L the place in the tool):\n" +
         failureCodeList();
}

namespace {

// The first option given that only the checker takes, for the refusal of
// one given without --check.
void checkerOption(CommandLineAnswer& answer, std::string_view option) {
  // Later options leave the first in place: `--strict --format=json` without --check is refused
  // with --strict named.
  if (answer.checkerOnly.empty()) answer.checkerOnly = option;
}

// Gets what follows -W: `error` sets strict, `no-NAME` turns NAME off, and any other word is a
// name to turn on. A warning called `error`, or one whose name began with `no-`, could therefore
// not be turned on here.
std::string chooseWarning(CommandLineAnswer& answer, const std::string& argument) {
  checkerOption(answer, "-W" + argument);
  if (argument == "error") {
    answer.strict = true;
    return {};
  }
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix; `substr(3)` below takes off its three bytes.
  const bool off = argument.rfind("no-", 0) == 0;
  const std::string name = off ? argument.substr(3) : argument;
  if (findWarning(name) == nullptr) {
    return "unknown warning '" + base::escapedForMessage(name) + "'; --list-warnings names them";
  }
  // Choices are appended, not merged, so a name may occur more than once. Their order must be
  // kept, as the help promises that the last choice for a name wins.
  answer.warningChoices.emplace_back(name, !off);
  return {};
}

// The value a word names among `choices`, stored in `into`; the problem
// with the word, naming the choices, when it names none.
template <class Value, size_t count>
std::string chooseAmong(const std::string& word,
                        const std::array<std::pair<std::string_view, Value>, count>& choices,
                        Value& into, std::string_view what) {
  // The word must match exactly, letter case included. `into` is written only on a match, so an
  // unknown word leaves the earlier value in place.
  for (const auto& [name, value] : choices) {
    if (word == name) {
      into = value;
      return {};
    }
  }
  std::string problem =
      "unknown " + std::string(what) + " '" + base::escapedForMessage(word) + "': ";
  // The first name gets no separator, the last gets " or " and those between a comma: the three
  // formats read "gcc, json or sarif".
  for (size_t i = 0; i < count; ++i) {
    problem += std::string(i == 0           ? ""
                           : i + 1 == count ? " or "
                                            : ", ") +
               std::string(choices[i].first);
  }
  return problem;
}

std::string chooseFormat(CommandLineAnswer& answer, const std::string& format) {
  checkerOption(answer, "--format");
  // The order here is also the order in which the message for an unknown word lists the formats.
  static constexpr std::array<std::pair<std::string_view, CheckFormat>, 3> formats{
      {{"gcc", CheckFormat::gcc}, {"json", CheckFormat::json}, {"sarif", CheckFormat::sarif}}};
  return chooseAmong(format, formats, answer.format, "format");
}

// The word `auto` is a keyword of C++, hence the enumerator `automatic` behind it.
std::string chooseColour(CommandLineAnswer& answer, const std::string& when) {
  using Colour = CommandLineAnswer::Colour;
  checkerOption(answer, "--color");
  static constexpr std::array<std::pair<std::string_view, Colour>, 3> choices{
      {{"always", Colour::always}, {"never", Colour::never}, {"auto", Colour::automatic}}};
  return chooseAmong(when, choices, answer.colour, "colour choice");
}

// Each option of cmdbuild and what it does.
constexpr std::array<host::Option<CommandLineAnswer>, 7> options{{
    {{"directory", 'C', true},
     [](CommandLineAnswer& answer, const std::string& directory) {
       // Every -C is kept, since they are entered one after the other: `-C a -C b` ends in a/b.
       answer.directories.push_back(directory);
       return std::string();
     }},
    {{"check"},
     [](CommandLineAnswer& answer, const std::string&) {
       // Does not call checkerOption: this is the option the others are waiting for.
       answer.check = true;
       return std::string();
     }},
    {{"strict"},
     [](CommandLineAnswer& answer, const std::string&) {
       checkerOption(answer, "--strict");
       // The same flag that -Werror sets, so giving both changes nothing.
       answer.strict = true;
       return std::string();
     }},
    {{"format", 0, true}, chooseFormat},
    {{"color", 0, true}, chooseColour},
    {{"", 'W', true}, chooseWarning},
    {{"list-warnings"},
     [](CommandLineAnswer& answer, const std::string&) {
       // Only noted here. The list is made when the request is still a run after parsing, so help,
       // version and a refusal all take precedence over it.
       answer.listWarnings = true;
       return std::string();
     }},
}};

}  // namespace

// The status stays 0 except for a refusal, and exactly one of the three outcomes is filled in: a
// run, text for standard output, or text for standard error.
CommandLineAnswer readCommandLine(int argc, const char* const* argv) {
  CommandLineAnswer answer;
  host::CommandLine line = host::readCommandLine(argc, argv, options, 0, answer);
  // Tested only after the whole line is read, so that `--strict --check` passes as `--check
  // --strict` does. With --list-warnings the checker's options are let through and have no effect
  // on the list. The test stands before the switch, so that a refusal made here can be answered
  // like one from the parser.
  if (line.request == host::CommandLine::Request::run && !answer.checkerOnly.empty() &&
      !answer.check && !answer.listWarnings) {
    line.refuse(answer.checkerOnly + " goes with --check");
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
      if (answer.listWarnings) {
        answer.standardOutput = warningListText();
      } else {
        // Set nowhere else, so `build` is false whenever there is only text to print. It also
        // stands for a run of the checker; `check` tells the two apart.
        answer.build = true;
      }
      break;
  }
  return answer;
}

}  // namespace builder
