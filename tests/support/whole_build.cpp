/*
 * Runs the whole builder inside the test process over a given file system, and checks what it left
 * on disk and on the screen. runWholeBuild captures the rows and standard output; buildProducts
 * picks up the files from the current working directory. completeBuild produces the full contents
 * of the files, against which expectNothingLost can measure a build that met faults, using the
 * recorded file requests as the account of what should be there.
 */
#include "support/whole_build.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "builder/driver.h"
#include "host/host.h"
#include "host/terminal_mode.h"
#include "support/memory_screen.h"
#include "support/test_run.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The console the run opens: a recording screen, no keyboard.
class RecordingConsole final : public host::Console {
 public:
  // Only a reference is kept, so the screen must outlive the console.
  explicit RecordingConsole(MemoryScreen& screen) : screen_(screen) {}
  host::ConsoleDevices open() override { return {&screen_, nullptr}; }

 private:
  MemoryScreen& screen_;
};

// Standard output of the run; the host takes a plain function, and the run
// writes to it only at its start-up check.
std::string* capturedOutput = nullptr;

// capturedOutput must point to a string whenever this is called; runWholeBuild sets it just for
// the length of the run, so two runs cannot overlap.
void captureOutput(const char* bytes, size_t count) { capturedOutput->append(bytes, count); }

// What the records say about one file written by the run.
struct WrittenFile {
  bool exists = false;
  size_t acceptedBytes = 0;
};

// Replays the requests in order, so the last successful open or remove of a path decides whether
// it exists. Accepted bytes add up over all writes to a path: 512 and then 100 give 612.
std::map<std::string, WrittenFile> writtenFiles(const std::vector<FsRequest>& requests) {
  std::map<std::string, WrittenFile> files;
  for (const FsRequest& request : requests) {
    if (request.error != 0) continue;  // a short write is answered without one
    switch (request.kind) {
      case FsCall::openWrite:
        files[request.path].exists = true;
        break;
      case FsCall::write:
        // The result, not the size asked for, is counted, so a short write adds only what was
        // taken.
        files[request.path].acceptedBytes += static_cast<size_t>(request.result);
        break;
      case FsCall::remove:
        files[request.path].exists = false;
        break;
      default:
        break;
    }
  }
  return files;
}

}  // namespace

WholeBuildRun runWholeBuild(host::FileSystem& files) {
  WholeBuildRun run;
  MemoryScreen screen(0, 80);
  RecordingConsole console(screen);
  capturedOutput = &run.standardOutput;
  host::Host host = heapHost(&files, &console);
  host.writeStandardOutput = captureOutput;
  host::clearBreakRequest();

  run.status = builder::runProgram(host);

  // The pointer refers to a local of this function and must not outlast it.
  capturedOutput = nullptr;
  run.rows = screen.allRows();
  run.leaveCount = screen.leaveCount();
  return run;
}

FileSet buildProducts() {
  FileSet products;
  if (fs::exists("COMMAND.DAT")) products["COMMAND.DAT"] = readFile("COMMAND.DAT");
  if (!fs::is_directory("LIB")) return products;
  for (const auto& entry : fs::directory_iterator("LIB")) {
    // extension() gives the part from the last dot, so "A.$$$" is taken and "A.DAT" is not.
    if (entry.path().extension() != ".$$$") continue;
    const std::string relative = "LIB/" + entry.path().filename().string();
    products[relative] = readFile(relative);
  }
  return products;
}

LibraryDirectory::LibraryDirectory(const FileSet& library) {
  for (const auto& [path, bytes] : library) directory.write(path, bytes);
}

