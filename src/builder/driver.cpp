#include "builder/driver.h"

#include <new>
#include <optional>
#include <string>

#include "base/exit_status.h"
#include "builder/build_run.h"
#include "builder/check.h"
#include "builder/check_report.h"
#include "builder/check_source.h"
#include "builder/failure_account.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/shadow_file_system.h"
#include "textio/console.h"
#include "textio/end_run.h"
#include "textio/failure_report.h"
#include "textio/file_table.h"
#include "textio/reader.h"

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

// Kept before the end of the run closes the file being read; the account
// of a failure must never become a second one.
std::optional<FailedBuild> keepFailure(const base::RunError& failure, Stage stage) noexcept {
  try {
    return FailedBuild{failure, stage, textio::readSite(1)};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int runBuild() {
  int status = base::exitComplete;
  Stage stage = Stage::other;
  std::optional<FailedBuild> failed;
  try {
    try {
      mainSequence(stage);
      textio::finishRun();
    } catch (const base::RunError& failure) {
      failed = keepFailure(failure, stage);
      textio::reportFailure(failure);
    } catch (const std::bad_alloc&) {
      // Memory that a container of the standard library could not have,
      // wherever in the run: no operation of the tool named the place.
      textio::reportFailure(
          base::RunError{base::codeNoMemory, base::failureLocation(base::Caller::current())});
    }
  } catch (const base::RunEnded& ended) {
    status = ended.status;
  }
  if (failed) tellFailure(*failed);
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

namespace {

// A copy being written is held in memory up to this many bytes: the copies
// that wait for their parse take most of the check's memory, and most copies
// are far smaller.
constexpr size_t checkHeldBytes = 1024 * 1024;

// What ends a check before its end, without a source to place it in.
Diagnostic checkStopped(base::FailureCode code, std::string text) {
  Diagnostic failure;
  failure.error = true;
  failure.code = code;
  failure.text = std::move(text);
  return failure;
}

}  // namespace

int runCheckProgram(const host::Host& host, const CheckOptions& options, Diagnostic* stop,
                    std::vector<SourceFixes>* fixes) {
  // The library is read through the shadow, which keeps what the passes
  // write in memory; no console is opened.
  host::ShadowFileSystem shadow(*host.files, "COMMAND.DAT", checkHeldBytes);
  host::Host checking = host;
  checking.files = &shadow;
  checking.console = nullptr;
  // Collecting fixes, the check reports nothing: a failure is told in its
  // line.
  CheckOptions reportOptions = options;
  if (fixes != nullptr) reportOptions.format = CheckFormat::gcc;
  CheckReport report(reportOptions, checking.writeStandardError);
  void* block = checking.obtainMemory(sizeof(BuildRun));
  BuildRun* run = block == nullptr ? nullptr : startRun(checking, block);
  if (run == nullptr) {
    checking.writeStandardOutput(programTooBig.data(), programTooBig.size());
    // A tool that reads the document finds one there too.
    if (reportOptions.format != CheckFormat::gcc) {
      report.stopped(checkStopped(base::codeNoMemory, "no memory for the check's tables"), 0,
                     base::exitProgramTooBig);
    }
    return base::exitProgramTooBig;
  }
  int status = checkFound;
  try {
    status = runCheck(shadow, options, report, stop, fixes);
  } catch (const std::bad_alloc&) {
    // Said, so that a 7 is never taken for a verdict on the library; the
    // check's tables are gone by now, which gives the memory to say it.
    textio::closeAllFiles();
    status = base::exitProgramTooBig;
    report.stopped(
        checkStopped(base::codeNoMemory, "no memory left; the check stopped before its end"),
        tables().fileCount, status);
  } catch (const base::RunError& failure) {
    // A refused request of a temporary file the check keeps its tables in,
    // met where no source's findings can take it.
    textio::closeAllFiles();
    status = checkFound;
    report.stopped(refusalDiagnostic(failure), tables().fileCount, status);
  }
  releaseRun(checking, run);
  return status;
}

}  // namespace builder
