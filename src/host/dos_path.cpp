#include "textio/dos_path.h"

#include <cerrno>
#include <unordered_map>
#include <vector>

namespace textio {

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

struct EntryMatch {
  std::string name;  // empty when no entry matches
  int error = 0;
};

// The listings of the directories looked into, each a map from every
// upper-cased name to the first entry of that name in byte order. Kept
// between lookups so that resolving every path of a large library costs
// linear time rather than one listing per path; the file layer reports the
// entries it creates and removes itself.
using Listing = std::unordered_map<std::string, std::string>;

const host::FileSystem* listedFiles = nullptr;
std::unordered_map<std::string, Listing> listings;

void addToListing(Listing& listing, const std::string& name) {
  auto [at, inserted] = listing.try_emplace(upperCaseAscii(name), name);
  if (!inserted && name < at->second) at->second = name;
}

// The kept listing of the directory, listed now when it is not kept yet;
// nullptr with the refusal in `error` when it cannot be listed. A directory
// that does not exist (or is no directory) has no entries, and is not kept:
// it may be created later in the run.
const Listing* listingOf(host::FileSystem& files, const std::string& directory, int& error,
                         Listing& scratch) {
  if (listedFiles != &files) {
    listings.clear();
    listedFiles = &files;
  }
  if (const auto kept = listings.find(directory); kept != listings.end()) return &kept->second;
  std::vector<host::DirectoryEntry> entries;
  error = files.listDirectory(directory.empty() ? "." : directory, false, entries);
  if (error == ENOENT || error == ENOTDIR) {
    error = 0;
    scratch.clear();
    return &scratch;
  }
  if (error != 0) return nullptr;
  Listing& listing = listings[directory];
  for (const host::DirectoryEntry& entry : entries) addToListing(listing, entry.name);
  return &listing;
}

// The entry of `directory` named `wanted` ignoring ASCII case, the first in
// byte order when several are; any refusal to list the directory other than
// its absence is reported.
EntryMatch caseInsensitiveMatch(host::FileSystem& files, const std::string& directory,
                                const std::string& wanted) {
  int error = 0;
  Listing missing;
  const Listing* listing = listingOf(files, directory, error, missing);
  if (listing == nullptr) return {{}, error};
  const auto found = listing->find(wanted);
  return found == listing->end() ? EntryMatch{} : EntryMatch{found->second, 0};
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

ResolvedPath resolveDosPath(host::FileSystem& files, std::string_view dosPath) {
  ResolvedPath resolved;
  const std::vector<std::string> parts = components(dosPath);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    resolved.exists = false;
    const std::string directory = resolved.hostPath;
    resolved.hostPath = join(directory, parts[i]);
    const int probed = files.probe(resolved.hostPath);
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

void noteEntryCreated(const std::string& hostPath) {
  const auto [directory, name] = directoryAndName(hostPath);
  if (const auto kept = listings.find(directory); kept != listings.end()) {
    addToListing(kept->second, name);
  }
}

void noteEntryRemoved(const std::string& hostPath) {
  // Another entry may share the removed one's upper-cased name: list again.
  listings.erase(directoryAndName(hostPath).first);
}

void forgetListings() {
  listings.clear();
  listedFiles = nullptr;
}

}  // namespace textio
