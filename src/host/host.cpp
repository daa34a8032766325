#include "host/host.h"

namespace host {

namespace {
Host installed;
}

Host& current() { return installed; }

void install(const Host& host) { installed = host; }

}  // namespace host
