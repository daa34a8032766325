// The host a run talks to: its file system, its console, its memory and its
// standard output. The program passes the real Linux host to the run; tests
// pass their own.
#pragma once

#include <cstddef>
#include <string>

#include "host/file_system.h"
#include "host/terminal.h"

namespace host {

struct Host {
  FileSystem* files = nullptr;
  // Opened once the run's state is had; nullptr: a run without a console.
  Console* console = nullptr;
  // Obtains the run's state; nullptr when it cannot.
  void* (*obtainMemory)(size_t size) = nullptr;
  void (*releaseMemory)(void* block) = nullptr;
  // Standard output: used only for the start-up text "Program too big".
  void (*writeStandardOutput)(const char* bytes, size_t count) = nullptr;
  // Standard error: the line after a failed build and the checker's report;
  // nothing is written there when it is not set.
  // The errno of a write that failed, 0 when every byte was written.
  int (*writeStandardError)(const char* bytes, size_t count) = nullptr;
  // The working directory as the caller names it (the directories of -C
  // joined), so that messages name files as the caller would; empty when
  // the run works where it was started.
  std::string callerDirectory;
};

}  // namespace host
