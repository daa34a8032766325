#include "builder/failure_account.h"

#include "builder/check_source.h"
#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/dos_path.h"
#include "host/shadow_file_system.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/run.h"

namespace builder {

namespace {

std::string lastComponentUpper(const std::string& path) {
  return host::upperCaseAscii(path.substr(path.rfind('/') + 1));
}

// The position in LibraryFiles of the source whose file (the source itself
// while cleaning, its copy afterwards) was being read; 0 when none matches.
int sourceRead(const FailedBuild& failed) {
  const std::string name = lastComponentUpper(failed.reading->path);
  const char* extension = failed.stage == Stage::clean ? "TXT" : "$$$";
  const NameTables& names = tables();
  for (int i = 1; i <= names.fileCount; ++i) {
    const std::string base(names.LibraryFiles[i].view());
    if (host::upperCaseAscii(base + extension) == name) return i;
  }
  return 0;
}

Diagnostic withoutPosition(const FailedBuild& failed) {
  Diagnostic error;
  error.error = true;
  error.code = failed.failure.code;
  if (failed.reading) error.path = failed.reading->path;
  error.text = base::foundText(failed.failure.code);
  return error;
}

// The include pass over the source once more, with the checker watching,
// so that the account knows what the parser was reading when it failed.
Diagnostic replayInclude(const FailedBuild& failed, int position, const SourceText& text) {
  FirstDefinitions definitions;
  Findings warnings(1, true);  // only the failure is told
  SourceChecker checker(text, definitions, {}, warnings);
  Diagnostic account = withoutPosition(failed);
  try {
    createDatabase();
    includeSource(position, &checker);
  } catch (const base::RunError& again) {
    if (again.code == failed.failure.code) account = checker.failure(again, textio::readStart(1));
  }
  textio::closeAllFiles();
  return account;
}

// Reads the failing source once more over a file system that keeps the
// cleaned copy in memory, and places the failure in it.
Diagnostic placeReadFailure(const FailedBuild& failed, int position) {
  textio::Run& run = textio::run();
  host::FileSystem* real = run.host.files;
  host::ShadowFileSystem shadow(*real, "COMMAND.DAT");
  run.host.files = &shadow;
  run.paths = host::DosPaths(&shadow);
  Diagnostic account = withoutPosition(failed);
  std::string path;
  RawSource raw;
  try {
    path = sourceHostPath(position);
    raw = scanRawSource(shadow, path);
  } catch (const base::RunError&) {
    // The source cannot be read once more: the failure without a position.
    run.host.files = real;
    run.paths = host::DosPaths(real);
    return account;
  }
  SourceText text(path, std::move(raw));
  try {
    cleanSource(position, &text);
    account = failed.stage == Stage::include ? replayInclude(failed, position, text)
                                             : readFailureDiagnostic(failed.stage, failed.failure,
                                                                     failed.reading->start, text);
  } catch (const base::RunError&) {
    textio::closeAllFiles();
    if (failed.stage == Stage::clean) {
      account = readFailureDiagnostic(failed.stage, failed.failure, failed.reading->start, text);
    }
  }
  run.host.files = real;
  run.paths = host::DosPaths(real);
  return account;
}

Diagnostic accountOf(const FailedBuild& failed) {
  if (!failed.failure.detail.path.empty()) return refusalDiagnostic(failed.failure);
  const bool readingSource =
      failed.reading && (failed.stage == Stage::clean || failed.stage == Stage::discover ||
                         failed.stage == Stage::include);
  const int position = readingSource ? sourceRead(failed) : 0;
  if (position == 0) return withoutPosition(failed);
  return placeReadFailure(failed, position);
}

}  // namespace

std::string failureAccount(const FailedBuild& failed) {
  return diagnosticLine(accountOf(failed)) + "\n";
}

void tellFailure(const FailedBuild& failed) {
  auto write = textio::run().host.writeStandardError;
  if (write == nullptr) return;
  try {
    const std::string line = failureAccount(failed);
    write(line.data(), line.size());
  } catch (...) {
    // The account is a help, never a second failure: the run has ended.
  }
}

}  // namespace builder
