// Running out of memory in-process: an allocation that fails anywhere in the
// run, the host layer included, is failure 7 with the ordinary message; the
// console that cannot be had is the start-up check's refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/run_error.h"
#include "builder/driver.h"
#include "host/host.h"
#include "host/posix_file_system.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;

// The real file system, except that listing a directory runs out of memory,
// as the host layer's list of entries can.
class ListingOutOfMemory final : public host::FileSystem {
 public:
  int listDirectory(const std::string&, bool, std::vector<host::DirectoryEntry>&) override {
    throw std::bad_alloc();
  }
  host::IoResult lockDirectory(const std::string& directory) override {
    return real().lockDirectory(directory);
  }
  int probe(const std::string& path) override { return real().probe(path); }
  host::IoResult openRead(const std::string& path, host::LinkPolicy links) override {
    return real().openRead(path, links);
  }
  host::IoResult openWrite(const std::string& path, bool create, host::LinkPolicy links,
                           uint32_t permissions) override {
    return real().openWrite(path, create, links, permissions);
  }
  host::IoResult permissions(host::FileHandle file) override { return real().permissions(file); }
  host::IoResult readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                        size_t count) override {
    return real().readAt(file, offset, buffer, count);
  }
  host::IoResult write(host::FileHandle file, const uint8_t* bytes, size_t count) override {
    return real().write(file, bytes, count);
  }
  int truncate(host::FileHandle file, uint64_t length) override {
    return real().truncate(file, length);
  }
  int close(host::FileHandle file) override { return real().close(file); }
  int remove(const std::string& path) override { return real().remove(path); }

 private:
  host::FileSystem& real() { return real_; }
  host::PosixFileSystem real_;
};

TEST(OutOfMemory, InTheHostLayerIsFailureSevenWithTheOrdinaryMessage) {
  const LibraryDirectory directory(FileSet{{"LIB/A.TXT", "COMMAND,A,x\r\n"}});
  ListingOutOfMemory files;
  const WholeBuildRun run = runWholeBuild(files);
  EXPECT_EQ(run.status, 7);
  expectFailureRow(run, 7);
}

TEST(OutOfMemory, WithMemoryRaisesSevenAtItsCaller) {
  const base::Caller caller = base::Caller::current();
  try {
    base::withMemory(caller, [] { return std::vector<int>(1).at(2); });
    ADD_FAILURE() << "out of range is no lack of memory";
  } catch (const std::out_of_range&) {
  }
  EXPECT_EQ(base::withMemory(caller, [] { return std::string(50, 'x'); }), std::string(50, 'x'));
  try {
    base::withMemory(caller, []() -> int { throw std::bad_alloc(); });
    ADD_FAILURE() << "no failure raised";
  } catch (const base::RunError& failure) {
    EXPECT_EQ(failure.code, 7);
    EXPECT_EQ(failure.failureLocation, base::failureLocation(caller));
  }
}

std::string printed;
int blocksHeld = 0;
class ConsoleWithoutMemory final : public host::Console {
 public:
  host::ConsoleDevices open() override { throw std::bad_alloc(); }
};

// The console's own buffers are part of what the start-up check obtains:
// without them nothing is shown, and the tables are given back.
TEST(OutOfMemory, AConsoleThatCannotBeHadIsProgramTooBig) {
  ConsoleWithoutMemory console;
  host::Host run;
  run.console = &console;
  run.obtainMemory = [](size_t size) {
    ++blocksHeld;
    return std::malloc(size);
  };
  run.releaseMemory = [](void* block) {
    --blocksHeld;
    std::free(block);
  };
  run.writeStandardOutput = [](const char* bytes, size_t count) { printed.append(bytes, count); };
  printed.clear();
  blocksHeld = 0;
  EXPECT_EQ(builder::runProgram(run), base::exitProgramTooBig);
  EXPECT_EQ(printed, "Program too big");
  EXPECT_EQ(blocksHeld, 0);
  EXPECT_EQ(base::activeRunBase(), nullptr) << "nothing of the run remains";
}

}  // namespace
