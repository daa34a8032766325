// Positions a person can find in a source: the line and column of a byte,
// and the source byte that a byte of the cleaned copy came from.
//
// Only the library checker and the account of a failed build make these,
// after reading the source once more; a build that does not fail never does.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "host/file_system.h"

namespace builder {

// An unlinked temporary file in $TMPDIR (or /tmp), made at the first write
// and gone with the object. A refused request raises its failure, naming
// the directory, with the system's reason.
class SpillFile {
 public:
  SpillFile() = default;
  SpillFile(SpillFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), end_(std::exchange(other.end_, 0)) {}
  SpillFile& operator=(SpillFile&& other) noexcept {
    if (this != &other)
      reset(), fd_ = std::exchange(other.fd_, -1), end_ = std::exchange(other.end_, 0);
    return *this;
  }
  ~SpillFile() { reset(); }
  void write(uint64_t offset, const void* bytes, size_t count);
  // Writes after every byte written so far; returns where they went.
  uint64_t append(const void* bytes, size_t count) {
    const uint64_t at = end_;
    write(at, bytes, count);
    return at;
  }
  // All `count` bytes at `offset`, which were written before.
  void read(uint64_t offset, void* buffer, size_t count) const;
  void reset();

 private:
  int fd_ = -1;
  uint64_t end_ = 0;
};

// Records of a fixed size that grow with a source's lines: the first
// blocks held in memory, the ones behind them written to a SpillFile and
// read back a block at a time, so that memory stays flat however many lines
// a source has. Each block's first record stays in memory, for the search.
// Once parked, every block is in a spill file (shared with other parked
// records) and no record is added.
template <typename Record>
class LineRecords {
 public:
  static constexpr size_t blockRecords = 4096;
  static constexpr size_t defaultHeldBlocks = 16;

  explicit LineRecords(size_t heldBlocks = defaultHeldBlocks) : heldBlocks_(heldBlocks) {}

