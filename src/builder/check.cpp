#include "builder/check.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "builder/check_report.h"
#include "builder/check_source.h"
#include "builder/clean_loop.h"
#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/dos_path.h"
#include "host/scratch_file_system.h"
#include "host/shadow_file_system.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/run.h"

namespace builder {

namespace {

constexpr int inputFile = 1;
constexpr int outputFile = 2;

// Discovery's view of a source: where it counted the keyword COMMAND, and
// the quoted fields it read over a line end.
class CountedKeywords final : public PassObserver {
 public:
  void nameKeyword(uint64_t start) override { view.counted.push_back(start); }
  void fieldAcrossLines(uint64_t start, size_t length) override {
    view.acrossLines.push_back({start, start + 1 + static_cast<uint64_t>(length)});
  }
  DiscoveryView view;
};

struct CaughtFailure {
  base::RunError failure;
  Stage stage;
  uint64_t at;  // where the failing read began
};

// A source from its reading to its parse: what a person sees of it, the
// names discovery counted in it, and where a build stops in it. Without a
// text (its path could not be looked up) or once its bytes could not be
// read whole, only `refused` is said of it.
struct SourceState {
  std::unique_ptr<SourceText> text;
  DiscoveryView discovery;
  std::optional<CaughtFailure> failure;
  std::optional<base::RunError> refused;
  size_t heldBytes = 0;  // of its line tables, while they stay in memory
};

// What a step stopped by a failure leaves: where its read began, then every
// file it opened closed.
CaughtFailure caught(const base::RunError& failure, Stage stage) {
  CaughtFailure kept{failure, stage, textio::readStart(inputFile)};
  textio::closeFile(inputFile);
  textio::closeFile(outputFile);
  return kept;
}

// The cleaned copy of a source goes (none is there when its cleaning
// stopped before making it). Unlike a build's deletion this leaves the
// listing of LIB known to the run as it is: the copy was never on disk, so
// nothing there can have changed, and listing LIB again after every source
// would make the check quadratic in the number of sources.
base::ByteString copyPath(int position) {
  return libraryPath(tables().LibraryFiles[position], "$$$");
}

void removeCopy(int position) {
  const host::ResolvedPath& resolved = textio::run().paths.resolve(copyPath(position).view());
  if (resolved.error == 0) textio::run().host.files->remove(resolved.hostPath);
}

// The warnings a person turned on and off: each on unless the last choice
// for its name turned it off.
class WarningChoices {
 public:
  explicit WarningChoices(const std::vector<std::pair<std::string, bool>>& choices) {
    for (const auto& [name, on] : choices) {
      if (on) {
        off_.erase(name);
      } else {
        off_.insert(name);
      }
    }
  }
  bool on(const std::string& name) const { return off_.count(name) == 0; }

 private:
  std::set<std::string> off_;
};

class LibraryCheck {
 public:
  LibraryCheck(host::ShadowFileSystem& shadow, const CheckOptions& options, CheckReport& report,
               LibraryFixes* fixes)
      : shadow_(shadow),
        options_(options),
        choices_(options.warningChoices),
        report_(report),
        fixes_(fixes) {}

  // The error a build stops at; no error when the library has none.
  Diagnostic stop() const { return stop_.value_or(Diagnostic()); }

  int run() {
    try {
      scanLibrary();
    } catch (const base::RunError& failure) {
      Diagnostic refused = refusalDiagnostic(failure);
      refused.stopsBuild = true;  // a build stops in its scan as well
      report({refused}, nullptr);
      return finish();
    }
    const int count = tables().fileCount;
    if (count == 0) warnEmptyLibrary();
    sources_.resize(static_cast<size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) collect(i);
    stopSource_ = firstFailing(Stage::clean);
    if (stopSource_ == 0) stopSource_ = firstFailing(Stage::discover);
    for (int i = 1; i <= count; ++i) checkSource(i);
    return finish();
  }

 private:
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
    report({warning}, nullptr);
  }

