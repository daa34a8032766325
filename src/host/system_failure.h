// The failure code of a request the host's file system refused.
#pragma once

#include <string>

#include "base/failure_code.h"

namespace host {

// The code, by the errno the file system answered (access refused for one
// not named, and for notRegularFile and otherHardLink).
base::FailureCode systemFailureCode(int error);

// The system's reason for the refusal, as a person reads it: strerror's
// text, or what stands at the path for the refusals no errno names.
std::string refusalReason(int error);

}  // namespace host
