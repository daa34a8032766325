// cmdbuild: builds COMMAND.DAT from the library LIB\*.TXT.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "builder/command_line.h"
#include "builder/driver.h"
#include "host/console_device.h"
#include "host/host.h"
#include "host/posix_file_system.h"
#include "host/write_all.h"

namespace {

// Standard output and error take what the screen takes: every byte, an
// interrupted write retried, a failed one dropped.
void writeStandardOutput(const char* bytes, size_t count) {
  host::writeAll(STDOUT_FILENO, bytes, count);
}

}  // namespace

int main(int argc, char** argv) {
  const builder::CommandLineAnswer answer = builder::readCommandLine(argc, argv);
  if (!answer.build) {
    writeStandardOutput(answer.standardOutput.data(), answer.standardOutput.size());
    host::writeAll(STDERR_FILENO, answer.standardError.data(), answer.standardError.size());
    return answer.status;
  }
  const std::unique_ptr<host::FileSystem> files = host::newPosixFileSystem();
  host::LinuxConsole console;
  host::Host linuxHost;
  linuxHost.files = files.get();
  linuxHost.console = &console;
  linuxHost.obtainMemory = [](size_t size) { return std::malloc(size); };
  linuxHost.releaseMemory = [](void* block) { std::free(block); };
  linuxHost.writeStandardOutput = writeStandardOutput;
  return builder::runProgram(linuxHost);
}
