// cmdbuild: builds COMMAND.DAT from the library LIB\*.TXT.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "builder/command_line.h"
#include "builder/driver.h"
#include "host/host.h"
#include "host/posix_file_system.h"
#include "host/standard_streams.h"
#include "host/tty_screen.h"
#include "textio/failure.h"
#include "textio/message_text.h"

namespace {

// Standard output and error take what the screen takes: every byte, an
// interrupted write retried, a failed one dropped.
void writeAll(int fd, const char* bytes, size_t count) { host::writeToScreen(fd, bytes, count); }

void writeStandardOutput(const char* bytes, size_t count) { writeAll(STDOUT_FILENO, bytes, count); }

void writeMessage(const std::string& text) { writeAll(STDERR_FILENO, text.data(), text.size()); }

void writeStandardError(const char* bytes, size_t count) { writeAll(STDERR_FILENO, bytes, count); }

// Enters each directory of -C in turn; false, with the message written,
// when one cannot be entered.
bool enterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (::chdir(directory.c_str()) == 0) continue;
    writeMessage("cmdbuild: cannot enter '" + textio::escapedForMessage(directory) +
                 "': " + std::strerror(errno) + "\n");
    return false;
  }
  return true;
}

// The answer to --help, --version or a wrong command line. An answer that
// standard output refuses (a full disk) is a failure, not a success.
int answerCommandLine(const builder::CommandLineAnswer& answer) {
  const std::string& text = answer.standardOutput;
  if (const int error = host::writeStandardStream(STDOUT_FILENO, text.data(), text.size())) {
    writeMessage(std::string("cmdbuild: cannot write the output: ") + std::strerror(error) + "\n");
    return builder::exitOutputFailed;
  }
  writeMessage(answer.standardError);
  return answer.status;
}

int runCommandLine(int argc, char** argv) {
  const builder::CommandLineAnswer answer = builder::readCommandLine(argc, argv);
  if (!answer.build) return answerCommandLine(answer);
  if (!enterDirectories(answer.directories)) return builder::exitUsage;
  host::Host run;
  run.files = &host::posixFileSystem();
  run.obtainMemory = [](size_t size) { return std::malloc(size); };
  run.releaseMemory = [](void* block) { std::free(block); };
  run.writeStandardOutput = writeStandardOutput;
  run.writeStandardError = writeStandardError;
  host::install(run);
  if (answer.check) return builder::runCheckProgram(answer.strict);
  return builder::runProgram(host::openConsole);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int error = host::openStandardDescriptors(); error != 0) {
    writeMessage(std::string("cmdbuild: /dev/null: ") + std::strerror(error) + "\n");
    return textio::systemFailureCode(error);
  }
  try {
    return runCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    // No memory for the command line's answer: what the start-up check
    // says when it has none.
    writeStandardOutput(builder::programTooBig.data(), builder::programTooBig.size());
    return textio::exitProgramTooBig;
  }
}
