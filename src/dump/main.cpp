// cmddump: shows or checks COMMAND.DAT, the database that cmdbuild writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/database_layout.h"
#include "base/exit_status.h"
#include "base/message_text.h"
#include "dump/database_reader.h"
#include "dump/report.h"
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

enum class Mode { show, json, check };

// `files` takes all file arguments, so that a second one can be refused once parsing is done.
struct Options {
  Mode mode = Mode::show;
  bool withAsmText = true;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

// The message of a wrong command line, empty when it is right.
std::string parseArguments(int argc, char** argv, Options& options) {
  // Both flags are kept until the end, so the clash of --json and --check is found in either
  // order.
  bool json = false;
  bool check = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone - is a file name here (standard input), and so is an empty argument. Behind --
    // everything is a file, even --json or another --.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      options.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--json") {
      json = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--no-asm") {
      options.withAsmText = false;
    } else {
      // Stops at the first unknown option, so a usage error wins over --help wherever that stands.
      return "unknown option '" + base::escapedForMessage(argument) + "'";
    }
  }
  if (options.files.size() > 1) return "more than one file given";
  if (json && check) return "--json and --check cannot be used together";
  options.mode = check ? Mode::check : json ? Mode::json : Mode::show;
  return "";
}

void reportProblem(const std::string& path, const std::string& text) {
  std::cerr << "cmddump: " << base::escapedForMessage(path) << ": " << text << "\n";
}

// No database the builder writes is larger: the head, then 4,096 entries of
// a 32,750-byte name, the record and a 32,750-byte text.
constexpr size_t largestDatabase =
    base::headSize + 4096 * (base::nameLengthSize + 32750 + base::recordSize + 32750);

// The whole content of the file; false with a message when it cannot be read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO
                               : host::retryInterrupted(
                                     [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    reportProblem(path, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  uint8_t chunk[65536];
  bool readAll = true;
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      reportProblem(path, std::string("cannot read: ") + std::strerror(errno));
      readAll = false;
    }
    if (count <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + count);
    if (bytes.size() > largestDatabase) {
      reportProblem(path, "too large to be a command database (over " +
                              std::to_string(largestDatabase) + " bytes)");
      readAll = false;
      break;
    }
  }
  if (!standardInput) host::closeDescriptor(fd);
  return readAll;
}

int checkDatabase(const std::string& path, const dump::Database& database) {
  // Damage ends the check before the irregularities are looked at: entries behind it were not
  // read, so a differing count would say little.
  if (database.damage) {
    reportProblem(path, dump::describeDamage(*database.damage));
    return exitDamaged;
  }
  // Warnings do not change the exit status, so a file with a wrong count alone still ends with 0.
  for (const dump::Irregularity& found : dump::findIrregularities(database)) {
    reportProblem(path, "warning: " + dump::describeIrregularity(found));
  }
  return exitSound;
}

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

int showDatabase(const std::string& path, const dump::Database& database, const Options& options) {
  const dump::ReportOptions reportOptions{options.withAsmText};
  if (options.mode == Mode::json) {
    dump::writeJsonReport(std::cout, database, reportOptions);
  } else {
    dump::writeTextReport(std::cout, database, reportOptions);
  }
  // Tested before the damage is named: if the output failed, that is the only problem reported,
  // and the status is the same for both. The flush also puts the report out ahead of the damage
  // message.
  if (!outputWritten()) return exitDamaged;
  if (database.damage) {
    reportProblem(path, dump::describeDamage(*database.damage));
    return exitDamaged;
  }
  return exitSound;
}

// Called when an allocation fails, wherever it is: the message, written
// without taking memory, and the failure status. It ends the program at once
// rather than throwing, since a throw needs memory too; what standard output
// holds so far is written out.
[[noreturn]] void endForLackOfMemory() {
  static constexpr char message[] = "cmddump: memory exhausted\n";
  // The size without the final zero byte, which belongs to the array but not to the message.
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
  // Answered before any file is opened, so a missing COMMAND.DAT does not matter. With both
  // options given, the help is shown.
  if (options.help || options.version) {
    std::cout << (options.help ? helpText : "cmddump " CMDBUILD_VERSION "\n");
    return outputWritten() ? exitSound : exitDamaged;
  }

  // The default applies only when no file is named; an empty argument counts as a file and is
  // opened as it stands.
  const std::string path = options.files.empty() ? "COMMAND.DAT" : options.files.front();
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes)) return exitDamaged;
  const dump::Database database = dump::readDatabase(bytes);
  // A damaged database comes this far too, since `readDatabase` returns what it could read; both
  // ways turn the damage into the exit status.
  return options.mode == Mode::check ? checkDatabase(path, database)
                                     : showDatabase(path, database, options);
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
