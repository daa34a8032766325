/*
 * Puts a layer between the file code under test and a wrapped file system: a request becomes an
 * FsRequest, is held against the armed faults, is answered by a fault or by the wrapped system,
 * and is then logged with its outcome. Handles that open successfully go into a map with their
 * paths, so that later requests carrying just a handle can still be matched by path, until close
 * takes the handle out. Faults are counted before the answer and the log is written after it. The
 * closing helper turns a thrown RunError into a plain code for assertions.
 */
#include "support/fault_file_system.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/run_error.h"

namespace testing_support {

const char* callName(FsCall kind) {
  switch (kind) {
    case FsCall::listDirectory:
      return "listDirectory";
    case FsCall::lockDirectory:
      return "lockDirectory";
    case FsCall::probe:
      return "probe";
    case FsCall::openRead:
      return "openRead";
    case FsCall::openWrite:
      return "openWrite";
    case FsCall::permissions:
      return "permissions";
    case FsCall::size:
      return "size";
    case FsCall::readAt:
      return "readAt";
    case FsCall::write:
      return "write";
    case FsCall::truncate:
      return "truncate";
    case FsCall::close:
      return "close";
    case FsCall::remove:
      return "remove";
    case FsCall::setPermissions:
      return "setPermissions";
    case FsCall::sync:
      return "sync";
    case FsCall::rename:
      return "rename";
  }
  return "?";
}

FaultFileSystem::FaultFileSystem(host::FileSystem& inner) : inner_(inner) {}

// The count starts at 0, so requests made before this call do not bring the fault nearer to its
// nth hit.
void FaultFileSystem::inject(const Fault& fault) { faults_.push_back({fault, 0}); }

std::vector<FsRequest> FaultFileSystem::requestsOf(FsCall kind) const {
  std::vector<FsRequest> matching;
  std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(matching),
               [kind](const FsRequest& request) { return request.kind == kind; });
  return matching;
}

// The result points into faults_, so it holds only until a fault is added or the list is cleared;
// callers use it within the same request.
const Fault* FaultFileSystem::faultFor(FsCall kind, const std::string& path) {
  // Runs before the loop, so a fault the hook injects already counts this very request, and the
  // vector does not change while it is being walked.
  if (beforeEachRequest_) beforeEachRequest_(kind, path);
  const Fault* hit = nullptr;
  for (ArmedFault& armed : faults_) {
    const Fault& fault = armed.fault;
    if (fault.kind && *fault.kind != kind) continue;
    if (!fault.path.empty() && fault.path != path) continue;
    // A fault with acceptBytes but no kind counts writes alone; other requests leave its count as
    // it was.
    if (fault.acceptBytes && kind != FsCall::write) continue;
    // Counting goes on after an earlier fault has hit. With faults on write 1 and write 2, the
    // first write hits the first fault and moves the second to 1, so the second write hits the
    // second fault. Stopping at the first hit would delay it by one.
    ++armed.seen;
    // With nth 2, a single fault hits request 2 alone, while a repeating one hits 2, 3, 4 and so
    // on.
    const bool hits = fault.repeat ? armed.seen >= fault.nth : armed.seen == fault.nth;
    if (hits && hit == nullptr) hit = &fault;
  }
  // Goes up once per request, even when several faults hit it.
  if (hit != nullptr) ++fired_;
  return hit;
}

// The reference is good until the next record, as push_back may move the log's elements.
FsRequest& FaultFileSystem::record(FsRequest request) {
  requests_.push_back(std::move(request));
  return requests_.back();
}

std::string FaultFileSystem::pathOf(host::FileHandle file) const {
  const auto found = open_.find(file);
  // An unknown handle gives an empty path, which no fault armed for a path matches; faults without
  // a path still count it.
  return found == open_.end() ? std::string() : found->second;
}

template <typename Open>
host::IoResult FaultFileSystem::openRequest(FsCall kind, const std::string& path, Open open) {
  FsRequest request{kind, path};
  host::IoResult answer;
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    answer.error = fault->error;
    request.injected = true;
  } else {
    answer = open();
    // Only a successful open enters the map. A refused one never reaches the wrapped system, so it
    // leaves no handle to close.
    if (answer.error == 0) open_[static_cast<host::FileHandle>(answer.value)] = path;
  }
  request.result = answer.value;
  request.error = answer.error;
  record(std::move(request));
  return answer;
}

int FaultFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                   std::vector<host::DirectoryEntry>& entries) {
  FsRequest request{FsCall::listDirectory, directory};
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    request.error = fault->error;
    request.injected = true;
  } else {
    request.error = inner_.listDirectory(directory, withTypes, entries);
  }
  // Applied to whatever the listing left in entries, by bare name in any directory. The call
  // itself still succeeds: the refusal travels in the entry, not in the returned errno.
  for (host::DirectoryEntry& entry : entries) {
    const auto refused = refusedStatus_.find(entry.name);
    if (!withTypes || refused == refusedStatus_.end()) continue;
    entry.regularFile = false;
    entry.statusError = refused->second;
  }
  return record(std::move(request)).error;
}

