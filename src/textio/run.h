// The run: the one owner of a run's state, as far as the text I/O sees it.
//
// Made by the start-up check over the host, it holds the file table and its
// buffers, the console's cursor and devices and the path resolver (the
// builder adds its tables and the parser's state). Its end closes every file
// and leaves the screen; once it is destroyed nothing of the run remains.
#pragma once

#include "base/run_base.h"
#include "host/dos_path.h"
#include "host/host.h"
#include "host/terminal.h"
#include "textio/open_file.h"

namespace textio {

// Where the next glyph goes: row and column from 1.
struct Cursor {
  int row = 1;
  int column = 1;
};

class Run : public base::RunBase {
 public:
  // Starts the run over the host; its console is not opened yet.
  explicit Run(const host::Host& host);
  // Closes every file still open.
  ~Run() override;

  // The screen and keyboard the run shows on and polls.
  void attachConsole(const host::ConsoleDevices& devices);

  // The end of the run: closes every file, and leaves the screen and the
  // terminal as they should be left.
  void end();

  host::Host host;
  host::ConsoleDevices console;
  FileTable fileTable;
  Cursor cursor;
  host::DosPaths paths;

 private:
  void closeFiles();
};

// The active run. Only valid while one is.
inline Run& run() { return static_cast<Run&>(*base::activeRunBase()); }

}  // namespace textio
