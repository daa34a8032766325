#include "host/dos_path.h"

#include <cerrno>
#include <vector>

namespace host {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

using Listing = std::unordered_map<std::string, std::string>;

void addToListing(Listing& listing, const std::string& name) {
  auto [at, inserted] = listing.try_emplace(upperCaseAscii(name), name);
  if (!inserted && name < at->second) at->second = name;
}

std::pair<std::string, std::string> directoryAndName(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return {"", hostPath};
  return {hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

}  // namespace

std::string upperCaseAscii(std::string name) {
  for (char& c : name) c = upperAscii(c);
  return name;
}

// The kept listing of the directory, listed now when it is not kept yet;
// nullptr with the refusal in `error` when it cannot be listed. A directory
// that does not exist (or is no directory) has no entries, and is not kept:
// it may be created later in the run.
const DosPaths::Listing* DosPaths::listingOf(const std::string& directory, int& error,
                                             Listing& scratch) {
  if (const auto kept = listings_.find(directory); kept != listings_.end()) return &kept->second;
  std::vector<DirectoryEntry> entries;
  error = files_->listDirectory(directory.empty() ? "." : directory, false, entries);
  if (error == ENOENT || error == ENOTDIR) {
    error = 0;
    scratch.clear();
    return &scratch;
  }
  if (error != 0) return nullptr;
  Listing& listing = listings_[directory];
  for (const DirectoryEntry& entry : entries) addToListing(listing, entry.name);
  return &listing;
}

// The entry of `directory` named `wanted` ignoring ASCII case, the first in
// byte order when several are; any refusal to list the directory other than
// its absence is reported.
DosPaths::EntryMatch DosPaths::caseInsensitiveMatch(const std::string& directory,
                                                    const std::string& wanted) {
  int error = 0;
  Listing missing;
  const Listing* listing = listingOf(directory, error, missing);
  if (listing == nullptr) return {{}, error};
  const auto found = listing->find(wanted);
  return found == listing->end() ? EntryMatch{} : EntryMatch{found->second, 0};
}

ResolvedPath DosPaths::resolve(std::string_view dosPath) {
  ResolvedPath resolved;
  const std::vector<std::string> parts = components(dosPath);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    resolved.exists = false;
    const std::string directory = resolved.hostPath;
    resolved.hostPath = join(directory, parts[i]);
    const int probed = files_->probe(resolved.hostPath);
    if (probed != 0 && probed != ENOENT) {
      resolved.error = probed;
      return resolved;
    }
    bool found = probed == 0;
    if (!found) {
      const EntryMatch match = caseInsensitiveMatch(directory, parts[i]);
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

void DosPaths::noteEntryRemoved(const std::string& hostPath) {
  listings_.erase(directoryAndName(hostPath).first);
}

}  // namespace host
