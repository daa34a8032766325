// Placeholder: replaced with the component-wise resolution in the next commit.
#include "textio/dos_path.h"

namespace textio {
ResolvedPath resolveDosPath(host::FileSystem&, std::string_view dosPath) {
  ResolvedPath r;
  r.hostPath = std::string(dosPath);
  return r;
}
}  // namespace textio
