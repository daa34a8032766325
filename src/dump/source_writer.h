// A library source back from a database: one COMMAND definition per entry,
// in the entries' order, that cmdbuild reads back into the same entries.
// Entries that no source can express are named with their reason instead
// of being written wrong.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dump/entry_scanner.h"
#include "dump/outline.h"
#include "host/file_system.h"

namespace dump {

// Why an entry cannot be written, or nothing. These two are exposed for
// the tests; SourceWriter applies them.
// The field that reads back as `name` (plain, quoted, or behind a TAB), or
// none.
std::optional<std::string> fieldFor(std::string_view name);

class SourceWriter {
 public:
  // The outline must hold the needs and match its count.
  explicit SourceWriter(const Outline& outline);

  // The reason that the entry cannot be written, or none.
  std::optional<std::string> reasonAgainst(const EntryView& entry) const;
  // Appends the entry's definition; only for an entry without a reason.
  void append(const EntryView& entry, std::string& out) const;

  // The needs that the build gives a written entry when exactly the entries
  // marked in `written` are written.
  class Expectation {
   public:
    Expectation(const Outline& outline, const std::vector<bool>& written);
    int16_t needOf(int16_t number) const;

   private:
    const Outline& outline_;
    std::unordered_map<std::string_view, int16_t> firstWritten_;
  };

 private:
  const Outline& outline_;
  std::string placeholder_;                         // the name written for a need of 0
  std::vector<std::optional<std::string>> fields_;  // of each entry's name
  std::vector<size_t> firstOfName_;  // the first entry (from 0) with each entry's name
};

// Builds the library that `files` holds (LIB/ with its sources) as cmdbuild
// does, writing COMMAND.DAT into it: the build's exit status and the last
// row its screen showed. The program hands the build's own passes in.
struct RebuildOutcome {
  int status = 0;
  std::string lastRow;
};
using Rebuild = std::function<RebuildOutcome(host::FileSystem&)>;

// One problem of a source, as a line without the program's prefix.
struct SourceResult {
  bool written = false;  // the source went to the output
  std::vector<std::string> problems;
};

// --source over a database: the source built in a scratch file system,
// rebuilt there and compared, then copied to `out` (false with an errno
// when the output fails). `temporaryDirectory` takes the scratch files.
SourceResult writeSource(ByteInput& database, const Rebuild& rebuild,
                         const std::string& temporaryDirectory,
                         const std::function<int(const std::string&)>& out);

}  // namespace dump
