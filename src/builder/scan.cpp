// The library scan: lists LIB\*.TXT into LibraryFiles.
#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/passes.h"
#include "builder/tables.h"
#include "host/host.h"
#include "textio/dos_path.h"

namespace builder {

using textio::ByteString;

namespace {

bool hasTxtExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  return textio::upperCase(ByteString(name.substr(dot + 1))).view() == "TXT";
}

// The names of the entries that are sources, in the byte order of the names:
// the same library then gives the same database on every file system,
// whatever order its directory enumerates them in.
std::vector<std::string> sourceNames(const std::vector<host::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const host::DirectoryEntry& entry : entries) {
    if (entry.regularFile && isSourceName(entry.name)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return names;
}

}  // namespace

bool isSourceName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;                   // hidden
  if (name.find_first_of("\\*?") != std::string::npos) return false;  // not addressable
  return hasTxtExtension(name);
}

void scanLibrary() {
  host::FileSystem& files = *host::current().files;
  const textio::ResolvedPath library = textio::resolveDosPath(files, "LIB");
  if (library.error != 0) {
    textio::raiseFailure(textio::systemFailureCode(library.error), textio::Caller::current());
  }
  std::vector<host::DirectoryEntry> entries;
  const int error =
      library.directoryMissing ? ENOENT : files.listDirectory(library.hostPath, true, entries);
  // A missing library, or a LIB that is no directory, is an empty library.
  if (error == ENOENT || error == ENOTDIR) return;
  if (error != 0) textio::raiseFailure(textio::systemFailureCode(error), textio::Caller::current());

  // The tool's upper-cased paths cannot tell apart two names that differ
  // only in letter case: one source would be read twice, the other never.
  std::unordered_set<std::string> seen;
  for (const std::string& name : sourceNames(entries)) {
    if (!seen.insert(textio::upperCaseAscii(name)).second) {
      textio::raiseFailure(64, textio::Caller::current());
    }
    if (fileCount >= maxLibraryFiles) textio::raiseFailure(9, textio::Caller::current());
    const ByteString baseName(name);
    ++fileCount;
    LibraryFiles[fileCount] = textio::leftOf(baseName, textio::byteLength(baseName) - 3);
  }
}

}  // namespace builder
