#include "host/dos_path.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace host {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char dosSeparator = '\\';

void upperCaseInPlace(char* at, char* end) {
  for (; at != end; ++at) *at = upperAscii(*at);
}

// The directory part of a host path: empty for a name in the current one.
std::string_view directoryOf(std::string_view hostPath) {
  const size_t slash = hostPath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : hostPath.substr(0, slash);
}

}  // namespace

std::string upperCaseAscii(std::string name) {
  upperCaseInPlace(name.data(), name.data() + name.size());
  return name;
}

// The kept listing of the directory, listed now when it is not kept yet.
// nullptr when there is none to look into: when the directory does not
// exist (or is no directory), which is not kept since it may be created
// later in the run, and when it cannot be listed, with the refusal in
// `error`.
const DosPaths::Listing* DosPaths::listingOf(std::string_view directory, int& error) {
  if (const auto kept = listings_.find(directory); kept != listings_.end()) return &kept->second;
  std::string name(directory);
  std::vector<DirectoryEntry> entries;
  error = files_->listDirectory(name.empty() ? std::string(".") : name, false, entries);
  if (error == ENOENT || error == ENOTDIR) {
    error = 0;
    return nullptr;
  }
  if (error != 0) return nullptr;
  Listing& listing = listings_[std::move(name)];
  for (const DirectoryEntry& entry : entries) {
    auto [at, inserted] = listing.try_emplace(upperCaseAscii(entry.name), entry.name);
    if (!inserted && entry.name < at->second) at->second = entry.name;
  }
  return &listing;
}

// The name of the entry of `directory` named `wanted` ignoring ASCII case,
// the first in byte order when several are; nullptr when none is, with any
// refusal to list the directory other than its absence in `error`.
const std::string* DosPaths::caseInsensitiveMatch(std::string_view directory,
                                                  std::string_view wanted, int& error) {
  const Listing* listing = listingOf(directory, error);
  if (listing == nullptr) return nullptr;
  const auto found = listing->find(wanted);
  return found == listing->end() ? nullptr : &found->second;
}

// The components are walked in place and the host path grows in the kept
// result: a component's probe sees the path up to it, and a listing is
// looked up by the directory and the upper-cased name as they lie in it.
const ResolvedPath& DosPaths::resolve(std::string_view dosPath) {
  ResolvedPath& resolved = resolved_;
  std::string& path = resolved.hostPath;
  path.clear();
  resolved.directoryMissing = false;
  resolved.exists = false;
  resolved.error = 0;
  size_t start = dosPath.find_first_not_of(dosSeparator);
  while (start != std::string_view::npos) {
    const size_t stop = std::min(dosPath.find(dosSeparator, start), dosPath.size());
    const std::string_view component = dosPath.substr(start, stop - start);
    start = dosPath.find_first_not_of(dosSeparator, stop);
    const bool last = start == std::string_view::npos;
    const size_t directoryLength = path.size();
    if (directoryLength != 0) path += '/';
    const size_t nameStart = path.size();
    path += component;
    upperCaseInPlace(path.data() + nameStart, path.data() + path.size());
    resolved.exists = false;
    const int probed = files_->probe(path);
    if (probed != 0 && probed != ENOENT) {
      resolved.error = probed;
      return resolved;
    }
    bool found = probed == 0;
    if (!found) {
      int error = 0;
      const std::string_view directory(path.data(), directoryLength);
      const std::string_view wanted(path.data() + nameStart, path.size() - nameStart);
      const std::string* match = caseInsensitiveMatch(directory, wanted, error);
      if (error != 0) {
        resolved.error = error;
        return resolved;
      }
      if (match != nullptr) {
        path.replace(nameStart, std::string::npos, *match);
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
  if (const auto kept = listings_.find(directoryOf(hostPath)); kept != listings_.end()) {
    listings_.erase(kept);
  }
}

}  // namespace host