  // The one reading of a source: its bytes looked at as they are, cleaned
  // into its copy with their positions, and the names of the copy
  // collected, as discovery collects the names of the whole library before
  // any definition is parsed. The copy and the positions wait for the parse.
  void collect(int position) {
    SourceState& source = sources_[static_cast<size_t>(position)];
    try {
      source.text = std::make_unique<SourceText>(sourceHostPath(position));
    } catch (const base::RunError& failure) {
      // The cleaning would stop at the same look-up.
      source.failure = caught(failure, Stage::clean);
      source.refused = failure;
      return;
    }
    SourceText& text = *source.text;
    rawScan_.restart(text.raw);
    shadow_.tapReads(text.path,
                     [this](const uint8_t* bytes, size_t count) { rawScan_.feed(bytes, count); });
    try {
      cleaning::cleanSourceWith(position, &text);
    } catch (const base::RunError& failure) {
      source.failure = caught(failure, Stage::clean);
    }
    // The bytes the cleaning did not read (after a Ctrl-Z, or after a
    // failure), read for the look at the raw bytes alone.
    const bool tappedToEnd = shadow_.tappedToEnd();
    shadow_.tapReads("", nullptr);
    try {
      if (tappedToEnd) {
        rawScan_.finish();
      } else {
        scanRestOfSource(shadow_, text.path, rawScan_);
      }
    } catch (const base::RunError& failure) {
      source.refused = failure;
    }
    if (source.failure || source.refused) {
      removeCopy(position);
      keepTables(source);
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
    source.discovery = std::move(keywords.view);
    if (source.failure) {
      removeCopy(position);
    } else {
      keepCopy(position);
    }
    keepTables(source);
  }

  // The copy of a source kept for its parse: in memory while those kept fit
  // their bound, in a temporary file otherwise.
  void keepCopy(int position) {
    const host::ResolvedPath& copy = textio::run().paths.resolve(copyPath(position).view());
    if (copy.error != 0) return;
    if (const int error = shadow_.park(copy.hostPath)) {
      textio::files::raiseSystemFailure(error, host::temporaryDirectory(), base::Caller::current());
    }
  }

  // The line tables of a source kept until its findings are told, cut to
  // their records: in memory while those kept fit their bound, in a
  // temporary file otherwise.
  void keepTables(SourceState& source) {
    source.text->seal();
    const size_t held = source.text->heldBytes();
    if (recordsHeld_ + held > heldRecordBytes) {
      source.text->park(recordSpill_);
    } else {
      source.heldBytes = held;
      recordsHeld_ += held;
    }
  }

  // The parse of a source, with what its reading found.
  void checkSource(int position) {
    SourceState& source = sources_[static_cast<size_t>(position)];
    const bool marksStop = marksStopAt(position);
    if (source.refused) {
      // Without the source's bytes no position can be told: the refusal
      // is all there is to say of it.
      Diagnostic refused = refusalDiagnostic(*source.refused);
      refused.stopsBuild = marksStop && source.failure.has_value();
      stopMarked_ = stopMarked_ || refused.stopsBuild;
      report(refused, nullptr);
      source = SourceState();
      return;
    }
    SourceText& text = *source.text;
    Findings found;
    rawSourceWarnings(text, found);
    if (source.failure) {
      found.push_back(accountOf(*source.failure, text));
    } else {
      parse(position, text, std::move(source.discovery), found);
    }
    removeCopy(position);
    bool marked = false;
    found.drain([&](Diagnostic& diagnostic) {
      if (marksStop && diagnostic.error) diagnostic.stopsBuild = marked = true;
      report(diagnostic, &text);
    });
    stopMarked_ = stopMarked_ || marked;
    recordsHeld_ -= source.heldBytes;
    source = SourceState();
  }

  // A build cleans every source before it reads any copy, and collects the
  // names of every copy before it parses any: the first source that fails
  // in the earliest stage is where it stops.
  int firstFailing(Stage stage) const {
    for (size_t i = 1; i < sources_.size(); ++i) {
      if (sources_[i].failure && sources_[i].failure->stage == stage) return static_cast<int>(i);
    }
    return 0;
  }

  // Whether the errors of the source are where the build stops: the source
  // found before the definitions were parsed, or else the first whose parse
  // fails.
  bool marksStopAt(int position) const {
    return !stopMarked_ && (stopSource_ == 0 || stopSource_ == position);
  }

  static Diagnostic accountOf(const CaughtFailure& failure, const SourceText& text) {
    if (!failure.failure.detail.path.empty()) return refusalDiagnostic(failure.failure);
    return readFailureDiagnostic(failure.stage, failure.failure, failure.at, text);
  }

  // The bytes of a source's cleaned copy, read from the shadow by its path
  // there (a copy that is not there has none).
  bool readCopy(const std::string& copy, uint64_t offset, size_t count, std::string& bytes) {
    const host::IoResult opened = shadow_.openRead(copy, host::LinkPolicy::refuse);
    if (opened.error != 0) return false;
    const auto file = static_cast<host::FileHandle>(opened.value);
    bytes.resize(count);
    const host::IoResult read =
        shadow_.readAt(file, offset, reinterpret_cast<uint8_t*>(bytes.data()), count);
    shadow_.close(file);
    return read.error == 0 && static_cast<size_t>(read.value) == count;
  }

  void parse(int position, SourceText& text, DiscoveryView discovery, Findings& found) {
    const host::ResolvedPath& copy = textio::run().paths.resolve(copyPath(position).view());
    text.readCopy = [this, copy = copy.hostPath](uint64_t offset, size_t count,
                                                 std::string& bytes) {
      return readCopy(copy, offset, count, bytes);
    };
    // A file read as one line gives nothing but the consequences of its
    // line ends: the warning about them says it all.
    Findings consequences(1, true);
    const RawSource& raw = text.raw;
    const bool oneLine = raw.lfEnds > 0 && raw.crLfEnds + raw.crEnds == 0;
    SourceChecker checker(text, firstDefinitions_, std::move(discovery),
                          oneLine ? consequences : found);
    try {
      createDatabase();  // kept by the shadow file system without its bytes
      includeSource(position, &checker);
      textio::closeFile(outputFile);
      checker.finish();
    } catch (const base::RunError& failure) {
      const CaughtFailure kept = caught(failure, Stage::include);
      checker.stopped();
      found.push_back(failure.detail.path.empty() ? checker.failure(failure, kept.at)
                                                  : refusalDiagnostic(failure));
    }
  }

  // A warning turned off, or silenced by a comment at its line, is neither
  // shown nor counted; an error always is.
  bool silenced(const Diagnostic& diagnostic, const SourceText* source) const {
    if (diagnostic.error) return false;
    if (!choices_.on(diagnostic.name)) return true;
    return source != nullptr && diagnostic.position.line > 0 &&
           source->ignores(diagnostic.position.line, diagnostic.name);
  }

  void report(const std::vector<Diagnostic>& found, const SourceText* source) {
    for (const Diagnostic& diagnostic : found) report(diagnostic, source);
  }

  void report(const Diagnostic& diagnostic, const SourceText* source) {
    if (silenced(diagnostic, source)) return;
    ++(diagnostic.error ? errors_ : warnings_);
    if (diagnostic.stopsBuild) stop_ = diagnostic;
    if (fixes_ != nullptr) {
      collectFix(diagnostic, source);
    } else {
      report_.finding(diagnostic, source);
    }
  }

  // The fix of a finding shown, into the fixes of its source.
  void collectFix(const Diagnostic& diagnostic, const SourceText* source) {
    const std::string& path = source != nullptr ? source->path : diagnostic.path;
    if (path.empty()) return;
    if (fixes_->empty() || fixes_->back().path != path) {
      fixes_->emplace_back();
      fixes_->back().path = path;
    }
    SourceFixes& fixes = fixes_->back();
    fixes.errors = fixes.errors || diagnostic.error;
    if (diagnostic.name == "line-ends" && source != nullptr) {
      fixes.lineEnds = true;
      fixes.lineEndsFinding = diagnostic;
      const RawSource& raw = source->raw;
      fixes.textEnd = raw.hasCtrlZ ? raw.ctrlZ : raw.size;
    }
    if (diagnostic.fix) fixes.edits.push_back({*diagnostic.fix, diagnostic});
  }

  int finish() {
    if (fixes_ != nullptr) return errors_ > 0 ? checkFound : checkSound;
    // Of several errors, the one a build meets first: the build stops there.
    if (errors_ > 1 && stop_) {
      Diagnostic note = *stop_;
      note.text = "a build stops at this error: of the " + std::to_string(errors_) +
                  " errors it meets this one first";
      report_.note(note);
    }
    report_.end(errors_, warnings_, tables().fileCount);
    // A report that was not written whole is no verdict on the library.
    if (report_.lostError() != 0) {
      report_.sayLost();
      return checkFound;
    }
    return errors_ > 0 || (options_.strict && warnings_ > 0) ? checkFound : checkSound;
  }

  // The line tables of the sources waiting for their parse held in memory
  // up to this many bytes in all; those of the sources after that go to a
  // temporary file.
  static constexpr size_t heldRecordBytes = 12 * 1024 * 1024;

  host::ShadowFileSystem& shadow_;
  RawSourceScan rawScan_;
  SpillFile recordSpill_;
  size_t recordsHeld_ = 0;
  const CheckOptions& options_;
  WarningChoices choices_;
  CheckReport& report_;
  LibraryFixes* fixes_;
  std::vector<SourceState> sources_;
  FirstDefinitions firstDefinitions_;
  bool namesFull_ = false;
  int stopSource_ = 0;  // the source whose cleaning or names stop a build
  bool stopMarked_ = false;
  std::optional<Diagnostic> stop_;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace

int runCheck(host::ShadowFileSystem& shadow, const CheckOptions& options, CheckReport& report,
             Diagnostic* stop, LibraryFixes* fixes) {
  LibraryCheck check(shadow, options, report, fixes);
  const int status = check.run();
  if (stop != nullptr) *stop = check.stop();
  return status;
}

}  // namespace builder