  void push_back(const Record& record) {
    assert(!sealed_ && !parkedTail_);
    if (!tail_) tail_ = std::make_unique_for_overwrite<Record[]>(blockRecords);
    if (tailCount_ == 0) firsts_.push_back(record);
    tail_[tailCount_++] = record;
    if (tailCount_ < blockRecords) return;
    if (fileBlocks_.empty() && held_.size() < heldBlocks_) {
      held_.push_back(std::move(tail_));
    } else {
      fileBlocks_.push_back(file().append(tail_.get(), blockBytes));
    }
    tailCount_ = 0;
  }
  size_t size() const { return fullBlocks() * blockRecords + tailCount_; }
  bool empty() const { return size() == 0; }
  // The bytes the records take in memory, the first records of the blocks
  // aside.
  size_t heldBytes() const {
    const size_t tail = !tail_ ? 0 : sealed_ ? tailCount_ * sizeof(Record) : blockBytes;
    return held_.size() * blockBytes + tail + (cached_ ? blockBytes : 0);
  }
  // The last block cut to its records, the room behind them given back: no
  // record is added after.
  void seal() {
    if (sealed_ || !tail_) return;
    auto fitting = std::make_unique_for_overwrite<Record[]>(tailCount_);
    std::copy(tail_.get(), tail_.get() + tailCount_, fitting.get());
    tail_ = std::move(fitting);
    sealed_ = true;
  }
  Record operator[](size_t index) const {
    return blockAt(index / blockRecords)[index % blockRecords];
  }
  Record back() const { return (*this)[size() - 1]; }
  void clear() {
    held_.clear();
    tailCount_ = 0;
    fileBlocks_.clear();
    firsts_.clear();
    cachedBlock_ = noBlock;
    own_.reset();
    shared_ = nullptr;
    parkedTail_ = false;
    sealed_ = false;
    tail_.reset();
  }
  // Every block held in memory written to `spill`, and the memory given
  // back.
  void park(SpillFile& spill) {
    if (parkedTail_) return;
    std::vector<uint64_t> blocks;
    blocks.reserve(held_.size() + fileBlocks_.size());
    for (const auto& block : held_) blocks.push_back(spill.append(block.get(), blockBytes));
    // The blocks written before stay in the file they went to.
    if (!fileBlocks_.empty()) readBlocksInto(spill, blocks);
    fileBlocks_ = std::move(blocks);
    held_.clear();
    if (tailCount_ > 0) tailAt_ = spill.append(tail_.get(), tailCount_ * sizeof(Record));
    tail_.reset();
    parkedTail_ = true;
    own_.reset();
    shared_ = &spill;
    cachedBlock_ = noBlock;
    cached_.reset();
  }
  // The index of the first record that `key` is less than (`less(key,
  // record)`), as std::upper_bound over records sorted by it.
  template <typename Key, typename Less>
  size_t upperBound(const Key& key, Less less) const {
    const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), key, less);
    if (after == firsts_.begin()) return 0;
    const auto block = static_cast<size_t>(after - firsts_.begin()) - 1;
    const Record* records = blockAt(block);
    const size_t count = block < fullBlocks() ? blockRecords : tailCount_;
    return block * blockRecords +
           static_cast<size_t>(std::upper_bound(records, records + count, key, less) - records);
  }

 private:
  static constexpr size_t blockBytes = blockRecords * sizeof(Record);
  static constexpr size_t noBlock = SIZE_MAX;
  SpillFile& file() const { return shared_ != nullptr ? *shared_ : own_; }
  size_t fullBlocks() const { return held_.size() + fileBlocks_.size(); }
  // The blocks of this object's own file, copied behind `blocks` in `spill`.
  void readBlocksInto(SpillFile& spill, std::vector<uint64_t>& blocks) {
    const auto buffer = std::make_unique_for_overwrite<Record[]>(blockRecords);
    for (const uint64_t at : fileBlocks_) {
      file().read(at, buffer.get(), blockBytes);
      blocks.push_back(spill.append(buffer.get(), blockBytes));
    }
  }
  const Record* blockAt(size_t block) const {
    if (block < held_.size()) return held_[block].get();
    if (block == fullBlocks() && !parkedTail_) return tail_.get();
    if (cachedBlock_ != block) {
      if (!cached_) cached_ = std::make_unique_for_overwrite<Record[]>(blockRecords);
      cachedBlock_ = noBlock;
      if (block == fullBlocks()) {
        file().read(tailAt_, cached_.get(), tailCount_ * sizeof(Record));
      } else {
        file().read(fileBlocks_[block - held_.size()], cached_.get(), blockBytes);
      }
      cachedBlock_ = block;
    }
    return cached_.get();
  }

  size_t heldBlocks_;
  std::vector<std::unique_ptr<Record[]>> held_;
  std::unique_ptr<Record[]> tail_;
  size_t tailCount_ = 0;
  std::vector<uint64_t> fileBlocks_;  // where each block after the held ones is
  mutable SpillFile own_;
  SpillFile* shared_ = nullptr;  // once parked
  bool parkedTail_ = false;
  bool sealed_ = false;
  uint64_t tailAt_ = 0;
  std::vector<Record> firsts_;
  mutable std::unique_ptr<Record[]> cached_;
  mutable size_t cachedBlock_ = noBlock;
};

struct SourcePosition {
  int line = 0;  // from 1; 0 when there is no position
  int column = 0;
};

// What a byte-level look at the whole source finds: where its lines begin
// (a line ends at LF, CR LF or a lone CR, as editors count them) and the
// facts the build's reading would hide. Only the text before the first
// Ctrl-Z counts for line ends and encoding, since the build reads no further.
struct RawSource {
  RawSource() { lineStarts.push_back(0); }
  uint64_t size = 0;
  LineRecords<uint64_t> lineStarts;
  int crLfEnds = 0, lfEnds = 0, crEnds = 0;
  uint64_t firstCrLf = 0, firstLf = 0, firstCr = 0;  // offsets of the line end
  bool byteOrderMark = false;
  bool hasUtf8 = false;
  uint64_t firstUtf8 = 0;
  std::string firstUtf8Bytes;
  bool hasCtrlZ = false;
  uint64_t ctrlZ = 0;
  uint64_t textAfterCtrlZ = 0;  // bytes after it other than blanks, line ends and Ctrl-Z

  SourcePosition positionOf(uint64_t offset) const;
  // The offsets of lines `first` to `last` (from 1): from the start of the
  // first to the start of the line after the last (UINT64_MAX when that is
  // the last line of the file).
  struct LineSpan {
    uint64_t begin;
    uint64_t end;
  };
  LineSpan linesFrom(int first, int last) const {
    if (static_cast<size_t>(first) > lineStarts.size()) return {UINT64_MAX, UINT64_MAX};
    const auto after = static_cast<size_t>(last);
    return {lineStarts[static_cast<size_t>(first) - 1],
            after < lineStarts.size() ? lineStarts[after] : UINT64_MAX};
  }
};

