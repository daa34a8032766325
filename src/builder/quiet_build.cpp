/*
 * Runs the whole program once on a host that has the caller's files, a quiet console and output
 * functions that discard their bytes, then returns the exit status and the console's last row.
 */
#include "builder/quiet_build.h"

#include <cstdlib>

#include "builder/driver.h"
#include "host/host.h"
#include "host/quiet_console.h"

namespace builder {

namespace {

void writeNothing(const char*, size_t) {}
int takeNothing(const char*, size_t) { return 0; }

}  // namespace

QuietBuild buildQuietly(host::FileSystem& files) {
  host::QuietConsole console;
  host::Host host;
  host.files = &files;
  host.console = &console;
  host.obtainMemory = std::malloc;
  host.releaseMemory = std::free;
  host.writeStandardOutput = writeNothing;
  host.writeStandardError = takeNothing;
  QuietBuild build;
  build.status = runProgram(host);
  build.lastRow = console.lastRow();
  return build;
}

}  // namespace builder
