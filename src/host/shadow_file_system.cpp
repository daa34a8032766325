#include "host/shadow_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/dos_path.h"
#include "host/retry_interrupted.h"
#include "host/scratch_file_system.h"

namespace host {

namespace {

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Twice the room, or what is needed when that is more, and at least the
// first room; the new room is left uninitialised. Memory that cannot be
// had is std::bad_alloc, as for every other allocation of the check.
void ShadowFileSystem::HeldBytes::grow(size_t least) {
  // A copy is written a line at a time: its first room is a source's worth
  // for most, cut to its bytes when it is parked.
  constexpr size_t firstRoom = 256 * 1024;
  const size_t room = std::max({least, 2 * capacity_, firstRoom});
  resizeRoom(room);
}

void ShadowFileSystem::HeldBytes::shrink() {
  if (capacity_ - size_ <= size_ / 4 || size_ == 0) return;
  resizeRoom(size_);
}

void ShadowFileSystem::HeldBytes::resizeRoom(size_t room) {
  void* moved = std::realloc(bytes_.get(), room);
  if (moved == nullptr) throw std::bad_alloc();
  static_cast<void>(bytes_.release());
  bytes_.reset(static_cast<uint8_t*>(moved));
  capacity_ = room;
}

ShadowFileSystem::ShadowFileSystem(FileSystem& real, std::string discardedName, size_t heldBytes,
                                   std::string temporaryDirectory, size_t parkedBytes)
    : real_(real),
      discardedName_(upperCaseAscii(std::move(discardedName))),
      heldBytes_(heldBytes),
      temporaryDirectory_(temporaryDirectory.empty() ? host::temporaryDirectory()
                                                     : std::move(temporaryDirectory)),
      parkedBytes_(parkedBytes) {}

ShadowFileSystem::~ShadowFileSystem() {
  if (spill_ >= 0) closeDescriptor(spill_);
}

int ShadowFileSystem::park(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return ENOENT;
  Shadow& shadow = found->second;
  if (shadow.parked || !shadow.keepsBytes) return 0;
  if (parkedHeld_ + shadow.bytes.size() > parkedBytes_) {
    // Spilled whole, it gives its room back: nothing more is written to it.
    const int error = spillHeld(shadow);
    if (error == 0) shadow.bytes.release();
    return error;
  }
  shadow.bytes.shrink();
  shadow.parked = true;
  parkedHeld_ += shadow.bytes.size();
  return 0;
}

void ShadowFileSystem::tapReads(const std::string& path, ReadTap tap) {
  tapPath_ = path;
  tap_ = std::move(tap);
  tapped_ = 0;
  tappedToEnd_ = false;
}

// Bytes read of a file on disk, `ended` when the read met its end: those
// not handed to the tap yet, when they follow the ones it had.
void ShadowFileSystem::tap(const std::string& path, uint64_t offset, const uint8_t* bytes,
                           size_t count, bool ended) {
  if (tapPath_.empty() || path != tapPath_ || offset > tapped_) return;
  if (offset + count > tapped_) {
    const auto skipped = static_cast<size_t>(tapped_ - offset);
    tapped_ = offset + count;
    tap_(bytes + skipped, count - skipped);
  }
  tappedToEnd_ = tappedToEnd_ || (ended && offset + count == tapped_);
}

int ShadowFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                    std::vector<DirectoryEntry>& entries) {
  const int error = real_.listDirectory(directory, withTypes, entries);
  if (error != 0) return error;
  for (const auto& [path, shadow] : files_) {
    // Directories are compared as text, so a shadow is listed only under the same spelling its
    // path was opened with; a path without a slash belongs to ".".
    if (directoryOf(path) != directory) continue;
    const std::string name = lastComponent(path);
    bool listed = false;
    // A shadow of a file on disk is already in the real listing and must not appear twice.
    for (const DirectoryEntry& entry : entries) listed = listed || entry.name == name;
    if (!listed) entries.push_back({name, true});
  }
  return 0;
}

IoResult ShadowFileSystem::lockDirectory(const std::string&) { return {0, EOPNOTSUPP}; }

int ShadowFileSystem::probe(const std::string& path) {
  return files_.count(path) != 0 ? 0 : real_.probe(path);
}

IoResult ShadowFileSystem::openShadow(const std::string& path, bool writable) {
  const FileHandle file = nextHandle_--;
  handles_[file] = Handle{path, &files_[path], 0, writable};
  return {file, 0};
}

IoResult ShadowFileSystem::openRead(const std::string& path, LinkPolicy links) {
  if (files_.count(path) != 0) return openShadow(path, false);
  const IoResult opened = real_.openRead(path, links);
  if (opened.error == 0) realPaths_[static_cast<FileHandle>(opened.value)] = path;
  return opened;
}

IoResult ShadowFileSystem::permissions(FileHandle file) {
  if (!isShadowHandle(file)) return real_.permissions(file);
  return {defaultPermissions, handle(file) != nullptr ? 0 : EBADF};
}

IoResult ShadowFileSystem::size(FileHandle file) {
  if (!isShadowHandle(file)) return real_.size(file);
  const Handle* open = handle(file);
  if (open == nullptr || open->shadow == nullptr) return {0, EBADF};
  return {static_cast<int64_t>(open->shadow->size()), 0};
}

IoResult ShadowFileSystem::openWrite(const std::string& path, bool create, LinkPolicy, uint32_t) {
  if (files_.count(path) == 0) {
    // A file on disk is shadowed, never opened: its bytes stay as they are.
    if (!create) {
      if (const int error = real_.probe(path); error != 0) return {0, error};
    }
    Shadow& shadow = files_[path];
    shadow.keepsBytes = upperCaseAscii(lastComponent(path)) != discardedName_;
    // The buffer of the file removed last: the passes write one copy at a
    // time, so each new one grows into the room of the one before.
    if (shadow.keepsBytes) shadow.bytes.swap(spare_);
  }
  return openShadow(path, true);
}

ShadowFileSystem::Handle* ShadowFileSystem::handle(FileHandle file) {
  // The passes write a copy a line at a time: the handle asked for last.
  if (lastHandle_ != nullptr && lastHandleNumber_ == file) return lastHandle_;
  const auto found = handles_.find(file);
  if (found == handles_.end()) return nullptr;
  lastHandleNumber_ = file;
  return lastHandle_ = &found->second;
}

IoResult ShadowFileSystem::readAnywhere(FileHandle file, uint64_t offset, uint8_t* buffer,
                                        size_t count) {
  if (!isShadowHandle(file)) return readAhead(file, offset, buffer, count);
  const Handle* open = handle(file);
  if (open == nullptr || open->shadow == nullptr) return {0, EBADF};
  const Shadow& shadow = *open->shadow;
  if (offset >= shadow.size()) return {0, 0};
  const size_t taken = std::min<uint64_t>(count, shadow.size() - offset);
  size_t done = 0;
  if (offset < shadow.spilledBytes) {
    done = std::min<uint64_t>(taken, shadow.spilledBytes - offset);
    const IoResult read = readSpilled(shadow, offset, buffer, done);
    if (read.error != 0) return read;
  }
  if (done < taken) {
    std::memcpy(buffer + done, shadow.bytes.data() + (offset + done - shadow.spilledBytes),
                taken - done);
  }
  return {static_cast<int64_t>(taken), 0};
}

// Bytes of the temporary file, all `count` of them, through the block read
// last of it.
IoResult ShadowFileSystem::readSpilled(const Shadow& shadow, uint64_t offset, uint8_t* buffer,
                                       size_t count) {
  ReadAhead& block = spillBlock_;
  if (!block.bytes) block.bytes = std::make_unique_for_overwrite<uint8_t[]>(readAheadBytes);
  for (size_t done = 0; done < count;) {
    const uint64_t at = offset + done;
    if (spillBlockOf_ != &shadow || at < block.offset || at >= block.offset + block.valid) {
      spillBlockOf_ = nullptr;
      const Extent place = placeOf(shadow, at);
      const size_t wanted = std::min<uint64_t>(readAheadBytes, place.length);
      const IoResult read = readAllAt(spill_, place.at, block.bytes.get(), wanted);
      if (read.error != 0) return read;
      // The file holds fewer bytes than were written to it.
      if (read.value == 0) return {0, EIO};
      block.offset = at;
      block.valid = static_cast<size_t>(read.value);
      spillBlockOf_ = &shadow;
    }
    const size_t part = std::min<uint64_t>(count - done, block.offset + block.valid - at);
    std::memcpy(buffer + done, block.bytes.get() + (at - block.offset), part);
    done += part;
  }
  return {static_cast<int64_t>(count), 0};
}

ShadowFileSystem::Extent ShadowFileSystem::placeOf(const Shadow& shadow, uint64_t offset) {
  for (const Extent& extent : shadow.extents) {
    if (offset < extent.length) return {extent.at + offset, extent.length - offset};
    offset -= extent.length;
  }
  return {0, 0};
}

// Over spilled bytes of a file, piece by piece. 0, or the errno.
int ShadowFileSystem::writeSpilled(const Shadow& shadow, uint64_t position, const uint8_t* bytes,
                                   size_t count) {
  while (count > 0) {
    const Extent place = placeOf(shadow, position);
    const auto part = static_cast<size_t>(std::min<uint64_t>(count, place.length));
    if (const int error = writeAllAt(spill_, place.at, bytes, part)) return error;
    position += part;
    bytes += part;
    count -= part;
  }
  return 0;
}

// Writes into a held file: over its spilled bytes in the temporary file,
// behind them in memory, which go to the temporary file once they pass the
// bound. 0, or the errno of a refused request.
int ShadowFileSystem::writeHeld(Shadow& shadow, uint64_t position, const uint8_t* bytes,
                                size_t count) {
  if (position < shadow.spilledBytes) {
    const size_t part = std::min<uint64_t>(count, shadow.spilledBytes - position);
    if (const int error = writeSpilled(shadow, position, bytes, part)) return error;
    if (spillBlockOf_ == &shadow) spillBlockOf_ = nullptr;
    position += part;
    bytes += part;
    count -= part;
    if (count == 0) return 0;
  }
  HeldBytes& held = shadow.bytes;
  const auto at = static_cast<size_t>(position - shadow.spilledBytes);
  const size_t before = held.size();
  if (held.size() < at) held.resize(at);
  held.write(at, bytes, count);  // most often on at the end, the way the passes write
  if (shadow.parked) parkedHeld_ += held.size() - before;
  return held.size() > heldBytes_ ? spillHeld(shadow) : 0;
}

// The held bytes of a file, after every byte in the temporary file; a piece
// that follows the file's last one joins it.
int ShadowFileSystem::spillHeld(Shadow& shadow) {
  if (spill_ < 0) {
    spill_ = temporaryFile(temporaryDirectory_);
    if (spill_ < 0) return errno;
  }
  HeldBytes& held = shadow.bytes;
  if (const int error = writeAllAt(spill_, spillEnd_, held.data(), held.size())) return error;
  if (!shadow.extents.empty() &&
      shadow.extents.back().at + shadow.extents.back().length == spillEnd_) {
    shadow.extents.back().length += held.size();
  } else {
    shadow.extents.push_back({spillEnd_, held.size()});
  }
  spillEnd_ += held.size();
  shadow.spilledBytes += held.size();
  if (shadow.parked) parkedHeld_ -= held.size();
  held.clear();
  return 0;
}

IoResult ShadowFileSystem::writeAnywhere(FileHandle file, const uint8_t* bytes, size_t count) {
  Handle* open = isShadowHandle(file) ? handle(file) : nullptr;
  if (open == nullptr || !open->writable || open->shadow == nullptr) return {0, EBADF};
  if (open->shadow->keepsBytes) {
    if (const int error = writeHeld(*open->shadow, open->position, bytes, count)) {
      return {0, error};
    }
  }
  open->position += count;
  return {static_cast<int64_t>(count), 0};
}

int ShadowFileSystem::truncate(FileHandle file, uint64_t length) {
  Handle* open = isShadowHandle(file) ? handle(file) : nullptr;
  if (open == nullptr || !open->writable || open->shadow == nullptr) return EBADF;
  Shadow& shadow = *open->shadow;
  if (!shadow.keepsBytes) return 0;
  if (length >= shadow.spilledBytes) {
    const size_t before = shadow.bytes.size();
    shadow.bytes.resize(length - shadow.spilledBytes);
    if (shadow.parked) parkedHeld_ = parkedHeld_ - before + shadow.bytes.size();
    return 0;
  }
  // The pieces behind the cut are left unused in the temporary file.
  uint64_t kept = 0;
  size_t pieces = 0;
  for (; pieces < shadow.extents.size() && kept < length; ++pieces) {
    Extent& extent = shadow.extents[pieces];
    extent.length = std::min(extent.length, length - kept);
    kept += extent.length;
  }
  shadow.extents.resize(pieces);
  shadow.spilledBytes = length;
  if (shadow.parked) parkedHeld_ -= shadow.bytes.size();
  shadow.bytes.clear();
  if (spillBlockOf_ == &shadow) spillBlockOf_ = nullptr;
  return 0;
}

int ShadowFileSystem::close(FileHandle file) {
  if (!isShadowHandle(file)) {
    realPaths_.erase(file);
    if (readAheadHandle_ == file) readAheadHandle_ = noHandle;
    return real_.close(file);
  }
  if (lastHandleNumber_ == file) lastHandle_ = nullptr;
  return handles_.erase(file) != 0 ? 0 : EBADF;
}

int ShadowFileSystem::remove(const std::string& path) {
  // Nothing on disk is ever removed.
  const auto found = files_.find(path);
  if (found == files_.end()) return ENOENT;
  for (auto& [number, open] : handles_) {
    if (open.shadow == &found->second) open.shadow = nullptr;
  }
  if (spillBlockOf_ == &found->second) spillBlockOf_ = nullptr;
  release(found->second);
  if (found->second.bytes.capacity() > spare_.capacity()) {
    spare_.swap(found->second.bytes);
    spare_.clear();
  }
  files_.erase(found);
  return 0;
}

// A removed file's share of the parked bytes and the room its pieces took
// in the temporary file, given back to the system where it can take it
// (a file system without holes keeps the room until the check ends).
void ShadowFileSystem::release(Shadow& shadow) {
  if (shadow.parked) parkedHeld_ -= shadow.bytes.size();
  shadow.parked = false;
  for (const Extent& extent : shadow.extents) {
    retryInterrupted([&] {
      return ::fallocate(spill_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                         static_cast<off_t>(extent.at), static_cast<off_t>(extent.length));
    });
  }
  shadow.extents.clear();
}

// A read of a file on disk: from the block last read of it when that holds
// the bytes asked for, else a block from `offset` on. A read as large as a
// block goes through as it is, and its first block is kept.
IoResult ShadowFileSystem::readAhead(FileHandle file, uint64_t offset, uint8_t* buffer,
                                     size_t count) {
  const auto opened = realPaths_.find(file);
  if (opened == realPaths_.end()) return real_.readAt(file, offset, buffer, count);
  ReadAhead& block = readAhead_;
  if (!block.bytes) block.bytes = std::make_unique_for_overwrite<uint8_t[]>(readAheadBytes);
  if (count >= readAheadBytes) {
    const IoResult read = real_.readAt(file, offset, buffer, count);
    if (read.error == 0) {
      tap(opened->second, offset, buffer, static_cast<size_t>(read.value),
          static_cast<size_t>(read.value) < count);
    }
    // A read that finds the end leaves the block before it, which says
    // where the file ends: the next reading of the file starts from it.
    if (read.error == 0 && read.value > 0) {
      block.path = opened->second;
      readAheadHandle_ = file;
      block.offset = offset;
      block.valid = std::min(static_cast<size_t>(read.value), readAheadBytes);
      std::memcpy(block.bytes.get(), buffer, block.valid);
    }
    return read;
  }
  // A block shorter than asked for ended at the end of the file: what lies
  // behind it is the end, read again by nobody.
  const uint64_t blockEnd = block.offset + block.valid;
  const bool held =
      block.path == opened->second && offset >= block.offset &&
      (offset + count <= blockEnd || (block.valid < readAheadBytes && offset <= blockEnd));
  if (!held) {
    block.path.clear();
    readAheadHandle_ = noHandle;
    const IoResult read = real_.readAt(file, offset, block.bytes.get(), readAheadBytes);
    if (read.error != 0) return read;
    block.path = opened->second;
    readAheadHandle_ = file;
    block.offset = offset;
    block.valid = static_cast<size_t>(read.value);
    tap(block.path, offset, block.bytes.get(), block.valid, block.valid < readAheadBytes);
  }
  const uint64_t from = offset - block.offset;
  const size_t taken = from >= block.valid ? 0 : std::min<size_t>(count, block.valid - from);
  if (taken > 0) std::memcpy(buffer, block.bytes.get() + from, taken);
  return {static_cast<int64_t>(taken), 0};
}

}  // namespace host
