#include "builder/driver.h"

#include <new>
#include <optional>
#include <string>

#include "builder/check.h"
#include "builder/failure_account.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/host.h"
#include "textio/console.h"
#include "textio/files.h"

namespace builder {

using textio::ByteString;

ByteString numberField(int count, int width) {
  const std::string digits = std::to_string(count);
  if (static_cast<int>(digits.size()) > width) return ByteString("%" + digits);
  return ByteString(std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits);
}

void printSummary() {
  textio::printString(
      textio::concat(textio::concat("Found ", numberField(commandCount, 3)), " commands in "));
  textio::printString(textio::concat(numberField(fileCount, 2), " .TXT files."));
  textio::printLineEnd();
}

namespace {

// `stage` follows the passes, for the account of a failure.
void mainSequence(Stage& stage) {
  textio::clearScreen();
  stage = Stage::scan;
  scanLibrary();
  stage = Stage::clean;
  cleanSources();
  stage = Stage::discover;
  collectNames();
  stage = Stage::include;
  includeCommands();
  stage = Stage::other;
  deleteTemps();
  textio::printLineEnd();
  printSummary();
}

// Kept before the end of the run closes the file being read; the account
// of a failure must never become a second one.
std::optional<FailedBuild> keepFailure(const textio::RunError& failure, Stage stage) noexcept {
  try {
    return FailedBuild{failure, stage, textio::readSite(1)};
  } catch (...) {
    return std::nullopt;
  }
}

bool obtainRunMemory() {
  if (!textio::obtainFileTable()) return false;
  if (obtainNameTables()) return true;
  textio::releaseFileTable();
  return false;
}

void releaseRunMemory() {
  releaseNameTables();
  textio::releaseFileTable();
}

// The run's tables, then the console with its own buffers; false, with
// nothing shown or touched, when memory for either cannot be had.
bool startUp(host::ConsoleDevices (*openConsole)()) {
  if (!obtainRunMemory()) return false;
  try {
    const host::ConsoleDevices console = openConsole();
    host::current().screen = console.screen;
    host::current().keyboard = console.keyboard;
    return true;
  } catch (const std::bad_alloc&) {
    releaseRunMemory();
    return false;
  }
}

}  // namespace

int runBuild() {
  int status = textio::exitComplete;
  Stage stage = Stage::other;
  std::optional<FailedBuild> failed;
  try {
    try {
      mainSequence(stage);
      textio::endRun(textio::exitComplete);
    } catch (const textio::RunError& failure) {
      failed = keepFailure(failure, stage);
      textio::reportFailure(failure);
    } catch (const std::bad_alloc&) {
      // Memory that a container of the standard library could not have,
      // wherever in the run: no operation of the tool named the place.
      textio::reportFailure(
          textio::RunError{7, textio::failureLocation(textio::Caller::current())});
    }
  } catch (const textio::RunEnded& ended) {
    status = ended.status;
  }
  if (failed) tellFailure(*failed);
  return status;
}

int runProgram(host::ConsoleDevices (*openConsole)()) {
  if (!startUp(openConsole)) {
    host::current().writeStandardOutput(programTooBig.data(), programTooBig.size());
    return textio::exitProgramTooBig;
  }
  const int status = runBuild();
  releaseRunMemory();
  return status;
}

int runCheckProgram(bool strict) {
  host::Host& run = host::current();
  if (!obtainRunMemory()) {
    static constexpr char text[] = "Program too big";
    run.writeStandardOutput(text, sizeof text - 1);
    return textio::exitProgramTooBig;
  }
  const int status = runCheck(strict);
  releaseRunMemory();
  return status;
}

}  // namespace builder
