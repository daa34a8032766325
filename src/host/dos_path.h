// DOS paths on the host: upper-cased (a-z only), split at '\', and resolved
// from the current directory one component at a time. An entry with exactly
// the upper-cased name wins; otherwise the first, in byte order, of the
// entries equal to it ignoring ASCII case. A missing last component keeps
// its upper-cased name, so a new file is created under it.
//
// A refusal other than "no such entry" (a name too long, a directory that
// cannot be listed, a disk error) stops the resolution and is reported in
// `error`: a lookup that could not see the directory must not pass for a
// missing entry, or a new file would be created beside an existing one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/file_system.h"

namespace host {

struct ResolvedPath {
  std::string hostPath;
  bool directoryMissing = false;  // a directory on the way does not exist
  bool exists = false;            // the last component exists
  int error = 0;                  // errno of a refused lookup, 0 when none
};

// The name with a-z changed to A-Z and every other byte kept: how the tool
// upper-cases its paths.
std::string upperCaseAscii(std::string name);

// The resolver of one run over one file system. The listing of each
// directory looked into is kept between lookups, so that resolving every
// path of a large library costs linear time; the run reports the entries it
// removes. Changes made by others during the run are not seen.
class DosPaths {
 public:
  explicit DosPaths(FileSystem* files) : files_(files) {}
  // The result is the resolver's own and holds until the next resolve: its
  // room is kept, so that resolving a path takes no memory once one as long
  // has been resolved.
  const ResolvedPath& resolve(std::string_view dosPath);
  // The directory of the removed entry is listed again when next looked
  // into: another entry may share the removed one's upper-cased name. (An
  // entry the run creates needs no notice: it has the upper-cased name, which
  // every lookup tries first.)
  void noteEntryRemoved(const std::string& hostPath);

 private:
  // Keys looked up as views into the path being resolved, so that a lookup
  // makes no string.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  template <typename Value>
  using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;
  // A map from every upper-cased name of a directory to the first entry of
  // that name in byte order.
  using Listing = NameMap<std::string>;
  const Listing* listingOf(std::string_view directory, int& error);
  const std::string* caseInsensitiveMatch(std::string_view directory, std::string_view wanted,
                                          int& error);

  FileSystem* files_;
  NameMap<Listing> listings_;
  ResolvedPath resolved_;
};

}  // namespace host
