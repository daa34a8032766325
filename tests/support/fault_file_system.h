// A file system for tests: wraps another one, records every request it sees
// and can be rigged to refuse requests or to accept only part of a write.
//
// Faults are counted from the moment they are armed. A fault names one kind
// of request or any kind, so a fault-matrix test can refuse the 1st request
// of a whole operation, then the 2nd, and so on, until the operation
// completes without the fault firing (faultsFired() stays 0).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/posix_file_system.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace testing_support {

enum class FsCall {
  listDirectory,
  lockDirectory,
  probe,
  openRead,
  openWrite,
  permissions,
  size,
  readAt,
  write,
  truncate,
  close,
  remove
};

const char* callName(FsCall kind);

// One request as the file layer made it and as it was answered.
struct FsRequest {
  FsCall kind;
  // The path asked for; for the requests on a handle the path the
  // handle was opened with (empty for a handle this file system never opened).
  std::string path;
  host::FileHandle file = -1;  // permissions, size, readAt, write, truncate, close
  uint64_t offset = 0;         // readAt: the offset; truncate: the length
  size_t count = 0;            // readAt, write: the bytes asked for
  int64_t result = 0;          // the bytes moved, or the handle opened
  int error = 0;               // the errno answered, 0 on success
  bool injected = false;       // answered by a fault, not by the wrapped file system
};

struct Fault {
  std::optional<FsCall> kind;  // empty: requests of every kind count
  int nth = 1;                 // the first request hit, counting matching requests from 1
  bool repeat = false;         // hit every matching request from the nth on
  int error = EIO;             // the errno answered
  // Writes only: instead of an error, hand only this many bytes on and
  // answer that count (a full disk, a file size limit).
  std::optional<size_t> acceptBytes;
  // Non-empty: only requests on this host path count, by the path asked for
  // or by the path the handle was opened with.
  std::string path;
};

class FaultFileSystem final : public host::FileSystem {
 public:
  explicit FaultFileSystem(host::FileSystem& inner);
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  void inject(const Fault& fault);
  void failNth(FsCall kind, int nth, int error) { inject({kind, nth, false, error, {}, {}}); }
  void failEvery(FsCall kind, int error) { inject({kind, 1, true, error, {}, {}}); }
  // The nth request of any kind.
  void failNthRequest(int nth, int error) { inject({{}, nth, false, error, {}, {}}); }
  void shortWrite(int nth, size_t acceptedBytes) {
    inject({FsCall::write, nth, false, 0, acceptedBytes, {}});
  }
  void clearFaults() { faults_.clear(); }
  // The status of the entry of that name is refused with the errno whenever
  // a listing with types reads it, as the host reports it then.
  void refuseEntryStatus(const std::string& name, int error) { refusedStatus_[name] = error; }
  // Called with every request before it is answered, so that a test can
  // change the wrapped file system at that moment, as another process could.
  void beforeEachRequest(std::function<void(FsCall, const std::string& path)> hook) {
    beforeEachRequest_ = std::move(hook);
  }
  // How many requests the faults have hit since they were armed.
  int faultsFired() const { return fired_; }

  const std::vector<FsRequest>& requests() const { return requests_; }
  std::vector<FsRequest> requestsOf(FsCall kind) const;
  void clearRequests() { requests_.clear(); }

  // The handles opened through this file system and not closed since, with
  // the paths they were opened with.
  const std::map<host::FileHandle, std::string>& openHandles() const { return open_; }
  // Closes of a handle that was not open here (closed twice, or never opened).
  int strayCloses() const { return strayCloses_; }

  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<host::DirectoryEntry>& entries) override;
  host::IoResult lockDirectory(const std::string& directory) override;
  int probe(const std::string& path) override;
  host::IoResult openRead(const std::string& path, host::LinkPolicy links) override;
  host::IoResult openWrite(const std::string& path, bool create, host::LinkPolicy links,
                           uint32_t permissions) override;
  host::IoResult permissions(host::FileHandle file) override;
  host::IoResult size(host::FileHandle file) override;
  host::IoResult readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                        size_t count) override;
  host::IoResult write(host::FileHandle file, const uint8_t* bytes, size_t count) override;
  int truncate(host::FileHandle file, uint64_t length) override;
  // A refused close still closes the wrapped handle, as Linux does.
  int close(host::FileHandle file) override;
  int remove(const std::string& path) override;

 private:
  struct ArmedFault {
    Fault fault;
    int seen = 0;
  };
  // Counts the request against every armed fault; the first fault that hits
  // it, if any.
  const Fault* faultFor(FsCall kind, const std::string& path);
  FsRequest& record(FsRequest request);
  std::string pathOf(host::FileHandle file) const;
  // A request that opens a handle: refused by a fault, or answered by `open`.
  template <typename Open>
  host::IoResult openRequest(FsCall kind, const std::string& path, Open open);
  // A request for the status of an open file: refused by a fault, or
  // answered by `ask`.
  template <typename Ask>
  host::IoResult statusRequest(FsCall kind, host::FileHandle file, Ask ask);

  host::FileSystem& inner_;
  std::vector<ArmedFault> faults_;
  std::function<void(FsCall, const std::string&)> beforeEachRequest_;
  std::vector<FsRequest> requests_;
  std::map<std::string, int> refusedStatus_;
  int fired_ = 0;
  std::map<host::FileHandle, std::string> open_;
  int strayCloses_ = 0;
};

// What a file-layer test runs in: an empty current directory, the real file
// system behind a FaultFileSystem, and a run over it.
struct FileSandbox {
  TempDir directory;
  WorkingDirectory inside{directory.path()};
  host::PosixFileSystem posix;
  FaultFileSystem files{posix};
  TestRun run{&files};
};

// The code of the RunError the operation raises; 0 when it raises none.
int failureCode(const std::function<void()>& operation);

}  // namespace testing_support
