#include "builder/driver.h"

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

}  // namespace

int runBuild() {
  int status = textio::exitComplete;
  try {
    try {
      mainSequence();
      textio::endRun(textio::exitComplete);
    } catch (const textio::RunError& failure) {
      textio::reportFailure(failure);
    }
  } catch (const textio::RunEnded& ended) {
    status = ended.status;
  }
  return status;
}

int runProgram(host::ConsoleDevices (*openConsole)()) {
  host::Host& run = host::current();
  if (!obtainRunMemory()) {
    static constexpr char text[] = "Program too big";
    run.writeStandardOutput(text, sizeof text - 1);
    return textio::exitProgramTooBig;
  }
  const host::ConsoleDevices console = openConsole();
  run.screen = console.screen;
  run.keyboard = console.keyboard;
  const int status = runBuild();
  releaseRunMemory();
  return status;
}

}  // namespace builder
