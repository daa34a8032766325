// cmddump: shows or checks COMMAND.DAT, the database that cmdbuild writes.
// The entry point is where the two sides meet: the modes live in dump/,
// and --source is handed the build's own passes (builder/quiet_build.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/database_layout.h"
#include "base/exit_status.h"
#include "base/message_text.h"
#include "builder/quiet_build.h"
#include "dump/byte_input.h"
#include "dump/database_reader.h"
#include "dump/entry_scanner.h"
#include "dump/needs_graph.h"
#include "dump/outline.h"
#include "dump/report.h"
#include "dump/source_writer.h"
#include "host/descriptor_output.h"
#include "host/option_parser.h"
#include "host/retry_interrupted.h"
#include "host/scratch_file_system.h"
#include "host/standard_streams.h"

namespace {

// The database is sound; exitDamaged is also a missing or unreadable file,
// failed output, or no memory.
constexpr int exitSound = base::exitComplete;
using base::exitDamaged;
using base::exitUsage;

// Written to standard output as it stands, line ends included. The options that work are those of
// optionTable and the requests runCommandLine handles, so a change there needs the same change in
// this text.
const char helpText[] =
    "Usage: cmddump [--json | --check | --source | --graph] [--no-asm] [FILE]\n"
    "       cmddump (--needs | --needed-by) NAME [--transitive] [FILE]\n"
    "Show the command database FILE that cmdbuild writes (COMMAND.DAT in the\n"
    "current directory when no FILE is given; \"-\" reads standard input): the\n"
    "count at the head, then each entry with its number, name, parameter types,\n"
    "needed commands, assembly text length and assembly text. Names and texts\n"
    "are shown as their code page 437 glyphs in UTF-8.\n"
    "\n"
    "  --json      show the same content as one JSON document, with names and\n"
    "              texts also as base64 of their raw bytes\n"
    "  --no-asm    leave the assembly texts out\n"
    "  --check     only check the structure: print nothing when it is sound,\n"
    "              warnings and the first damage on standard error\n"
    "  --source    write a library source that builds the database again,\n"
    "              proved by building it back; entries no source can express\n"
    "              are named on standard error with their reason\n"
    "  --graph     write the needs as a Graphviz digraph (dot -Tsvg draws it)\n"
    "  --needs NAME      the commands that NAME needs, one a line\n"
    "  --needed-by NAME  the commands that need NAME, one a line\n"
    "  --transitive      with --needs or --needed-by: the whole closure, each\n"
    "                    command after all that it needs\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "NAME is a name as stored or as shown, or #N for entry N; a name defined\n"
    "twice means its first entry. A need of 0 shows as #0, a need to a number\n"
    "without an entry as #N.\n"
    "\n"
    "A damaged file is shown as far as it can be read, then the damage is\n"
    "named on standard error with its entry number and byte offset.\n"
    "\n"
    "Exit status:\n"
    "  0  the file is sound (a count at the head that differs from the number\n"
    "     of entries is only a warning: an interrupted run leaves it)\n"
    "  1  the file is missing, unreadable or damaged, the output failed, or\n"
    "     memory ran out\n"
    "  2  wrong usage\n"
    "With --source, 1 also when an entry cannot be expressed or does not come\n"
    "back the same; with --needs and --needed-by, when NAME is not there.\n"
    "Ctrl+C ends cmddump at once, by SIGINT.\n";

// show is the mode without an option. show and json share showDatabase, needs and neededBy share
// answerQuery, and the other modes have a function each.
enum class Mode { show, json, check, source, graph, needs, neededBy };

// Starts out as a plain text report with assembly texts; the functions in optionTable change it
// while the command line is read, and the modes only read it.
struct Options {
  Mode mode = Mode::show;
  // A view, not a copy, so chooseMode must be given text that lives on, as the string literals in
  // optionTable do.
  std::string_view modeOption;  // the option that chose the mode, empty for show
  // Only showDatabase reads this, so it shapes the text and JSON reports and no other mode.
  bool withAsmText = true;
  bool transitive = false;
  // When the option is repeated, the last name counts.
  std::string queried;  // the NAME of --needs and --needed-by
};

// Takes the mode an option asks for; two options asking for different
// modes exclude each other.
std::string chooseMode(Options& options, Mode mode, std::string_view option) {
  // Repeating an option is accepted: --json --json passes, while --json --check gives "--json and
  // --check cannot be used together". The empty string returned at the end means that there is no
  // objection.
  if (!options.modeOption.empty() && options.mode != mode) {
    return std::string(options.modeOption) + " and " + std::string(option) +
           " cannot be used together";
  }
  options.mode = mode;
  options.modeOption = option;
  return "";
}

// Each option of cmddump and what it does.
constexpr std::array<host::Option<Options>, 8> optionTable{{
    {{"json"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::json, "--json");
     }},
    {{"check"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::check, "--check");
     }},
    {{"source"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::source, "--source");
     }},
    {{"graph"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::graph, "--graph");
     }},
    {{"needs", 0, true},
     [](Options& options, const std::string& name) {
       options.queried = name;
       return chooseMode(options, Mode::needs, "--needs");
     }},
    {{"needed-by", 0, true},
     [](Options& options, const std::string& name) {
       options.queried = name;
       return chooseMode(options, Mode::neededBy, "--needed-by");
     }},
    {{"transitive"},
     [](Options& options, const std::string&) {
       // Whether the mode fits is checked in runCommandLine, after all options are read, because
       // --transitive may stand before --needs.
       options.transitive = true;
       // Spelled as a std::string, since a bare "" would give this lambda another return type than
       // those that return chooseMode's answer.
       return std::string();
     }},
    {{"no-asm"},
     [](Options& options, const std::string&) {
       options.withAsmText = false;
       return std::string();
     }},
}};

