// The failure code of a request the host's file system refused.
#pragma once

namespace host {

// The code, by the errno the file system answered (75 for one not named).
int systemFailureCode(int error);

}  // namespace host