CompleteBuild completeBuild(const FileSet& library) {
  CompleteBuild complete;
  complete.untouched = buildWithFaults(library, [](FaultFileSystem&) {});
  EXPECT_EQ(complete.untouched.run.status, 0) << "the library builds";
  // With every remove failing, files that a build would delete stay on disk and can be collected
  // whole. The comparison of COMMAND.DAT below shows that the failed removes did not change the
  // main product.
  const FaultedBuild kept = buildWithFaults(
      library, [](FaultFileSystem& files) { files.failEvery(FsCall::remove, EACCES); });
  complete.products = kept.products;
  EXPECT_EQ(kept.products.at("COMMAND.DAT"), complete.untouched.products.at("COMMAND.DAT"));
  return complete;
}

void expectNothingLost(const FaultedBuild& build, const FileSet& complete) {
  const std::map<std::string, WrittenFile> written = writtenFiles(build.requests);
  for (const auto& [path, file] : written) {
    SCOPED_TRACE(path);
    const auto held = build.products.find(path);
    EXPECT_EQ(held != build.products.end(), file.exists);
    // ASSERT_EQ returns from the function on failure, so complete.at below is not reached with an
    // unknown path.
    ASSERT_EQ(complete.count(path), 1u) << "a file the complete build does not write";
    if (held == build.products.end()) continue;
    const std::string& whole = complete.at(path);
    EXPECT_LE(file.acceptedBytes, whole.size());
    // The file must be exactly the accepted prefix: if the complete file has 1000 bytes and 600
    // were accepted, the disk must hold the first 600, no more and no fewer.
    EXPECT_EQ(held->second, whole.substr(0, file.acceptedBytes))
        << "holds " << held->second.size() << " bytes, " << file.acceptedBytes << " accepted";
  }
  // The opposite direction: the loop above starts from the records and would not notice a file
  // that has none.
  for (const auto& [path, bytes] : build.products) {
    EXPECT_EQ(written.count(path), 1u) << path << " is there but was never written";
  }
  for (const auto& [handle, path] : build.handlesLeftOpen) {
    ADD_FAILURE() << "handle " << handle << " of " << path << " left open";
  }
  EXPECT_EQ(build.strayCloses, 0);
}

void expectFailureRow(const WholeBuildRun& run, int code) {
  ASSERT_FALSE(run.rows.empty());
  EXPECT_TRUE(isFailureRow(run.rows.back(), code)) << "last row: " << run.rows.back();
  EXPECT_EQ(run.leaveCount, 1);
  EXPECT_EQ(run.standardOutput, "");
}

bool isFailureRow(const std::string& row, int code) {
  const std::string head = "Error " + std::to_string(code) + " at pgm-ctr: ";
  // A row shorter than head compares unequal and returns here, which keeps the substr below in
  // range.
  if (row.compare(0, head.size(), head) != 0) return false;
  const std::string location = row.substr(head.size());
  // The location must be a decimal number without a leading zero: "Error 5 at pgm-ctr: 120"
  // passes, while "012", "0" or nothing after the colon and space does not.
  return !location.empty() && location[0] != '0' &&
         location.find_first_not_of("0123456789") == std::string::npos;
}

// Drops escape sequences made of ESC, "[", digits or semicolons and a final letter, and carriage
// returns that lead up to a line feed. ESC[0;37;40m, A, CR, CR, LF becomes A, LF. Anything else
// stays, including a sequence cut off by the end of the output.
std::string plainTerminalText(const std::string& output) {
  std::string plain;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      while (end < output.size() &&
             (std::isdigit(static_cast<unsigned char>(output[end])) || output[end] == ';')) {
        ++end;
      }
      if (end < output.size() && std::isalpha(static_cast<unsigned char>(output[end]))) {
        // end is on the final letter, and the loop's increment steps past it.
        i = end;
        continue;
      }
    }
    if (output[i] == '\r') {
      size_t end = i;
      while (end < output.size() && output[end] == '\r') ++end;
      if (end < output.size() && output[end] == '\n') {
        // Leaves i on the last carriage return, so the next round copies the line feed.
        i = end - 1;
        continue;
      }
    }
    plain += output[i];
  }
  return plain;
}

}  // namespace testing_support
