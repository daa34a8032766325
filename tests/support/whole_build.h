// The whole build run in-process, as the program runs it: the start-up
// check, the console opened (a recording screen, no keyboard), the passes,
// the end of the run. The current directory holds the library.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace testing_support {

struct WholeBuildRun {
  int status = -1;
  std::vector<std::string> rows;  // the screen, row by row
  int leaveCount = 0;             // how often the end of the run left the screen
  std::string standardOutput;
};

WholeBuildRun runWholeBuild(host::FileSystem& files);

// Files by relative path ("LIB/X.TXT", "COMMAND.DAT") and their bytes.
using FileSet = std::map<std::string, std::string>;

// What a build leaves in the current directory: COMMAND.DAT and every
// cleaned copy in LIB.
FileSet buildProducts();

// A fresh scratch directory holding the given files, made the current
// directory for the object's lifetime.
struct LibraryDirectory {
  explicit LibraryDirectory(const FileSet& library);
  TempDir directory;
  WorkingDirectory inside{directory.path()};
};

// One build of a library in a fresh directory, over the real file system
// behind a FaultFileSystem that `arm` may rig first.
struct FaultedBuild {
  WholeBuildRun run;
  FileSet products;
  std::vector<FsRequest> requests;
  int faultsFired = 0;
  std::map<host::FileHandle, std::string> handlesLeftOpen;
  int strayCloses = 0;
};

template <typename Arm>
FaultedBuild buildWithFaults(const FileSet& library, Arm arm) {
  LibraryDirectory directory(library);
  host::PosixFileSystem posix;
  FaultFileSystem files(posix);
  arm(files);
  FaultedBuild build;
  build.run = runWholeBuild(files);
  build.products = buildProducts();
  build.requests = files.requests();
  build.faultsFired = files.faultsFired();
  build.handlesLeftOpen = files.openHandles();
  build.strayCloses = files.strayCloses();
  return build;
}

// The complete build of a library: its requests and screen as an untouched
// run makes them, its COMMAND.DAT, and every cleaned copy as the cleaning
// pass completes it (taken from a run whose deletions are refused).
struct CompleteBuild {
  FaultedBuild untouched;
  FileSet products;  // COMMAND.DAT and the complete cleaned copies
};

CompleteBuild completeBuild(const FileSet& library);

// The no-loss property of a stopped build: a file exists exactly when the
// run created it and did not delete it again, and then holds exactly the
// first bytes of its complete content, as many as the system accepted for
// it; every handle opened was closed once.
void expectNothingLost(const FaultedBuild& build, const FileSet& complete);

// "Error N at pgm-ctr: L" with a nonzero L as the last screen row, and the
// screen left once.
void expectFailureRow(const WholeBuildRun& run, int code);

// True when the row is "Error N at pgm-ctr: L" for this code and a nonzero L.
bool isFailureRow(const std::string& row, int code);

// The text with its CSI escape sequences removed and each run of CRs before
// an LF dropped.
std::string plainTerminalText(const std::string& output);

}  // namespace testing_support