host::IoResult FaultFileSystem::lockDirectory(const std::string& directory) {
  return openRequest(FsCall::lockDirectory, directory,
                     [&] { return inner_.lockDirectory(directory); });
}

int FaultFileSystem::probe(const std::string& path) {
  FsRequest request{FsCall::probe, path};
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    request.error = fault->error;
    request.injected = true;
  } else {
    request.error = inner_.probe(path);
  }
  return record(std::move(request)).error;
}

host::IoResult FaultFileSystem::openRead(const std::string& path, host::LinkPolicy links) {
  return openRequest(FsCall::openRead, path, [&] { return inner_.openRead(path, links); });
}

host::IoResult FaultFileSystem::openWrite(const std::string& path, bool create,
                                          host::LinkPolicy links, uint32_t permissions) {
  return openRequest(FsCall::openWrite, path,
                     [&] { return inner_.openWrite(path, create, links, permissions); });
}

template <typename Ask>
host::IoResult FaultFileSystem::statusRequest(FsCall kind, host::FileHandle file, Ask ask) {
  FsRequest request{kind, pathOf(file), file};
  host::IoResult answer;
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    answer.error = fault->error;
    request.injected = true;
  } else {
    answer = ask();
  }
  request.result = answer.value;
  request.error = answer.error;
  record(std::move(request));
  return answer;
}

host::IoResult FaultFileSystem::permissions(host::FileHandle file) {
  return statusRequest(FsCall::permissions, file, [&] { return inner_.permissions(file); });
}

host::IoResult FaultFileSystem::size(host::FileHandle file) {
  return statusRequest(FsCall::size, file, [&] { return inner_.size(file); });
}

host::IoResult FaultFileSystem::readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                                       size_t count) {
  FsRequest request{FsCall::readAt, pathOf(file), file, offset, count};
  host::IoResult answer;
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    // The wrapped system is not asked, so the caller's buffer keeps its old contents.
    answer.error = fault->error;
    request.injected = true;
  } else {
    answer = inner_.readAt(file, offset, buffer, count);
  }
  request.result = answer.value;
  request.error = answer.error;
  record(std::move(request));
  return answer;
}

host::IoResult FaultFileSystem::write(host::FileHandle file, const uint8_t* bytes, size_t count) {
  FsRequest request{FsCall::write, pathOf(file), file, 0, count};
  host::IoResult answer;
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    request.injected = true;
    if (fault->acceptBytes) {
      // A request for 10 bytes with acceptBytes 4 passes on 4; with acceptBytes 20 it passes on
      // all 10, yet still counts as injected. With 0 the wrapped system is not called at all.
      const size_t accepted = std::min(count, *fault->acceptBytes);
      if (accepted > 0) answer = inner_.write(file, bytes, accepted);
    } else {
      answer.error = fault->error;
    }
  } else {
    answer = inner_.write(file, bytes, count);
  }
  request.result = answer.value;
  // After a short write this is the wrapped system's own errno, so a real failure of the partial
  // write still shows.
  request.error = answer.error;
  record(std::move(request));
  return answer;
}

// A request answered with an errno alone: refused by a fault, or answered
// by `answer`.
template <typename Answer>
int FaultFileSystem::answerRequest(FsRequest request, Answer answer) {
  if (const Fault* fault = faultFor(request.kind, request.path)) {
    request.error = fault->error;
    request.injected = true;
  } else {
    request.error = answer();
  }
  return record(std::move(request)).error;
}

int FaultFileSystem::truncate(host::FileHandle file, uint64_t length) {
  return answerRequest(FsRequest{FsCall::truncate, pathOf(file), file, length},
                       [&] { return inner_.truncate(file, length); });
}

int FaultFileSystem::close(host::FileHandle file) {
  // The path must be looked up before the erase below, or faults armed for a path would miss the
  // close.
  FsRequest request{FsCall::close, pathOf(file), file};
  const Fault* fault = faultFor(request.kind, request.path);
  request.error = inner_.close(file);
  if (open_.erase(file) == 0) ++strayCloses_;
  if (fault != nullptr) {
    // Replaces the wrapped system's answer, whatever it was; the handle has left the map by now,
    // so a second close of it counts as stray.
    request.error = fault->error;
    request.injected = true;
  }
  return record(std::move(request)).error;
}

int FaultFileSystem::remove(const std::string& path) {
  return answerRequest(FsRequest{FsCall::remove, path}, [&] { return inner_.remove(path); });
}

int FaultFileSystem::setPermissions(host::FileHandle file, uint32_t permissions) {
  return answerRequest(FsRequest{FsCall::setPermissions, pathOf(file), file},
                       [&] { return inner_.setPermissions(file, permissions); });
}

int FaultFileSystem::sync(host::FileHandle file) {
  return answerRequest(FsRequest{FsCall::sync, pathOf(file), file},
                       [&] { return inner_.sync(file); });
}

int FaultFileSystem::rename(const std::string& from, const std::string& to) {
  // Logged and matched under the old path; a fault armed for the new one does not hit.
  return answerRequest(FsRequest{FsCall::rename, from}, [&] { return inner_.rename(from, to); });
}

// Exceptions of other types pass through to the caller.
int failureCode(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const base::RunError& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace testing_support
