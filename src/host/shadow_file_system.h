// A file system that reads through to another one and never changes it:
// every file opened for writing lives in memory from then on, shadowing any
// file of that path on disk, until it is removed; a file whose name is the
// discarded one keeps none of its bytes. The library checker runs the passes
// over it, so that it reads the library exactly as a build does and writes
// nothing.
//
// Files on disk are read in large blocks of their own (readAheadBytes), and
// the passes' small reads served from them: the check is not held to the
// build's request pattern. A block that comes back short ends the file for
// the check. A refused read is the caller's, with its errno.
//
// A file held grows in memory up to heldBytes; beyond that its bytes go to
// an unlinked temporary file (spilled), a bound's worth at a time, and are
// read back a block at a time, so that memory stays flat however large a
// cleaned copy grows. Every file held spills into the same temporary file,
// each into pieces of its own. A refused request of the temporary file is
// the caller's, with its errno, as a refusal of the file itself would be.
//
// The check keeps every cleaned copy from its cleaning to its parse: a file
// parked stays in memory while all those parked take at most parkedBytes,
// and is spilled whole otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace host {

class ShadowFileSystem final : public FileSystem {
 public:
  static constexpr size_t defaultHeldBytes = 4 * 1024 * 1024;
  static constexpr size_t defaultParkedBytes = 12 * 1024 * 1024;

  // `discardedName` is matched against a path's last component, ignoring
  // ASCII case. Spilled bytes go into `temporaryDirectory` (empty: $TMPDIR
  // or /tmp).
  ShadowFileSystem(FileSystem& real, std::string discardedName, size_t heldBytes = defaultHeldBytes,
                   std::string temporaryDirectory = "", size_t parkedBytes = defaultParkedBytes);
  ShadowFileSystem(const ShadowFileSystem&) = delete;
  ShadowFileSystem& operator=(const ShadowFileSystem&) = delete;
  ~ShadowFileSystem() override;

  // A file held that is now written whole and read later: kept in memory
  // while the parked files fit their bound, spilled otherwise. 0, or the
  // errno of a refused spill.
  int park(const std::string& path);

