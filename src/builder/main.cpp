// cmdbuild: builds COMMAND.DAT from the library LIB\*.TXT.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/message_text.h"
#include "builder/check_fix.h"
#include "builder/command_line.h"
#include "builder/driver.h"
#include "host/console_device.h"
#include "host/host.h"
#include "host/posix_file_system.h"
#include "host/standard_streams.h"
#include "host/system_failure.h"
#include "host/terminal_mode.h"
#include "host/write_all.h"

namespace {

// Standard output and error take what the screen takes: every byte, an
// interrupted write retried, a failed one dropped.
void writeStandardOutput(const char* bytes, size_t count) {
  host::writeAll(STDOUT_FILENO, bytes, count);
}

void writeMessage(const std::string& text) {
  host::writeAll(STDERR_FILENO, text.data(), text.size());
}

int writeOutput(const char* bytes, size_t count) {
  return host::writeStandardStream(STDOUT_FILENO, bytes, count);
}

int writeStandardError(const char* bytes, size_t count) {
  return host::writeStandardStream(STDERR_FILENO, bytes, count);
}

// Enters each directory of -C in turn; false, with the message written,
// when one cannot be entered.
bool enterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (::chdir(directory.c_str()) == 0) continue;
    writeMessage("cmdbuild: cannot enter '" + base::escapedForMessage(directory) +
                 "': " + std::strerror(errno) + "\n");
    return false;
  }
  return true;
}

// The directory a run works in as the caller names it: each directory of
// -C taken from the one before, an absolute one from the root.
std::string callerDirectory(const std::vector<std::string>& directories) {
  std::string joined;
  for (const std::string& directory : directories) {
    if (directory.empty() || directory == ".") continue;
    if (directory.front() == '/' || joined.empty()) {
      joined = directory;
    } else {
      joined += (joined.back() == '/' ? "" : "/") + directory;
    }
  }
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

// The answer to --help, --version or a wrong command line. An answer that
// standard output refuses (a full disk) is a failure, not a success.
int answerCommandLine(const builder::CommandLineAnswer& answer) {
  const std::string& text = answer.standardOutput;
  if (const int error = host::writeStandardStream(STDOUT_FILENO, text.data(), text.size())) {
    writeMessage(std::string("cmdbuild: cannot write the output: ") + std::strerror(error) + "\n");
    return base::exitOutputFailed;
  }
  writeMessage(answer.standardError);
  return answer.status;
}

// What the checker shows, and how: the source lines and colours only where
// a person watches standard error on a terminal, unless --color says more.
builder::CheckOptions checkOptions(const builder::CommandLineAnswer& answer) {
  using Colour = builder::CommandLineAnswer::Colour;
  builder::CheckOptions options;
  options.strict = answer.strict;
  options.format = answer.format;
  options.warningChoices = answer.warningChoices;
  const bool terminal = host::screenIsTheTerminal();
  options.colour = answer.colour == Colour::always ||
                   (answer.colour == Colour::automatic && terminal && !host::noColourWanted());
  options.sourceLines = terminal;
  if (terminal) options.columns = host::terminalSize(STDERR_FILENO).columns;
  options.glyphs = host::localeGlyphSet();
  options.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  return options;
}

int runCommandLine(int argc, char** argv) {
  const builder::CommandLineAnswer answer = builder::readCommandLine(argc, argv);
  if (!answer.build) return answerCommandLine(answer);
  if (!enterDirectories(answer.directories)) return base::exitUsage;
  host::PosixFileSystem files;
  host::LinuxConsole console;
  host::Host linuxHost;
  linuxHost.files = &files;
  linuxHost.console = &console;
  linuxHost.obtainMemory = [](size_t size) { return std::malloc(size); };
  linuxHost.releaseMemory = [](void* block) { std::free(block); };
  linuxHost.writeStandardOutput = writeStandardOutput;
  linuxHost.writeStandardError = writeStandardError;
  linuxHost.callerDirectory = callerDirectory(answer.directories);
  using Fixing = builder::CommandLineAnswer::Fixing;
  if (answer.fixing != Fixing::none) {
    linuxHost.writeOutput = writeOutput;
    return builder::runFixProgram(
        linuxHost, checkOptions(answer),
        answer.fixing == Fixing::diff ? builder::FixMode::diff : builder::FixMode::fix);
  }
  if (answer.check) return builder::runCheckProgram(linuxHost, checkOptions(answer));
  const int status = builder::runProgram(linuxHost);
  if (status != base::endedByBreak) return status;
  // The run's state is gone, every file closed and the terminal's mode
  // given back: now the process ends by the interrupt it honoured.
  host::endByInterrupt();
  return base::exitInterrupted;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int error = host::openStandardDescriptors(); error != 0) {
    writeMessage(std::string("cmdbuild: /dev/null: ") + std::strerror(error) + "\n");
    return host::systemFailureCode(error);
  }
  try {
    return runCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    // No memory for the command line's answer: what the start-up check
    // says when it has none.
    writeStandardOutput(builder::programTooBig.data(), builder::programTooBig.size());
    return base::exitProgramTooBig;
  }
}
