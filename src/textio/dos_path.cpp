/*
 * Turns a DOS path into a host path by walking its components from the current directory. Each one
 * is probed under its upper-cased name, and only when that is absent is the directory listed for a
 * name that differs in case. The host path grows with the names actually found, so later
 * components are looked up in the real directory.
 */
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

// Empty parts are dropped, so leading, doubled and trailing backslashes have no effect: "\lib\\a"
// gives LIB and A, still relative to the current directory.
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

struct EntryMatch {
  std::string name;  // empty when no entry matches
  int error = 0;
};

// The entry of `directory` named `wanted` ignoring ASCII case, the first in
// byte order when several are. A directory that does not exist (or is no
// directory) has no entries; any other refusal to list it is reported.
EntryMatch caseInsensitiveMatch(host::FileSystem& files, const std::string& directory,
                                const std::string& wanted) {
  std::vector<host::DirectoryEntry> entries;
  const int error = files.listDirectory(directory.empty() ? "." : directory, false, entries);
  if (error == ENOENT || error == ENOTDIR) return {};
  if (error != 0) return {{}, error};
  EntryMatch match;
  for (const host::DirectoryEntry& entry : entries) {
    if (!equalIgnoringCase(entry.name, wanted)) continue;
    // Keeping the smallest name makes the choice independent of listing order: of "lib" and "Lib",
    // "Lib" wins.
    if (match.name.empty() || entry.name < match.name) match.name = entry.name;
  }
  return match;
}

}  // namespace

// With a directory "Lib" on disk, "lib\new.dat" probes "LIB", finds "Lib" by listing, then probes
// "Lib/NEW.DAT". If nothing matches, that path is returned with `exists` false and no error.
ResolvedPath resolveDosPath(host::FileSystem& files, std::string_view dosPath) {
  ResolvedPath resolved;
  const std::vector<std::string> parts = components(dosPath);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // Reset for each component, so an early return does not report the directory found before it
    // as the path's own entry.
    resolved.exists = false;
    const std::string directory = resolved.hostPath;
    resolved.hostPath = join(directory, parts[i]);
    const int probed = files.probe(resolved.hostPath);
    // Only ENOENT leads on to the listing; any other refusal ends the walk, with hostPath naming
    // the component that was refused.
    if (probed != 0 && probed != ENOENT) {
      resolved.error = probed;
      return resolved;
    }
    bool found = probed == 0;
    if (!found) {
      const EntryMatch match = caseInsensitiveMatch(files, directory, parts[i]);
      if (match.error != 0) {
        resolved.error = match.error;
        return resolved;
      }
      if (!match.name.empty()) {
        resolved.hostPath = join(directory, match.name);
        found = true;
      }
    }
    if (!found && !last) {
      resolved.directoryMissing = true;
      return resolved;
    }
    resolved.exists = found;
  }
  return resolved;
}

}  // namespace textio
