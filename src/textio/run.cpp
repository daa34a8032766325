#include "textio/run.h"

namespace textio {

Run::Run(const host::Host& host) : host(host), paths(host.files) {}

Run::~Run() { closeAllFiles(); }

void Run::attachConsole(const host::ConsoleDevices& devices) { console = devices; }

void Run::end() {
  closeAllFiles();
  if (console.screen != nullptr) console.screen->leave();
}

}  // namespace textio
