// cmddump: shows or checks COMMAND.DAT, the database that cmdbuild writes.
// The entry point is where the two sides meet: the modes live in dump/,
// and --source is handed the build's own passes (builder/quiet_build.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/database_layout.h"
#include "builder/quiet_build.h"
#include "base/exit_status.h"
#include "base/message_text.h"
#include "dump/byte_input.h"
#include "dump/database_reader.h"
#include "dump/entry_scanner.h"
#include "dump/needs_graph.h"
#include "dump/outline.h"
#include "dump/report.h"
#include "dump/source_writer.h"
#include "host/descriptor_output.h"
#include "host/retry_interrupted.h"
#include "host/standard_streams.h"

namespace {

// The database is sound; exitDamaged is also a missing or unreadable file,
// failed output, or no memory.
constexpr int exitSound = base::exitComplete;
using base::exitDamaged;
using base::exitUsage;

const char usageText[] =
    "Usage: cmddump [--json | --check] [--no-asm] [FILE]\n"
    "Try 'cmddump --help' for more information.\n";

const char helpText[] =
    "Usage: cmddump [--json | --check] [--no-asm] [FILE]\n"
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
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "A damaged file is shown as far as it can be read, then the damage is\n"
    "named on standard error with its entry number and byte offset.\n"
    "\n"
    "Exit status:\n"
    "  0  the file is sound (a count at the head that differs from the number\n"
    "     of entries is only a warning: an interrupted run leaves it)\n"
    "  1  the file is missing, unreadable or damaged, the output failed, or\n"
    "     memory ran out\n"
    "  2  wrong usage\n";

enum class Mode { show, json, check, source, graph, needs, neededBy };

struct Options {
  Mode mode = Mode::show;
  bool withAsmText = true;
  bool transitive = false;
  bool help = false;
  bool version = false;
  std::string queried;  // the NAME of --needs and --needed-by
  std::vector<std::string> files;
};

// The message of a wrong command line, empty when it is right.
std::string parseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> modes;
  bool optionsEnded = false;
  const auto chooseMode = [&](Mode mode, const std::string& option) {
    options.mode = mode;
    modes.push_back(option);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      options.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--json") {
      chooseMode(Mode::json, argument);
    } else if (argument == "--check") {
      chooseMode(Mode::check, argument);
    } else if (argument == "--source") {
      chooseMode(Mode::source, argument);
    } else if (argument == "--graph") {
      chooseMode(Mode::graph, argument);
    } else if (argument == "--needs" || argument == "--needed-by") {
      if (i + 1 == argc) return "option '" + argument + "' needs a NAME";
      chooseMode(argument == "--needs" ? Mode::needs : Mode::neededBy, argument);
      options.queried = argv[++i];
    } else if (argument.starts_with("--needs=") || argument.starts_with("--needed-by=")) {
      const size_t equals = argument.find('=');
      chooseMode(argument[7] == '=' ? Mode::needs : Mode::neededBy, argument.substr(0, equals));
      options.queried = argument.substr(equals + 1);
    } else if (argument == "--transitive") {
      options.transitive = true;
    } else if (argument == "--no-asm") {
      options.withAsmText = false;
    } else {
      return "unknown option '" + base::escapedForMessage(argument) + "'";
    }
  }
  if (options.files.size() > 1) return "more than one file given";
  if (modes.size() > 1) return modes[0] + " and " + modes[1] + " cannot be used together";
  if (options.transitive && options.mode != Mode::needs && options.mode != Mode::neededBy) {
    return "--transitive goes only with --needs or --needed-by";
  }
  return "";
}

void reportProblem(const std::string& path, const std::string& text) {
  std::cerr << "cmddump: " << base::escapedForMessage(path) << ": " << text << "\n";
}

