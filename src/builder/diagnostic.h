// What a person is told about a library: a failure that stops the build, or
// a warning about text that the build takes without a word. One line each,
// in the form editors and CI parse: PATH:LINE:COL: error: TEXT [code N], or
// PATH:LINE:COL: warning: TEXT [name].
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure_code.h"
#include "builder/source_map.h"

namespace builder {

// A mechanical fix of a finding: the source's bytes from `begin` up to `end`
// (offsets in the source as on disk) replaced by `text`. An insertion has
// `begin == end`, a removal an empty text.
struct SourceEdit {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string text;
};

struct Diagnostic {
  bool error = false;
  base::FailureCode code{};  // an error's failure code
  std::string path;          // as on disk; empty for the library as a whole
  std::string otherPath;     // a second path the diagnostic is about, after its text
  SourcePosition position;   // line 0: none
  std::string text;
  std::string name;               // a warning's name, as the man page lists it
  std::optional<SourceEdit> fix;  // where the checker is sure what to write
  bool stopsBuild = false;        // the error a build meets first
};

// The findings of one source as they are made, handed out by position
// (line, then column), those of one position in the order they were made.
// Up to `held` of them wait in memory; beyond that each such batch goes,
// sorted, to a SpillFile, and the batches are merged when the findings are
// handed out, so that memory stays flat however many findings a source has.
class Findings {
 public:
  static constexpr size_t defaultHeld = 1024;
  // A discarding one keeps only the last finding made (for back()).
  explicit Findings(size_t held = defaultHeld, bool discarding = false)
      : held_(held == 0 ? 1 : held), discarding_(discarding) {}

  void push_back(Diagnostic diagnostic);
  // The finding made last.
  Diagnostic& back() { return findings_.back(); }
  // Hands out each finding in order, once; none are left after.
  void drain(const std::function<void(Diagnostic&)>& each);

 private:
  struct Batch {
    uint64_t offset;
    uint64_t length;
  };
  void spill();
  // Merges `batches` (at most `fanIn`), in order, into `each`.
  void merge(const std::vector<Batch>& batches, const std::function<void(Diagnostic&)>& each);

  size_t held_;
  bool discarding_;
  std::vector<Diagnostic> findings_;
  SpillFile file_;
  uint64_t fileEnd_ = 0;
  std::vector<Batch> batches_;
};

// "LIB/T.TXT:12:5: error: TEXT [code 9]", "LIB/T.TXT: error: TEXT [code 61]"
// (no position), "cmdbuild: error: TEXT [code 7]" (no path), or
// "LIB/T.TXT:12:5: warning: TEXT [name]". A second path follows the text.
//
// diagnosticLocation: "LIB/T.TXT:12:5", the place at the head of the line:
// the path as the caller names it and the position; "cmdbuild" without one.
std::string diagnosticLocation(const Diagnostic& diagnostic);
std::string diagnosticLocation(const Diagnostic& diagnostic, std::string_view directory);
std::string diagnosticLine(const Diagnostic& diagnostic);

// A path of the library as the caller names it, raw: behind the directories
// the command line entered (-C).
std::string callerPath(std::string_view path);
// The same behind `directory`, for what is said outside a run.
std::string callerPath(std::string_view path, std::string_view directory);
// A path of the library as the caller names it: behind the directories the
// command line entered (-C), escaped as printable() escapes.
std::string shownPath(std::string_view path);

// "LIB/T.TXT:12:5: note: TEXT": more about a finding shown before.
std::string noteLine(const Diagnostic& diagnostic);

// A name or word of the library as it may be shown: printable ASCII as it
// is, every other byte as \xHH, in single quotes.
std::string quoted(std::string_view bytes);
// The same without the quotes: how paths are shown. Nothing from a file or
// a file name ever reaches a terminal as a control byte.
std::string printable(std::string_view bytes);

// The system's own text for an errno; without one (a short write), what
// the tool found.
std::string refusalText(base::FailureCode code, int systemError);

}  // namespace builder
