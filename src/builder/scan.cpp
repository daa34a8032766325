// The library scan: lists LIB\*.TXT into LibraryFiles.
#include <cerrno>
#include <string>
#include <unordered_map>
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
    textio::raiseRefusal(library.error, library.hostPath, textio::Caller::current());
  }
  std::vector<host::DirectoryEntry> entries;
  const int error =
      library.directoryMissing ? ENOENT : files.listDirectory(library.hostPath, true, entries);
  // A missing library, or a LIB that is no directory, is an empty library.
  if (error == ENOENT || error == ENOTDIR) return;
  if (error != 0) textio::raiseRefusal(error, library.hostPath, textio::Caller::current());

  // The tool's upper-cased paths cannot tell apart two names that differ
  // only in letter case: one source would be read twice, the other never.
  std::unordered_map<std::string, std::string> seen;
  const auto onDisk = [&](const std::string& name) { return library.hostPath + "/" + name; };
  for (const host::DirectoryEntry& entry : entries) {
    if (!entry.regularFile || !isSourceName(entry.name)) continue;
    const auto [first, added] = seen.try_emplace(textio::upperCaseAscii(entry.name), entry.name);
    if (!added) {
      textio::raiseFailure(64, textio::Caller::current(),
                           {onDisk(first->second), onDisk(entry.name), 0});
    }
    if (fileCount >= maxLibraryFiles) {
      textio::raiseFailure(9, textio::Caller::current(), {onDisk(entry.name), {}, 0});
    }
    const ByteString name(entry.name);
    ++fileCount;
    LibraryFiles[fileCount] = textio::leftOf(name, textio::byteLength(name) - 3);
  }
}

}  // namespace builder
