/*
 * Closes the run's open files through its host, at end() and again at destruction; only end() then
 * leaves the screen.
 */
#include "textio/run.h"

namespace textio {

Run::Run(const host::Host& host) : host(host), paths(host.files) {}

Run::~Run() { closeFiles(); }

void Run::closeFiles() {
  if (host.files != nullptr) fileTable.closeAll(*host.files);
}

void Run::attachConsole(const host::ConsoleDevices& devices) { console = devices; }

void Run::end() {
  closeFiles();
  if (console.screen != nullptr) console.screen->leave();
}

}  // namespace textio
