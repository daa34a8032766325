// The library scan: lists LIB\*.TXT into LibraryFiles.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/passes.h"
#include "builder/tables.h"
#include "host/dos_path.h"
#include "host/file_system.h"
#include "host/system_failure.h"
#include "textio/file_table.h"
#include "textio/run.h"

namespace builder {

using base::ByteString;

namespace {

bool hasTxtExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  return base::upperCaseEquals(std::string_view(name).substr(dot + 1), "TXT");
}

// The path on disk of an entry of the library, for the account of a failure.
std::string inLibrary(const std::string& name) {
  return textio::run().paths.resolve("LIB").hostPath + "/" + name;
}

// The names of the entries that are sources, in the byte order of the names:
// the same library then gives the same database on every file system,
// whatever order its directory enumerates them in.
// A source whose status the system refused stops the scan: leaving it out
// would build a database without it and report success.
std::vector<std::string> sourceNames(const std::vector<host::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const host::DirectoryEntry& entry : entries) {
    if (!isSourceName(entry.name)) continue;
    if (entry.statusError != 0) {
      base::raiseFailure(host::systemFailureCode(entry.statusError), base::Caller::current(),
                         {inLibrary(entry.name), {}, entry.statusError});
    }
    if (entry.regularFile) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return names;
}

// How many entries of the directory share each upper-cased name. The tool's
// upper-cased paths cannot tell such entries apart: a source with a twin,
// listed or not (a link, a directory, a device), might be read through the
// other entry, or be read twice while its twin is never read.
std::unordered_map<std::string, int> spellingCounts(
    const std::vector<host::DirectoryEntry>& entries) {
  std::unordered_map<std::string, int> counts;
  for (const host::DirectoryEntry& entry : entries) ++counts[host::upperCaseAscii(entry.name)];
  return counts;
}

// The other entry whose name differs from `name` only in letter case.
std::string twinOf(const std::vector<host::DirectoryEntry>& entries, const std::string& name) {
  const std::string upper = host::upperCaseAscii(name);
  for (const host::DirectoryEntry& entry : entries) {
    if (entry.name != name && host::upperCaseAscii(entry.name) == upper) return entry.name;
  }
  return name;
}

}  // namespace

bool isSourceName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;  // hidden
  for (const char byte : name) {
    if (byte == '\\' || byte == '*' || byte == '?') return false;  // not addressable
  }
  return hasTxtExtension(name);
}

void scanLibrary() {
  // A second run in the same directory would write the same copies and the
  // same COMMAND.DAT: it stops here, before it touches any file.
  textio::lockWorkingDirectory();
  // A missing library, or a LIB that is no directory, is an empty library.
  const std::vector<host::DirectoryEntry> entries = textio::listDirectory("LIB");
  const std::unordered_map<std::string, int> spellings = spellingCounts(entries);
  NameTables& t = tables();
  for (const std::string& name : sourceNames(entries)) {
    if (spellings.at(host::upperCaseAscii(name)) > 1) {
      base::raiseFailure(base::codeBadFileName, base::Caller::current(),
                         {inLibrary(name), inLibrary(twinOf(entries, name)), 0});
    }
    if (t.fileCount >= maxLibraryFiles) {
      base::raiseFailure(base::codeTableFull, base::Caller::current(), {inLibrary(name), {}, 0});
    }
    const ByteString baseName(name);
    ++t.fileCount;
    t.LibraryFiles[t.fileCount] = base::leftOf(baseName, base::byteLength(baseName) - 3);
  }
}

}  // namespace builder
