// The library scan: lists LIB\*.TXT into LibraryFiles.
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/passes.h"
#include "builder/tables.h"
#include "host/dos_path.h"
#include "textio/file_table.h"

namespace builder {

using base::ByteString;

namespace {

bool hasTxtExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  return base::upperCase(ByteString(name.substr(dot + 1))).view() == "TXT";
}

}  // namespace

bool isSourceName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;                   // hidden
  if (name.find_first_of("\\*?") != std::string::npos) return false;  // not addressable
  return hasTxtExtension(name);
}

void scanLibrary() {
  // A missing library, or a LIB that is no directory, is an empty library.
  const std::vector<std::string> names = textio::listRegularFiles("LIB");
  // The tool's upper-cased paths cannot tell apart two names that differ
  // only in letter case: one source would be read twice, the other never.
  std::unordered_set<std::string> seen;
  NameTables& t = tables();
  for (const std::string& entryName : names) {
    if (!isSourceName(entryName)) continue;
    if (!seen.insert(host::upperCaseAscii(entryName)).second) {
      base::raiseFailure(64, base::Caller::current());
    }
    if (t.fileCount >= maxLibraryFiles) base::raiseFailure(9, base::Caller::current());
    const ByteString name(entryName);
    ++t.fileCount;
    t.LibraryFiles[t.fileCount] = base::leftOf(name, base::byteLength(name) - 3);
  }
}

}  // namespace builder
