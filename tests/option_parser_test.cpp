// The shared option parser over a table of its own: what the programs'
// tables do not hold yet (names that begin alike, an option whose argument
// is checked), and that it leaves the caller's argv and a second reading as
// they were.
#include "host/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Settings {
  std::vector<std::string> log;  // "name=argument" for each option applied
};

// The handlers return whatever this returns as their own result, so a logged option counts as
// accepted; only the format handler can answer with a message instead.
std::string logged(Settings& settings, const char* name, const std::string& argument) {
  settings.log.push_back(std::string(name) + "=" + argument);
  return "";
}

// The first two names share "di", so "--d" and "--di" fit both while "--dif" can only mean "diff".
// Renaming either changes what the ambiguity cases below expect.
constexpr std::array<host::Option<Settings>, 4> table{{
    {{"directory", 'C', true},
     [](Settings& s, const std::string& a) { return logged(s, "directory", a); }},
    {{"diff"}, [](Settings& s, const std::string& a) { return logged(s, "diff", a); }},
    {{"format", 0, true},
     [](Settings& s, const std::string& a) {
       // The check comes before the logging, so a refused argument leaves no entry in the log.
       if (a != "text" && a != "json") return "invalid format '" + a + "'";
       return logged(s, "format", a);
     }},
    {{"", 'q'}, [](Settings& s, const std::string& a) { return logged(s, "q", a); }},
}};

struct Reading {
  host::CommandLine line;
  Settings settings;
};

// With the default of one operand, "a", "b" is refused at 'b'; a test that passes two operands
// must raise the count.
Reading read(std::vector<std::string> arguments, size_t operandsTaken = 1) {
  arguments.insert(arguments.begin(), "prog");
  std::vector<const char*> argv;
  // These pointers borrow from the strings in arguments, so "prog" has to be inserted first and
  // the vector left alone until the reading is done.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // Comparing this copy later compares pointers, not text, so even swapping two equal arguments
  // would show.
  const std::vector<const char*> given = argv;
  Reading reading;
  reading.line =
      host::readCommandLine(int(argv.size()), argv.data(), table, operandsTaken, reading.settings);
  EXPECT_EQ(argv, given) << "the caller's argv is left in its order";
  return reading;
}

TEST(OptionParser, AppliesTheOptionsInTheOrderGivenAndKeepsTheOperands) {
  for (int time = 0; time < 2; ++time) {  // a second reading starts afresh
    // "-qCa" is q without an argument and then C with "a". "--format" takes the next word, and
    // "--" makes the final "-C" an operand although C is an option.
    const Reading r =
        read({"x", "--dif", "-qCa", "--directory=b", "--format", "json", "--", "-C"}, 2);
    EXPECT_EQ(r.line.request, host::CommandLine::Request::run) << r.line.problem;
    EXPECT_EQ(r.settings.log, (std::vector<std::string>{"diff=", "q=", "directory=a", "directory=b",
                                                        "format=json"}));
    EXPECT_EQ(r.line.operands, (std::vector<std::string>{"x", "-C"}));
  }
}

TEST(OptionParser, RefusesWithTheFirstProblemUnlessHelpOrVersionIsAsked) {
  struct Case {
    std::vector<std::string> arguments;
    host::CommandLine::Request request;
    std::string problem;
  } cases[] = {
      {{"--d"},
       host::CommandLine::Request::refused,
       "option '--d' is ambiguous; possibilities: '--directory' '--diff'"},
      {{"--di=x"},
       host::CommandLine::Request::refused,
       "option '--di' is ambiguous; possibilities: '--directory' '--diff'"},
      {{"--format=xml", "--diff"}, host::CommandLine::Request::refused, "invalid format 'xml'"},
      {{"-z", "--bogus"}, host::CommandLine::Request::refused, "invalid option -- 'z'"},
      {{"--diff=\x1b"},
       host::CommandLine::Request::refused,
       "option '--diff' doesn't allow an argument"},
      {{"--format"}, host::CommandLine::Request::refused, "option '--format' requires an argument"},
      {{"a", "b"}, host::CommandLine::Request::refused, "extra operand 'b'"},
      {{"--\x9b"}, host::CommandLine::Request::refused, "unrecognized option '--\\x9b'"},
      {{"--d", "-h"}, host::CommandLine::Request::help, ""},
      {{"--ver", "--help"}, host::CommandLine::Request::version, ""},
      {{"--format=xml", "--version"}, host::CommandLine::Request::version, ""},
      {{"-C", "-h"}, host::CommandLine::Request::run, ""},
  };
  // A request for help or version wins over an earlier problem, and the first of the two wins over
  // the other. In "-C", "-h" the second word is the argument of C, so that line runs.
  for (const Case& c : cases) {
    // Each case needs at least one argument, since front() on an empty vector is undefined.
    SCOPED_TRACE(c.arguments.front());
    const Reading r = read(c.arguments);
    EXPECT_EQ(r.line.request, c.request);
    EXPECT_EQ(r.line.problem, c.problem);
    if (c.request != host::CommandLine::Request::run) {
      EXPECT_TRUE(r.settings.log.empty()) << "nothing is applied unless the line is run";
    }
  }
}

TEST(OptionParser, RefusalPointsToTheHelp) {
  EXPECT_EQ(host::refusalMessage("prog", "extra operand 'x'"),
            "prog: extra operand 'x'\nTry 'prog --help' for more information.\n");
}

}  // namespace
