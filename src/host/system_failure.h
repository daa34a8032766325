// The failure code of a request the host's file system refused.
#pragma once

#include <string>

namespace host {

// The code, by the errno the file system answered (75 for one not named,
// and for notRegularFile and otherHardLink).
int systemFailureCode(int error);

// The system's reason for the refusal, as a person reads it: strerror's
// text, or what stands at the path for the refusals no errno names.
std::string refusalReason(int error);

}  // namespace host
