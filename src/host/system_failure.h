// The failure code of a request the host's file system refused.
#pragma once

#include "base/failure_code.h"

namespace host {

// The code, by the errno the file system answered (access refused for one
// not named).
base::FailureCode systemFailureCode(int error);

}  // namespace host
