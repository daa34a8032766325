// cmdbuild: builds COMMAND.DAT from the library LIB\*.TXT.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/command_line.h"
#include "builder/diagnostic.h"
#include "builder/driver.h"
#include "host/host.h"
#include "host/posix_file_system.h"
#include "host/tty_screen.h"

namespace {

// Standard output and error take what the screen takes: every byte, an
// interrupted write retried, a failed one dropped.
void writeAll(int fd, const char* bytes, size_t count) { host::writeToScreen(fd, bytes, count); }

void writeStandardOutput(const char* bytes, size_t count) { writeAll(STDOUT_FILENO, bytes, count); }

void writeStandardError(const char* bytes, size_t count) { writeAll(STDERR_FILENO, bytes, count); }

// Enters each directory of -C in turn; false, with the message written,
// when one cannot be entered.
bool enterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (::chdir(directory.c_str()) == 0) continue;
    const std::string message =
        "cmdbuild: cannot enter " + builder::quoted(directory) + ": " + std::strerror(errno) + "\n";
    writeStandardError(message.data(), message.size());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const builder::CommandLineAnswer answer = builder::readCommandLine(argc, argv);
  if (!answer.build) {
    writeAll(STDOUT_FILENO, answer.standardOutput.data(), answer.standardOutput.size());
    writeAll(STDERR_FILENO, answer.standardError.data(), answer.standardError.size());
    return answer.status;
  }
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
