#include "textio/dos_path.h"

#include <cerrno>
#include <vector>

namespace textio {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

std::vector<std::string> components(std::string_view dosPath) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : dosPath) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(upperAscii(c));
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// The entry of `directory` named `wanted` ignoring ASCII case, the first in
// byte order when several are; empty when there is none.
std::string caseInsensitiveMatch(host::FileSystem& files, const std::string& directory,
                                 const std::string& wanted) {
  std::vector<host::DirectoryEntry> entries;
  files.listDirectory(directory.empty() ? "." : directory, false, entries);
  std::string best;
  for (const host::DirectoryEntry& entry : entries) {
    if (!equalIgnoringCase(entry.name, wanted)) continue;
    if (best.empty() || entry.name < best) best = entry.name;
  }
  return best;
}

}  // namespace

ResolvedPath resolveDosPath(host::FileSystem& files, std::string_view dosPath) {
  ResolvedPath resolved;
  const std::vector<std::string> parts = components(dosPath);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string candidate = join(resolved.hostPath, parts[i]);
    bool found = files.probe(candidate) == 0;
    if (!found) {
      const std::string match = caseInsensitiveMatch(files, resolved.hostPath, parts[i]);
      if (!match.empty()) {
        candidate = join(resolved.hostPath, match);
        found = true;
      }
    }
    resolved.hostPath = candidate;
    if (!found && !last) {
      resolved.directoryMissing = true;
      return resolved;
    }
    resolved.exists = found;
  }
  return resolved;
}

}  // namespace textio