// Reads the source once, a large block at a time, holding no more of it
// than a block; a refused open or read raises its failure, naming the path.
inline constexpr size_t rawBlockBytes = 256 * 1024;
RawSource scanRawSource(host::FileSystem& files, const std::string& hostPath,
                        const base::Caller& caller = base::Caller::current());

// The same look, made of the bytes of a source fed in order as another
// reading takes them: one buffer of a block, kept from one source to the
// next.
class RawSourceScan {
 public:
  // Starts the look at a source into `raw`, which must stay while it is fed.
  void restart(RawSource& raw);
  // The next `count` bytes of the source.
  void feed(const uint8_t* bytes, size_t count);
  // The source ended after the bytes fed.
  void finish();
  // How many bytes of the source were fed.
  uint64_t fed() const { return base_ + valid_; }

 private:
  static constexpr size_t carried = 3;
  void scanHeld(bool atEnd);
  // Scans `bytes` from `first` on where they lie.
  void feedInPlace(const uint8_t* bytes, size_t count, size_t first);
  RawSource* raw_ = nullptr;
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t base_ = 0;  // the file offset of bytes_[0]
  size_t valid_ = 0, next_ = 0;
  bool started_ = false, afterCtrlZ_ = false;
};

// The bytes of the source after those `scan` was fed, read a block at a time
// and fed to it, and the scan finished: the whole look when nothing was fed,
// the rest of it after a reading that stopped before the end. A refused
// open or read raises its failure, naming the path.
void scanRestOfSource(host::FileSystem& files, const std::string& hostPath, RawSourceScan& scan,
                      const base::Caller& caller = base::Caller::current());

// The lines the cleaning pass kept, each with where it came from, so that an
// offset in the cleaned copy can be traced to its source byte.
class CopyMap {
 public:
  // A line the cleaning pass kept: its kept text, not empty, found at
  // `sourceStart`.
  void addKeptText(uint64_t sourceStart, std::string_view text);
  // The source offset of a copy offset; an offset on a line end (or at the
  // end of the copy) gives the end of that line's kept text.
  uint64_t sourceOffset(uint64_t copyOffset) const;
  // The kept line that holds the copy offset; -1 when no line is kept.
  int keptLineAt(uint64_t copyOffset) const;
  size_t keptLineCount() const { return kept_.size(); }
  uint64_t size() const { return copySize_; }

  // A kept line as the source holds it: where its kept text begins, its
  // length and its last byte.
  struct KeptText {
    uint64_t copyStart = 0;
    uint64_t sourceStart = 0;
    uint32_t length = 0;
    char lastByte = 0;
  };
  KeptText keptText(int index) const;
  size_t heldBytes() const { return kept_.heldBytes() + far_.heldBytes(); }
  void seal() { kept_.seal(), far_.seal(); }
  void park(SpillFile& spill) { kept_.park(spill), far_.park(spill); }
  void clear() {
    kept_.clear(), far_.clear(), copySize_ = 0, lastAsked_ = 0, lastFrom_ = 0, lastTo_ = 0;
  }

 private:
  // Sixteen bytes a line: the source start as its distance from the copy
  // start, which fits unless the source is a gigabyte long; one that does
  // not is kept apart, by the line's index.
  struct KeptLine {
    uint64_t copyStart;
    int32_t sourceDelta;  // sourceStart - copyStart, or farDelta
    uint16_t length;      // a line holds at most 32,750 bytes
    char lastByte;
  };
  static_assert(sizeof(KeptLine) == 16);
  static constexpr int32_t farDelta = INT32_MIN;
  struct FarStart {
    uint64_t index;
    uint64_t sourceStart;
  };
  uint64_t sourceStartOf(size_t index, const KeptLine& line) const;
  LineRecords<KeptLine> kept_;
  LineRecords<FarStart> far_;  // by index
  uint64_t copySize_ = 0;
  void remember(size_t index) const;
  // The line keptLineAt found last and the copy offsets it holds, from
  // lastFrom_ to before lastTo_ (none when lastTo_ is 0).
  mutable size_t lastAsked_ = 0;
  mutable uint64_t lastFrom_ = 0, lastTo_ = 0;
};

}  // namespace builder
