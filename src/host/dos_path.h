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

#include <string>
#include <string_view>

#include "host/file_system.h"

namespace textio {

struct ResolvedPath {
  std::string hostPath;
  bool directoryMissing = false;  // a directory on the way does not exist
  bool exists = false;            // the last component exists
  int error = 0;                  // errno of a refused lookup, 0 when none
};

// The name with a-z changed to A-Z and every other byte kept: how the tool
// upper-cases its paths.
std::string upperCaseAscii(std::string name);

ResolvedPath resolveDosPath(host::FileSystem& files, std::string_view dosPath);

// The listing of the directory looked into last is kept between lookups, so
// that resolving every path of a large library costs linear time. The file
// layer reports the entries it creates and removes, and forgets the listing
// at the start and the end of a run; changes made by others during a run are
// not seen.
void noteEntryCreated(const std::string& hostPath);
void noteEntryRemoved(const std::string& hostPath);
void forgetListings();

}  // namespace textio