// Where temporary files go: $TMPDIR, or /tmp.
std::string temporaryDirectory() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file the modes can read at any offset, as often as they need: a
// regular file as it is, anything else (standard input, a pipe, a device)
// first copied to a temporary file. False, with the message, when the
// file cannot be opened or read.
class DatabaseFile {
 public:
  ~DatabaseFile() {
    if (fd_ >= 0 && owned_) host::closeDescriptor(fd_);
  }
  // `onePass`: the mode reads the file once from its start, so a file
  // that is not regular is read as it comes.
  bool open(const std::string& path, bool onePass) {
    path_ = path;
    const bool standardInput = path == "-";
    fd_ = standardInput ? STDIN_FILENO
                        : host::retryInterrupted(
                              [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    owned_ = !standardInput;
    if (fd_ < 0) {
      reportProblem(path, std::string("cannot open: ") + std::strerror(errno));
      return false;
    }
    struct stat status {};
    if (onePass) return true;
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
    const std::string directory = temporaryDirectory();
    int copy = host::retryInterrupted(
        [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (copy < 0) {
      std::string name = directory + "/cmddump-XXXXXX";
      copy = host::retryInterrupted([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
      if (copy >= 0) host::retryInterrupted([&] { return ::unlink(name.c_str()); });
    }
    if (copy < 0) {
      reportProblem(path_, "cannot make a temporary copy in " + base::escapedForMessage(directory) +
                               ": " + std::strerror(errno));
      return false;
    }
    std::vector<char> block(1 << 16);
    for (;;) {
      const ssize_t count = ::read(fd_, block.data(), block.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        reportProblem(path_, std::string("cannot read: ") + std::strerror(errno));
        host::closeDescriptor(copy);
        return false;
      }
      if (count == 0) break;
      if (const int error = host::writeStandardStream(copy, block.data(), static_cast<size_t>(count))) {
        reportProblem(path_, std::string("cannot write its temporary copy: ") + std::strerror(error));
        host::closeDescriptor(copy);
        return false;
      }
    }
    if (::lseek(copy, 0, SEEK_SET) != 0) {
      reportProblem(path_, std::string("cannot read its temporary copy: ") + std::strerror(errno));
      host::closeDescriptor(copy);
      return false;
    }
    if (owned_) host::closeDescriptor(fd_);
    fd_ = copy;
    owned_ = true;
    return true;
  }

  std::string path_;
  int fd_ = -1;
  bool owned_ = false;
};

// Flushes standard output; false, with a message, when it refused a byte.
bool outputWritten() {
  std::cout.flush();
  if (std::cout) return true;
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
    dump::findEntryIrregularities(entry, *scanner.commandCount(), found);
    for (const dump::Irregularity& irregularity : found) {
      reportProblem(file.path(), "warning: " + dump::describeIrregularity(irregularity));
    }
    found.clear();
  }
  if (scanner.damage()) {
    reportProblem(file.path(), dump::describeDamage(*scanner.damage()));
    return exitDamaged;
  }
  if (auto head = dump::countIrregularity(scanner.commandCount(), scanner.entriesRead())) {
    reportProblem(file.path(), "warning: " + dump::describeIrregularity(*head));
  }
  return exitSound;
}

// The outline in a first walk, the report in a second.
int showDatabase(DatabaseFile& file, const Options& options) {
  dump::DescriptorInput input(file.fd());
  const dump::Outline outline = dump::readOutline(input, false);
  const dump::ReportOptions reportOptions{options.withAsmText};
  dump::EntryScanner scanner(input);
  dump::EntryView entry;
  if (options.mode == Mode::json) {
    dump::JsonReport report(std::cout, outline, reportOptions);
    report.head();
    while (scanner.next(entry)) report.entry(entry);
    report.end(scanner.damage());
  } else {
    dump::TextReport report(std::cout, outline, reportOptions);
    report.head();
    while (scanner.next(entry)) report.entry(entry);
  }
  if (!outputWritten()) return exitDamaged;
  if (scanner.damage()) {
    reportProblem(file.path(), dump::describeDamage(*scanner.damage()));
    return exitDamaged;
  }
  return exitSound;
}

void noteOnError(const std::string& text) { std::cerr << "cmddump: note: " << text << "\n"; }

// The outline with the needs, in one walk; a damage is told, and what came
// before it is used.
dump::Outline outlineWithNeeds(DatabaseFile& file) {
  dump::DescriptorInput input(file.fd());
  return dump::readOutline(input, true);
}

int endOfAnswer(DatabaseFile& file, const dump::Outline& outline) {
  if (!outputWritten()) return exitDamaged;
  if (!outline.damage) return exitSound;
  reportProblem(file.path(), dump::describeDamage(*outline.damage));
  return exitDamaged;
}

int drawGraph(DatabaseFile& file) {
  const dump::Outline outline = outlineWithNeeds(file);
  dump::NeedsGraph(outline).writeDot(std::cout);
  return endOfAnswer(file, outline);
}

int answerQuery(DatabaseFile& file, const Options& options) {
  const dump::Outline outline = outlineWithNeeds(file);
  const dump::NeedsGraph graph(outline);
  const std::optional<size_t> node = graph.find(options.queried);
  if (!node) {
    reportProblem(file.path(),
                  "no command '" + base::escapedForMessage(options.queried) + "' in the database");
    return exitDamaged;
  }
  if (outline.commandCount && !outline.countMatchesEntries()) {
    noteOnError("the count at the head differs from the entries, so needs are shown by number");
  }
  std::vector<std::vector<size_t>> cycles;
  const std::vector<size_t> found = options.mode == Mode::needs
                                        ? graph.needsOf(*node, options.transitive, cycles)
                                        : graph.neededBy(*node, options.transitive, cycles);
  std::string lines;
  for (const size_t each : found) lines += graph.shown(each) + "\n";
  std::cout << lines;
  for (const std::vector<size_t>& cycle : cycles) {
    std::string members;
    for (const size_t member : cycle) members += (members.empty() ? "" : ", ") + graph.shown(member);
    noteOnError("these commands need each other round a cycle: " + members);
  }
  return endOfAnswer(file, outline);
}

int writeSource(DatabaseFile& file) {
  dump::DescriptorInput input(file.fd());
  const dump::Rebuild rebuild = [](host::FileSystem& files) {
    const builder::QuietBuild build = builder::buildQuietly(files);
    return dump::RebuildOutcome{build.status, build.lastRow};
  };
  const auto out = [](const std::string& piece) {
    return host::writeStandardStream(STDOUT_FILENO, piece.data(), piece.size());
  };
  const dump::SourceResult result = dump::writeSource(input, rebuild, temporaryDirectory(), out);
  for (const std::string& problem : result.problems) reportProblem(file.path(), problem);
  return result.problems.empty() ? exitSound : exitDamaged;
}

// Called when an allocation fails, wherever it is: the message, written
// without taking memory, and the failure status. It ends the program at once
// rather than throwing, since a throw needs memory too; what standard output
// holds so far is written out.
[[noreturn]] void endForLackOfMemory() {
  static constexpr char message[] = "cmddump: memory exhausted\n";
  host::writeStandardStream(STDERR_FILENO, message, sizeof message - 1);
  std::exit(exitDamaged);
}

int runCommandLine(int argc, char** argv) {
  Options options;
  const std::string usageError = parseArguments(argc, argv, options);
  if (!usageError.empty()) {
    std::cerr << "cmddump: " << usageError << "\n" << usageText;
    return exitUsage;
  }
  if (options.help || options.version) {
    std::cout << (options.help ? helpText : "cmddump " CMDBUILD_VERSION "\n");
    return outputWritten() ? exitSound : exitDamaged;
  }

  const std::string path = options.files.empty() ? "COMMAND.DAT" : options.files.front();
  DatabaseFile file;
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
      case Mode::show:
      case Mode::json:
        break;
    }
    return showDatabase(file, options);
  } catch (const dump::InputFailure& failure) {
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
  StreamsOnDescriptors()
      : output_(STDOUT_FILENO),
        errors_(STDERR_FILENO),
        outputBefore_(std::cout.rdbuf(&output_)),
        errorsBefore_(std::cerr.rdbuf(&errors_)) {}
  ~StreamsOnDescriptors() {
    std::cout.flush();
    std::cout.rdbuf(outputBefore_);
    std::cerr.rdbuf(errorsBefore_);
  }
  StreamsOnDescriptors(const StreamsOnDescriptors&) = delete;
  StreamsOnDescriptors& operator=(const StreamsOnDescriptors&) = delete;

 private:
  host::DescriptorOutput output_;
  host::DescriptorOutput errors_;
  std::streambuf* outputBefore_;
  std::streambuf* errorsBefore_;
};

}  // namespace

int main(int argc, char** argv) {
  StreamsOnDescriptors streams;
  if (const int error = host::openStandardDescriptors(); error != 0) {
    std::cerr << "cmddump: /dev/null: " << std::strerror(error) << "\n";
    return exitDamaged;
  }
  std::set_new_handler(endForLackOfMemory);
  return runCommandLine(argc, argv);
}