// Only the path is escaped here. A caller that puts a name or a directory into the text escapes it
// first, as answerQuery does with the queried name.
void reportProblem(const std::string& path, const std::string& text) {
  std::cerr << "cmddump: " << base::escapedForMessage(path) << ": " << text << "\n";
}

// A file the modes can read at any offset, as often as they need: a
// regular file as it is, anything else (standard input, a pipe, a device)
// first copied to a temporary file. False, with the message, when the
// file cannot be opened or read.
class DatabaseFile {
 public:
  // Standard input is not owned and stays open, and after a failed open there is no descriptor to
  // close.
  ~DatabaseFile() {
    if (fd_ >= 0 && owned_) host::closeDescriptor(fd_);
  }
  // `onePass`: the mode reads the file once from its start, so a file
  // that is not regular is read as it comes.
  bool open(const std::string& path, bool onePass) {
    path_ = path;
    // Only the exact word "-" means standard input; a file of that name can still be given as ./-.
    const bool standardInput = path == "-";
    fd_ = standardInput
              ? STDIN_FILENO
              : host::retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    // Set before the failure test, which is harmless because the destructor also looks for a
    // negative descriptor.
    owned_ = !standardInput;
    if (fd_ < 0) {
      reportProblem(path, std::string("cannot open: ") + std::strerror(errno));
      return false;
    }
    struct stat status {};
    // Comes before the look at the file type, so a pipe is neither copied nor held up until its
    // writer ends.
    if (onePass) return true;
    // A failed fstat is not reported here: the file is then treated as not regular, and the copy
    // reports an error if reading fails too. A directory also takes this way; it opens for
    // reading, but its read fails.
    if (host::retryInterrupted([&] { return ::fstat(fd_, &status); }) == 0 &&
        S_ISREG(status.st_mode)) {
      return true;
    }
    return copyToTemporaryFile();
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  // The temporary file is unlinked at once: it goes with the descriptor.
  bool copyToTemporaryFile() {
    // Moves the whole input into a temporary file and then puts that file in the place of fd_.
    // Until the exchange at the end, fd_ and owned_ still describe the input, so each failure
    // after the copy is made has to close the copy itself and leaves the input to the destructor.
    const std::string directory = host::temporaryDirectory();
    const int copy = host::temporaryFile(directory);
    if (copy < 0) {
      reportProblem(path_, "cannot make a temporary copy in " + base::escapedForMessage(directory) +
                               ": " + std::strerror(errno));
      return false;
    }
    // 65536 bytes at a time, so the memory needed does not grow with the input.
    std::vector<char> block(1 << 16);
    for (;;) {
      const ssize_t count =
          host::retryInterrupted([&] { return ::read(fd_, block.data(), block.size()); });
      if (count < 0) {
        reportProblem(path_, std::string("cannot read: ") + std::strerror(errno));
        host::closeDescriptor(copy);
        return false;
      }
      // Zero is the end of the input. A smaller count than asked for is normal for a pipe, so the
      // loop goes on and writes just the bytes that came.
      if (count == 0) break;
      // The call returns the error number itself, 0 for success, so the message uses that and not
      // errno.
      if (const int error =
              host::writeStandardStream(copy, block.data(), static_cast<size_t>(count))) {
        reportProblem(path_,
                      std::string("cannot write its temporary copy: ") + std::strerror(error));
        host::closeDescriptor(copy);
        return false;
      }
    }
    // The writes left the offset behind the last byte; back at 0, the copy reads from its first
    // byte like a file just opened.
    if (::lseek(copy, 0, SEEK_SET) != 0) {
      reportProblem(path_, std::string("cannot read its temporary copy: ") + std::strerror(errno));
      host::closeDescriptor(copy);
      return false;
    }
    // Only an input opened here is closed. The copy is owned in either case, even when it replaces
    // standard input, so owned_ must be set after this test.
    if (owned_) host::closeDescriptor(fd_);
    fd_ = copy;
    owned_ = true;
    return true;
  }

  std::string path_;
  // Negative means no descriptor, so an object that was never opened closes nothing.
  int fd_ = -1;
  bool owned_ = false;
};

// Flushes standard output; false, with a message, when it refused a byte.
bool outputWritten() {
  // Bytes still in the buffer have not met an error yet; only after the flush does the state of
  // the stream tell whether all were taken.
  std::cout.flush();
  if (std::cout) return true;
  // The stream knows only that it failed, and the reason is in the buffer that
  // StreamsOnDescriptors installed. With a different buffer the cast gives null, and the message
  // goes out without a reason.
  const auto* output = dynamic_cast<const host::DescriptorOutput*>(std::cout.rdbuf());
  const int error = output != nullptr ? output->error() : 0;
  std::cerr << "cmddump: cannot write the output";
  if (error != 0) std::cerr << ": " << std::strerror(error);
  std::cerr << "\n";
  return false;
}

// The check in one walk: warnings as they are found, then the damage.
int checkDatabase(DatabaseFile& file) {
  dump::DescriptorInput input(file.fd());
  dump::EntryScanner scanner(input);
  dump::EntryView entry;
  std::vector<dump::Irregularity> found;
  while (scanner.next(entry)) {
    // The count is read without a test, which relies on the head having been read by the time next
    // delivers an entry.
    dump::findEntryIrregularities(entry, *scanner.commandCount(), found);
    for (const dump::Irregularity& irregularity : found) {
      reportProblem(file.path(), "warning: " + dump::describeIrregularity(irregularity));
    }
    // Empties the list for the next entry but keeps its memory.
    found.clear();
  }
  // The loop ends in the same way at the end of the file and at a damage, so this test tells them
  // apart. It comes before the comparison of counts, since a walk cut short has not seen all
  // entries.
  if (scanner.damage()) {
    reportProblem(file.path(), dump::describeDamage(*scanner.damage()));
    return exitDamaged;
  }
  // A wrong count is told but does not change the status: a head of 5 above 3 sound entries still
  // ends with 0.
  if (auto head = dump::countIrregularity(scanner.commandCount(), scanner.entriesRead())) {
    reportProblem(file.path(), "warning: " + dump::describeIrregularity(*head));
  }
  return exitSound;
}

// The outline in a first walk, the report in a second.
int showDatabase(DatabaseFile& file, const Options& options) {
  // Both walks use this one input, so the file must be readable a second time; that is why
  // runCommandLine does not open it as one-pass for this function.
  dump::DescriptorInput input(file.fd());
  const dump::Outline outline = dump::readOutline(input, false);
  const dump::ReportOptions reportOptions{options.withAsmText};
  dump::EntryScanner scanner(input);
  dump::EntryView entry;
  if (options.mode == Mode::json) {
    dump::JsonReport report(std::cout, outline, reportOptions);
    report.head();
    while (scanner.next(entry)) report.entry(entry);
    // The report is ended after a damage too and is given that damage, so the document does not
    // stop after its last readable entry.
    report.end(scanner.damage());
  } else {
    dump::TextReport report(std::cout, outline, reportOptions);
    report.head();
    while (scanner.next(entry)) report.entry(entry);
  }
  // Flushes the report before a damage is named on standard error. If the output failed, that
  // failure is told instead of the damage.
  if (!outputWritten()) return exitDamaged;
  if (scanner.damage()) {
    reportProblem(file.path(), dump::describeDamage(*scanner.damage()));
    return exitDamaged;
  }
  return exitSound;
}

// A note leaves the exit status as it is, unlike the problems after which the callers return
// exitDamaged.
void noteOnError(const std::string& text) { std::cerr << "cmddump: note: " << text << "\n"; }

// The outline with the needs, in one walk; a damage is told, and what came
// before it is used.
dump::Outline outlineWithNeeds(DatabaseFile& file) {
  dump::DescriptorInput input(file.fd());
  return dump::readOutline(input, true);
}

// The common end of drawGraph and answerQuery: the answer is flushed first, then a damage met
// while reading the outline is named, and either failure gives status 1.
int endOfAnswer(DatabaseFile& file, const dump::Outline& outline) {
  if (!outputWritten()) return exitDamaged;
  if (!outline.damage) return exitSound;
  reportProblem(file.path(), dump::describeDamage(*outline.damage));
  return exitDamaged;
}

int drawGraph(DatabaseFile& file) {
  const dump::Outline outline = outlineWithNeeds(file);
  // Drawn even when the outline stopped at a damage; the graph then covers what was read before
  // it, and endOfAnswer turns the status to 1.
  dump::NeedsGraph(outline).writeDot(std::cout);
  return endOfAnswer(file, outline);
}

int answerQuery(DatabaseFile& file, const Options& options) {
  const dump::Outline outline = outlineWithNeeds(file);
  const dump::NeedsGraph graph(outline);
  const std::optional<size_t> node = graph.find(options.queried);
  // An unknown name ends the query with nothing on standard output, so a script can tell it by the
  // status from a command without needs, which gives an empty answer and 0.
  if (!node) {
    reportProblem(file.path(),
                  "no command '" + base::escapedForMessage(options.queried) + "' in the database");
    return exitDamaged;
  }
  if (outline.commandCount && !outline.countMatchesEntries()) {
    noteOnError("the count at the head differs from the entries, so needs are shown by number");
  }
  // Filled by whichever of the two queries runs, and told only after the answer.
  std::vector<std::vector<size_t>> cycles;
  const std::vector<size_t> found = options.mode == Mode::needs
                                        ? graph.needsOf(*node, options.transitive, cycles)
                                        : graph.neededBy(*node, options.transitive, cycles);
  std::string lines;
  for (const size_t each : found) lines += graph.shown(each) + "\n";
  std::cout << lines;
  // Cycles go to standard error, so standard output holds nothing but one command a line. Each
  // cycle gets its own note, with its members joined as "A, B".
  for (const std::vector<size_t>& cycle : cycles) {
    std::string members;
    for (const size_t member : cycle) {
      if (!members.empty()) members += ", ";
      members += graph.shown(member);
    }
    noteOnError("these commands need each other round a cycle: " + members);
  }
  return endOfAnswer(file, outline);
}

// Hands the writer two functions: one that runs the build on files it is given, and one that takes
// the finished text piece by piece. The problems it returns decide the status, and a single one is
// enough for 1.
int writeSource(DatabaseFile& file) {
  dump::DescriptorInput input(file.fd());
  // Passed in as a function, so that the code in dump/ can prove its source by a build without
  // naming the builder itself.
  const dump::Rebuild rebuild = [](host::FileSystem& files) {
    const builder::QuietBuild build = builder::buildQuietly(files);
    return dump::RebuildOutcome{build.status, build.lastRow};
  };
  // Writes straight to the descriptor, past the buffer of std::cout, and returns the error number
  // to the writer. This is why the mode does not call outputWritten.
  const auto out = [](const std::string& piece) {
    return host::writeStandardStream(STDOUT_FILENO, piece.data(), piece.size());
  };
  const dump::SourceResult result =
      dump::writeSource(input, rebuild, host::temporaryDirectory(), out);
  for (const std::string& problem : result.problems) reportProblem(file.path(), problem);
  return result.problems.empty() ? exitSound : exitDamaged;
}

// Called when an allocation fails, wherever it is: the message, written
// without taking memory, and the failure status. It ends the program at once
// rather than throwing, since a throw needs memory too; what standard output
// holds so far is written out.
[[noreturn]] void endForLackOfMemory() {
  static constexpr char message[] = "cmddump: memory exhausted\n";
  // The size of the array counts the closing zero byte, which is not part of the message.
  host::writeStandardStream(STDERR_FILENO, message, sizeof message - 1);
  // Unlike a return from main, std::exit does not destroy main's local objects, so the buffer that
  // StreamsOnDescriptors put into std::cout still exists when the stream is flushed at exit.
  std::exit(exitDamaged);
}

// Settles the request first, then opens the file once and gives it to the function of the chosen
// mode. Usage errors end with 2 before any file is touched.
int runCommandLine(int argc, char** argv) {
  Options options;
  host::CommandLine line = host::readCommandLine(argc, argv, optionTable, 1, options);
  // Tested only for a request to run, so that --help, --version or an earlier refusal keeps its
  // own answer. It has to stand before the switch, which acts on the refusal.
  if (line.request == host::CommandLine::Request::run && options.transitive &&
      options.mode != Mode::needs && options.mode != Mode::neededBy) {
    line.refuse("--transitive goes only with --needs or --needed-by");
  }
  switch (line.request) {
    case host::CommandLine::Request::refused:
      std::cerr << host::refusalMessage("cmddump", line.problem);
      return exitUsage;
    case host::CommandLine::Request::help:
      std::cout << helpText;
      return outputWritten() ? exitSound : exitDamaged;
    case host::CommandLine::Request::version:
      std::cout << host::versionText("cmddump");
      return outputWritten() ? exitSound : exitDamaged;
    case host::CommandLine::Request::run:
      break;
  }

  const std::string path = line.operands.empty() ? "COMMAND.DAT" : line.operands.front();
  DatabaseFile file;
  // These modes walk the file once. A mode that gains a second walk has to leave this list, or a
  // pipe would have nothing left for it; show and json are absent for that reason.
  const bool onePass = options.mode == Mode::check || options.mode == Mode::graph ||
                       options.mode == Mode::needs || options.mode == Mode::neededBy;
  if (!file.open(path, onePass)) return exitDamaged;
  try {
    switch (options.mode) {
      case Mode::check:
        return checkDatabase(file);
      case Mode::graph:
        return drawGraph(file);
      case Mode::needs:
      case Mode::neededBy:
        return answerQuery(file, options);
      case Mode::source:
        return writeSource(file);
      // Both leave the switch for the shared call below. With no default label, a compiler can
      // warn when a new Mode has no case here.
      case Mode::show:
      case Mode::json:
        break;
    }
    return showDatabase(file, options);
  } catch (const dump::InputFailure& failure) {
    // What was shown before the read failed goes out ahead of the message.
    std::cout.flush();
    reportProblem(path, std::string("cannot read: ") + std::strerror(failure.error));
    return exitDamaged;
  }
}

// Standard output and standard error through buffers that write again
// after EINTR, from the start of main to its end; the streams get their
// own buffers back before these go.
class StreamsOnDescriptors {
 public:
  // The members are set up in the order of their declaration, so both new buffers exist before the
  // streams are pointed at them. Each rdbuf call returns the buffer it replaces, which is kept for
  // the destructor.
  StreamsOnDescriptors()
      : output_(STDOUT_FILENO),
        errors_(STDERR_FILENO),
        outputBefore_(std::cout.rdbuf(&output_)),
        errorsBefore_(std::cerr.rdbuf(&errors_)) {}
  ~StreamsOnDescriptors() {
    // Has to come before the exchange, while std::cout still leads to output_; afterwards a flush
    // would reach the old buffer. std::cerr needs none, as it flushes after each output by
    // default.
    std::cout.flush();
    std::cout.rdbuf(outputBefore_);
    std::cerr.rdbuf(errorsBefore_);
  }
  // A copy's destructor would put the old buffers back while the first object is still in use.
  StreamsOnDescriptors(const StreamsOnDescriptors&) = delete;
  StreamsOnDescriptors& operator=(const StreamsOnDescriptors&) = delete;

 private:
  // Both buffers must stay declared above the two pointers, whose initialisers already hand them
  // to the streams.
  host::DescriptorOutput output_;
  host::DescriptorOutput errors_;
  // Borrowed from the streams and given back, not deleted here.
  std::streambuf* outputBefore_;
  std::streambuf* errorsBefore_;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last: every message below, the one about /dev/null included,
  // passes through its buffers.
  StreamsOnDescriptors streams;
  // Must come before any file is opened. A new file takes the lowest free descriptor, so with
  // descriptor 1 closed the database would land where standard output belongs.
  if (const int error = host::openStandardDescriptors(); error != 0) {
    std::cerr << "cmddump: /dev/null: " << std::strerror(error) << "\n";
    return exitDamaged;
  }
  // A handler that returned would make the failed allocation try again without end, so this one
  // has to end the program.
  std::set_new_handler(endForLackOfMemory);
  return runCommandLine(argc, argv);
}
