// cmdbuild: builds COMMAND.DAT from the library LIB\*.TXT.
#include <unistd.h>

#include <cstdlib>

#include "builder/driver.h"
#include "host/host.h"
#include "host/posix_file_system.h"

namespace {

void writeStandardOutput(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace

int main() {
  host::Host run;
  run.files = &host::posixFileSystem();
  run.obtainMemory = [](size_t size) { return std::malloc(size); };
  run.releaseMemory = [](void* block) { std::free(block); };
  run.writeStandardOutput = writeStandardOutput;
  host::install(run);
  return builder::runProgram(host::openConsole);
}
