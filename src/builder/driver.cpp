#include "builder/driver.h"

#include <new>
#include <string>

#include "base/exit_status.h"
#include "builder/build_run.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/end_run.h"
#include "textio/failure_report.h"

namespace builder {

using base::ByteString;

ByteString numberField(int count, int width) {
  const std::string digits = std::to_string(count);
  if (static_cast<int>(digits.size()) > width) return ByteString("%" + digits);
  return ByteString(std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits);
}

void printSummary() {
  textio::printString(
      base::concat(base::concat("Found ", numberField(tables().commandCount, 3)), " commands in "));
  textio::printString(base::concat(numberField(tables().fileCount, 2), " .TXT files."));
  textio::printLineEnd();
}

namespace {

void mainSequence() {
  textio::clearScreen();
  scanLibrary();
  cleanSources();
  collectNames();
  includeCommands();
  deleteTemps();
  textio::printLineEnd();
  printSummary();
}

void releaseRun(const host::Host& host, BuildRun* run) {
  run->~BuildRun();
  host.releaseMemory(run);
}

// The run's state in the block, then the console with its own buffers;
// nullptr, with the block given back and nothing shown or touched, when
// memory for the console cannot be had.
BuildRun* startRun(const host::Host& host, void* block) {
  auto* run = new (block) BuildRun(host);
  try {
    if (host.console != nullptr) run->attachConsole(host.console->open());
    return run;
  } catch (const std::bad_alloc&) {
    releaseRun(host, run);
    return nullptr;
  }
}

}  // namespace

int runBuild() {
  int status = base::exitComplete;
  try {
    try {
      mainSequence();
      textio::finishRun();
    } catch (const base::RunError& failure) {
      textio::reportFailure(failure);
    } catch (const std::bad_alloc&) {
      // Memory that a container of the standard library could not have,
      // wherever in the run: no operation of the tool named the place.
      textio::reportFailure(base::RunError{7, base::failureLocation(base::Caller::current())});
    }
  } catch (const base::RunEnded& ended) {
    status = ended.status;
  }
  return status;
}

int runProgram(const host::Host& host) {
  void* block = host.obtainMemory(sizeof(BuildRun));
  BuildRun* run = block == nullptr ? nullptr : startRun(host, block);
  if (run == nullptr) {
    host.writeStandardOutput(programTooBig.data(), programTooBig.size());
    return base::exitProgramTooBig;
  }
  const int status = runBuild();
  releaseRun(host, run);
  return status;
}

}  // namespace builder
