#include "builder/check.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "builder/check_source.h"
#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/dos_path.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/run.h"

namespace builder {

namespace {

constexpr int inputFile = 1;
constexpr int outputFile = 2;

// Discovery's view of a source: where it counted the keyword COMMAND.
class CountedKeywords final : public PassObserver {
 public:
  void nameKeyword(uint64_t start) override { offsets.push_back(start); }
  std::vector<uint64_t> offsets;
};

struct CaughtFailure {
  base::RunError failure;
  Stage stage;
  uint64_t at;  // where the failing read began
};

struct SourceState {
  std::vector<uint64_t> counted;
  std::optional<CaughtFailure> failure;
};

// What a step stopped by a failure leaves: where its read began, then every
// file it opened closed.
CaughtFailure caught(const base::RunError& failure, Stage stage) {
  CaughtFailure kept{failure, stage, textio::readStart(inputFile)};
  textio::closeFile(inputFile);
  textio::closeFile(outputFile);
  return kept;
}

void removeCopy(int position) {
  try {
    deleteCopy(position);
  } catch (const base::RunError&) {
    // No copy was made: its cleaning stopped before.
  }
}

void writeLine(const std::string& line) {
  if (auto write = textio::run().host.writeStandardError) {
    const std::string text = line + "\n";
    write(text.data(), text.size());
  }
}

std::string counted(int count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

class LibraryCheck {
 public:
  int run(bool strict) {
    try {
      scanLibrary();
    } catch (const base::RunError& failure) {
      report({refusalDiagnostic(failure)});
      return finish(strict);
    }
    const int count = tables().fileCount;
    if (count == 0) warnEmptyLibrary();
    sources_.resize(static_cast<size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) collect(i);
    for (int i = 1; i <= count; ++i) report(checkSource(i));
    return finish(strict);
  }

 private:
  static host::FileSystem& files() { return *textio::run().host.files; }

  void warnEmptyLibrary() {
    const host::ResolvedPath database = textio::run().paths.resolve("COMMAND.DAT");
    if (!database.exists) return;
    const host::ResolvedPath library = textio::run().paths.resolve("LIB");
    Diagnostic warning;
    warning.path = database.hostPath;
    warning.name = "empty-library";
    warning.text = std::string(library.exists ? "LIB holds no .TXT source"
                                              : "there is no LIB directory here") +
                   ": a build would replace this database by an empty one";
    report({warning});
  }

  // The first reading: the names of the whole library, as discovery
  // collects them, before any definition is parsed.
  void collect(int position) {
    SourceState& source = sources_[static_cast<size_t>(position)];
    try {
      cleanSource(position);
    } catch (const base::RunError& failure) {
      source.failure = caught(failure, Stage::clean);
      removeCopy(position);
      return;
    }
    CountedKeywords keywords;
    try {
      collectSourceNames(position, &keywords);
    } catch (const base::RunError& failure) {
      // Once the table is full, every later name fails the same way.
      const bool tableFull = failure.code == base::codeTableFull;
      if (!(tableFull && namesFull_)) source.failure = caught(failure, Stage::discover);
      namesFull_ = namesFull_ || tableFull;
    }
    source.counted = std::move(keywords.offsets);
    removeCopy(position);
  }

  // The second reading: the source cleaned once more, with its positions,
  // and its definitions parsed.
  std::vector<Diagnostic> checkSource(int position) {
    SourceState& source = sources_[static_cast<size_t>(position)];
    const std::string path = sourceHostPath(position);
    SourceText text(path, scanRawSource(files(), path));
    std::vector<Diagnostic> found;
    rawSourceWarnings(text, found);
    try {
      cleanSource(position, &text);
    } catch (const base::RunError& failure) {
      const CaughtFailure again = caught(failure, Stage::clean);
      if (!source.failure) source.failure = again;
    }
    if (source.failure) {
      found.push_back(accountOf(*source.failure, text));
    } else {
      parse(position, text, std::move(source.counted), found);
    }
    removeCopy(position);
    std::stable_sort(found.begin(), found.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return std::tie(a.position.line, a.position.column) <
             std::tie(b.position.line, b.position.column);
    });
    return found;
  }

  static Diagnostic accountOf(const CaughtFailure& failure, const SourceText& text) {
    if (!failure.failure.detail.path.empty()) return refusalDiagnostic(failure.failure);
    return readFailureDiagnostic(failure.stage, failure.failure, failure.at, text);
  }

  void parse(int position, const SourceText& text, std::vector<uint64_t> counted,
             std::vector<Diagnostic>& found) {
    // A file read as one line gives nothing but the consequences of its
    // line ends: the warning about them says it all.
    std::vector<Diagnostic> consequences;
    const RawSource& raw = text.raw;
    const bool oneLine = raw.lfEnds > 0 && raw.crLfEnds + raw.crEnds == 0;
    SourceChecker checker(text, firstDefinitions_, std::move(counted),
                          oneLine ? consequences : found);
    try {
      createDatabase();  // kept by the shadow file system without its bytes
      includeSource(position, &checker);
      textio::closeFile(outputFile);
      checker.finish();
    } catch (const base::RunError& failure) {
      const CaughtFailure kept = caught(failure, Stage::include);
      found.push_back(failure.detail.path.empty() ? checker.failure(failure, kept.at)
                                                  : refusalDiagnostic(failure));
    }
  }

  void report(const std::vector<Diagnostic>& found) {
    for (const Diagnostic& diagnostic : found) {
      ++(diagnostic.error ? errors_ : warnings_);
      writeLine(diagnosticLine(diagnostic));
    }
  }

  int finish(bool strict) {
    if (errors_ + warnings_ > 0) {
      writeLine(counted(errors_, "error") + ", " + counted(warnings_, "warning") + " in " +
                counted(tables().fileCount, "source"));
    }
    return errors_ > 0 || (strict && warnings_ > 0) ? checkFound : checkSound;
  }

  std::vector<SourceState> sources_;
  FirstDefinitions firstDefinitions_;
  bool namesFull_ = false;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace

int runCheck(bool strict) { return LibraryCheck().run(strict); }

}  // namespace builder
