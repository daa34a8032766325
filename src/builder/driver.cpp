#include "builder/driver.h"

#include <new>
#include <string>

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
  try {
    try {
      mainSequence();
      textio::endRun(textio::exitComplete);
    } catch (const textio::RunError& failure) {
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

}  // namespace builder
