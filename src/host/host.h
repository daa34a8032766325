// The host the run talks to: its file system, screen, keyboard and memory.
// The program installs the real Linux host; tests install their own.
#pragma once

#include <cstddef>

#include "host/file_system.h"
#include "host/terminal.h"

namespace host {

struct Host {
  FileSystem* files = nullptr;
  Screen* screen = nullptr;
  Keyboard* keyboard = nullptr;
  // Obtains the run's fixed tables and buffers; nullptr when it cannot.
  void* (*obtainMemory)(size_t size) = nullptr;
  void (*releaseMemory)(void* block) = nullptr;
  // Standard output: used only for the start-up text "Program too big".
  void (*writeStandardOutput)(const char* bytes, size_t count) = nullptr;
  // Standard error: the line after a failed build and the checker's report;
  // nothing is written there when it is not set.
  void (*writeStandardError)(const char* bytes, size_t count) = nullptr;
};

// The installed host. Installing replaces the previous one.
extern Host installedHost;
inline Host& current() { return installedHost; }
void install(const Host& host);

}  // namespace host