  // Every byte read of the file on disk at `path`, from its start on and
  // in order, handed to `tap` once as the reads take it; an empty path
  // stops it. tappedToEnd() says whether a read met the file's end after
  // the bytes handed over.
  using ReadTap = std::function<void(const uint8_t*, size_t)>;
  void tapReads(const std::string& path, ReadTap tap);
  bool tappedToEnd() const { return tappedToEnd_; }

  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<DirectoryEntry>& entries) override;
  // No lock is taken: nothing is written, so nothing needs one.
  IoResult lockDirectory(const std::string& directory) override;
  int probe(const std::string& path) override;
  IoResult openRead(const std::string& path, LinkPolicy links) override;
  IoResult openWrite(const std::string& path, bool create, LinkPolicy links,
                     uint32_t permissions) override;
  IoResult permissions(FileHandle file) override;
  IoResult size(FileHandle file) override;
  // The passes read a file a small block at a time, in order: a block that
  // lies in the bytes held of the file asked for last, or in the block read
  // last of the file on disk being read, is copied from there at once.
  IoResult readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) override {
    const uint8_t* held = nullptr;
    if (file == lastHandleNumber_ && lastHandle_ != nullptr) {
      const Shadow* shadow = lastHandle_->shadow;
      if (shadow != nullptr && offset >= shadow->spilledBytes && offset + count <= shadow->size()) {
        held = shadow->bytes.data() + (offset - shadow->spilledBytes);
      }
    } else if (file == readAheadHandle_ && offset >= readAhead_.offset &&
               offset + count <= readAhead_.offset + readAhead_.valid) {
      held = readAhead_.bytes.get() + (offset - readAhead_.offset);
    }
    if (held == nullptr) return readAnywhere(file, offset, buffer, count);
    if (count == smallRead) {
      std::memcpy(buffer, held, smallRead);
    } else {
      std::memcpy(buffer, held, count);
    }
    return {static_cast<int64_t>(count), 0};
  }
  // At the end of a file held, in the room it has: added there at once.
  IoResult write(FileHandle file, const uint8_t* bytes, size_t count) override {
    if (file == lastHandleNumber_ && lastHandle_ != nullptr) {
      Handle& open = *lastHandle_;
      Shadow* shadow = open.shadow;
      if (open.writable && shadow != nullptr && shadow->keepsBytes && !shadow->parked &&
          open.position == shadow->size() && shadow->bytes.appendWithin(bytes, count, heldBytes_)) {
        open.position += count;
        return {static_cast<int64_t>(count), 0};
      }
    }
    return writeAnywhere(file, bytes, count);
  }
  // The copies are written a line at a time: gathered, many at once.
  bool takesGatheredWrites() const override { return true; }
  int truncate(FileHandle file, uint64_t length) override;
  int close(FileHandle file) override;
  int remove(const std::string& path) override;

  static constexpr size_t readAheadBytes = 256 * 1024;
  // The reader's block, copied without a call.
  static constexpr size_t smallRead = 128;

 private:
  // The bytes of a file held in memory: the passes add them at the end, so
  // an addition that fits the room left is one copy, inline.
  class HeldBytes {
   public:
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // `count` bytes at `at`, which is at most the size.
    void write(size_t at, const uint8_t* bytes, size_t count) {
      if (count == 0) return;
      if (count > capacity_ - at) grow(at + count);
      std::memcpy(bytes_.get() + at, bytes, count);
      size_ = std::max(size_, at + count);
    }
    // `count` bytes after the others, when they fit the room and `bound`
    // (false otherwise, nothing added). Besides the gathered lines of a
    // copy the passes write a few bytes at a time: those are copied
    // without a call.
    [[gnu::always_inline]] bool appendWithin(const uint8_t* bytes, size_t count, size_t bound) {
      if (count > capacity_ - size_ || size_ + count > bound) return false;
      uint8_t* to = bytes_.get() + size_;
      if (count <= 16 && count >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
      } else if (count < 8) {
        for (size_t i = 0; i < count; ++i) to[i] = bytes[i];
      } else {
        std::memcpy(to, bytes, count);
      }
      size_ += count;
      return true;
    }
    // Cut to `size` bytes, or filled with zero bytes up to it.
    void resize(size_t size) {
      if (size > capacity_) grow(size);
      if (size > size_) std::memset(bytes_.get() + size_, 0, size - size_);
      size_ = size;
    }
    void clear() { size_ = 0; }
    // Empty, its room given back.
    void release() {
      bytes_.reset();
      size_ = capacity_ = 0;
    }
    // The room cut to the bytes, when it holds a quarter more.
    void shrink();
    void swap(HeldBytes& other) noexcept {
      std::swap(bytes_, other.bytes_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }

   private:
    void grow(size_t least);
    void resizeRoom(size_t room);
    // From malloc: the room grows and shrinks by realloc, which moves a
    // large block's pages rather than copying its bytes.
    struct Free {
      void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  // A piece of a file's spilled bytes in the temporary file.
  struct Extent {
    uint64_t at;
    uint64_t length;
  };
  // A file held: its first `spilledBytes` in pieces of the temporary file,
  // the rest in `bytes`.
  struct Shadow {
    Shadow() = default;
    Shadow(const Shadow&) = delete;
    Shadow& operator=(const Shadow&) = delete;
    uint64_t size() const { return spilledBytes + bytes.size(); }

    HeldBytes bytes;
    bool keepsBytes = true;
    bool parked = false;          // its held bytes count against parkedBytes
    std::vector<Extent> extents;  // its first spilledBytes, in order
    uint64_t spilledBytes = 0;
  };
  struct Handle {
    std::string path;
    Shadow* shadow = nullptr;  // the held file; nullptr once it is removed
    uint64_t position = 0;
    bool writable = false;
  };
  // The last block read of a file on disk, by its path, so that the next
  // reading of the same file (the check reads a source for its raw bytes,
  // then cleans it) starts from it; its buffer obtained once and left
  // uninitialised.
  struct ReadAhead {
    std::string path;  // empty: holds nothing
    uint64_t offset = 0;
    size_t valid = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };
  static bool isShadowHandle(FileHandle file) { return file <= -2; }
  Handle* handle(FileHandle file);
  IoResult openShadow(const std::string& path, bool writable);
  IoResult readAhead(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count);
  // The slow paths of readAt and write, kept out of them so that the inline
  // paths stay small.
  [[gnu::noinline]] IoResult readAnywhere(FileHandle file, uint64_t offset, uint8_t* buffer,
                                          size_t count);
  [[gnu::noinline]] IoResult writeAnywhere(FileHandle file, const uint8_t* bytes, size_t count);
  int writeHeld(Shadow& shadow, uint64_t position, const uint8_t* bytes, size_t count);
  int writeSpilled(const Shadow& shadow, uint64_t position, const uint8_t* bytes, size_t count);
  int spillHeld(Shadow& shadow);
  IoResult readSpilled(const Shadow& shadow, uint64_t offset, uint8_t* buffer, size_t count);
  // Where a spilled byte of a file lies in the temporary file, and how many
  // bytes from it on lie there in one piece.
  static Extent placeOf(const Shadow& shadow, uint64_t offset);
  void release(Shadow& shadow);
  void tap(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t count,
           bool ended);

  FileSystem& real_;
  std::string discardedName_;
  std::map<std::string, Shadow> files_;
  std::map<FileHandle, Handle> handles_;
  ReadAhead readAhead_;
  FileHandle readAheadHandle_ = noHandle;     // the open file whose block it holds
  static constexpr FileHandle noHandle = -1;  // neither a handle on disk nor a shadow one
  size_t heldBytes_;
  std::string temporaryDirectory_;
  size_t parkedBytes_;
  size_t parkedHeld_ = 0;  // the held bytes of the parked files
  int spill_ = -1;         // the temporary file, once a file spills
  uint64_t spillEnd_ = 0;
  std::string tapPath_;
  ReadTap tap_;
  uint64_t tapped_ = 0;
  bool tappedToEnd_ = false;
  // The last block read of a spilled file; its `path` unused.
  ReadAhead spillBlock_;
  const Shadow* spillBlockOf_ = nullptr;
  HeldBytes spare_;  // empty; the room of a removed file, for the next one
  std::map<FileHandle, std::string> realPaths_;  // the open files on disk
  FileHandle nextHandle_ = -2;                   // below every handle of the real one
  FileHandle lastHandleNumber_ = 0;
  Handle* lastHandle_ = nullptr;  // the handle found last, while it is open
};

}  // namespace host
