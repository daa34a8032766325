// DOS paths on the host: upper-cased (a-z only), split at '\', and resolved
// from the current directory one component at a time. An entry with exactly
// the upper-cased name wins; otherwise the first, in byte order, of the
// entries equal to it ignoring ASCII case. A missing last component keeps
// its upper-cased name, so a new file is created under it.
#pragma once

#include <string>
#include <string_view>

#include "host/file_system.h"

namespace textio {

struct ResolvedPath {
  std::string hostPath;
  bool directoryMissing = false;  // a directory on the way does not exist
  bool exists = false;            // the last component exists
};

ResolvedPath resolveDosPath(host::FileSystem& files, std::string_view dosPath);

}  // namespace textio
