// cmddump: shows or checks COMMAND.DAT, the database that cmdbuild writes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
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
#include "host/option_parser.h"
#include "host/standard_streams.h"

namespace {

// The database is sound; exitDamaged is also a missing or unreadable file,
// failed output, or no memory.
constexpr int exitSound = base::exitComplete;
using base::exitDamaged;
using base::exitUsage;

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
    "  -h, --help  show this help and exit\n"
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
    "  2  wrong usage\n"
    "Ctrl+C ends cmddump at once, by SIGINT.\n";

enum class Mode { show, json, check };

struct Options {
  Mode mode = Mode::show;
  std::string_view modeOption;  // the option that chose the mode, empty for show
  bool withAsmText = true;
};

// Takes the mode an option asks for; two options asking for different
// modes exclude each other.
std::string chooseMode(Options& options, Mode mode, std::string_view option) {
  if (!options.modeOption.empty() && options.mode != mode) {
    return std::string(options.modeOption) + " and " + std::string(option) +
           " cannot be used together";
  }
  options.mode = mode;
  options.modeOption = option;
  return "";
}

// Each option of cmddump and what it does.
constexpr std::array<host::Option<Options>, 3> optionTable{{
    {{"json"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::json, "--json");
     }},
    {{"check"},
     [](Options& options, const std::string&) {
       return chooseMode(options, Mode::check, "--check");
     }},
    {{"no-asm"},
     [](Options& options, const std::string&) {
       options.withAsmText = false;
       return std::string();
     }},
}};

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
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  if (!standardInput) ::close(fd);
  return readAll;
}

int checkDatabase(const std::string& path, const dump::Database& database) {
  if (database.damage) {
    reportProblem(path, dump::describeDamage(*database.damage));
    return exitDamaged;
  }
  for (const dump::Irregularity& found : dump::findIrregularities(database)) {
    reportProblem(path, "warning: " + dump::describeIrregularity(found));
  }
  return exitSound;
}

// Flushes standard output; false, with a message, when it refused a byte.
bool outputWritten() {
  errno = 0;
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "cmddump: cannot write the output";
  if (errno != 0) std::cerr << ": " << std::strerror(errno);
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
  host::writeStandardStream(STDERR_FILENO, message, sizeof message - 1);
  std::exit(exitDamaged);
}

int runCommandLine(int argc, char** argv) {
  Options options;
  const host::CommandLine line = host::readCommandLine(argc, argv, optionTable, 1, options);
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
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes)) return exitDamaged;
  const dump::Database database = dump::readDatabase(bytes);
  return options.mode == Mode::check ? checkDatabase(path, database)
                                     : showDatabase(path, database, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int error = host::openStandardDescriptors(); error != 0) {
    std::cerr << "cmddump: /dev/null: " << std::strerror(error) << "\n";
    return exitDamaged;
  }
  std::set_new_handler(endForLackOfMemory);
  return runCommandLine(argc, argv);
}
