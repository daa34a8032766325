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

}  // namespace

int runBuild() {
  int status = base::exitComplete;
  try {
    try {
      mainSequence();
      textio::endRun(base::exitComplete);
    } catch (const base::RunError& failure) {
      textio::reportFailure(failure);
    }
  } catch (const base::RunEnded& ended) {
    status = ended.status;
  }
  return status;
}

int runProgram(const host::Host& host) {
  void* block = host.obtainMemory(sizeof(BuildRun));
  if (block == nullptr) {
    static constexpr char text[] = "Program too big";
    host.writeStandardOutput(text, sizeof text - 1);
    return base::exitProgramTooBig;
  }
  auto* run = new (block) BuildRun(host);
  if (host.console != nullptr) run->attachConsole(host.console->open());
  const int status = runBuild();
  run->~BuildRun();
  host.releaseMemory(block);
  return status;
}

}  // namespace builder
