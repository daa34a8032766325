/*
 * Keeps one program-wide host; install copies its pointers, not their targets.
 */
#include "host/host.h"

namespace host {

Host installedHost;

void install(const Host& host) { installedHost = host; }

}  // namespace host
