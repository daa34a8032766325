#include "builder/source_map.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && !defined(CMDBUILD_PLAIN_SCAN)
#include <immintrin.h>
#elif defined(__SSE2__) && !defined(CMDBUILD_PLAIN_SCAN)
#include <emmintrin.h>
#endif

#include "base/text_bytes.h"
#include "builder/passes.h"
#include "host/retry_interrupted.h"
#include "host/scratch_file_system.h"
#include "host/system_failure.h"
#include "textio/byte_search.h"

namespace builder {

namespace {

using namespace base::bytes;

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of a well-formed UTF-8 sequence of two to four bytes at the
// start of `bytes`, 0 when there is none: code page 437 text almost never
// holds one by chance.
size_t utf8SequenceLength(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  size_t length = 0;
  // C0 and C1 could only start an overlong form and F5 upward would exceed U+10FFFF, so they get
  // no length. The bytes C3 A9 give 2; a C3 that ends the text gives 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(static_cast<uint8_t>(bytes[i]))) return 0;
  }
  return length;
}

bool isBlank(uint8_t byte) {
  return byte == space || byte == tab || byte == lineFeed || byte == carriageReturn ||
         byte == endOfText;
}

void note(int& count, uint64_t& first, uint64_t at) {
  if (count++ == 0) first = at;
}

// The first byte in [at, end) that ends a line (LF, CR) or the text
// (Ctrl-Z), or with `high` has its top bit set: sixteen bytes at a time
// with SSE2, a byte at a time elsewhere and with CMDBUILD_PLAIN_SCAN.
const uint8_t* nextRawStop(const uint8_t* at, const uint8_t* end, bool high) {
#if defined(__SSE2__) && !defined(CMDBUILD_PLAIN_SCAN)
  const __m128i feed = _mm_set1_epi8(static_cast<char>(lineFeed));
  const __m128i ret = _mm_set1_epi8(static_cast<char>(carriageReturn));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(endOfText));
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, ret)),
                     _mm_cmpeq_epi8(bytes, ctrlZ));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (high) mask |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (mask != 0) return at + __builtin_ctz(mask);
  }
#endif
  for (; at < end; ++at) {
    if (*at == lineFeed || *at == carriageReturn || *at == endOfText || (high && *at >= 0x80)) {
      break;
    }
  }
  return at;
}

#if defined(__x86_64__) && !defined(CMDBUILD_PLAIN_SCAN) && \
    (defined(__GNUC__) || defined(__clang__))
#define CMDBUILD_WIDE_RAW_SCAN 1
// nextRawStop thirty-two bytes at a time, for a processor with AVX2
// (textio::scan::haveWideSearch); the rest as nextRawStop takes it.
[[gnu::target("avx2")]] inline const uint8_t* nextRawStopWide(const uint8_t* at, const uint8_t* end,
                                                              bool high) {
  const __m256i feed = _mm256_set1_epi8(static_cast<char>(lineFeed));
  const __m256i ret = _mm256_set1_epi8(static_cast<char>(carriageReturn));
  const __m256i ctrlZ = _mm256_set1_epi8(static_cast<char>(endOfText));
  for (; end - at >= 32; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, feed), _mm256_cmpeq_epi8(bytes, ret)),
        _mm256_cmpeq_epi8(bytes, ctrlZ));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(ends));
    if (high) mask |= static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    if (mask != 0) return at + __builtin_ctz(mask);
  }
  return nextRawStop(at, end, high);
}
#endif

size_t scanRawBytes(RawSource& raw, bool& afterCtrlZ, const uint8_t* bytes, size_t next,
                    size_t limit, size_t valid, uint64_t base);

// The scan's loop, with `nextStop` as nextRawStop: inline in each form of
// the scan below, so that its search is inline in it.
template <const uint8_t* (*nextStop)(const uint8_t*, const uint8_t*, bool)>
[[gnu::always_inline]] inline size_t scanRawStops(RawSource& raw, bool& afterCtrlZ,
                                                  const uint8_t* bytes, size_t next, size_t limit,
                                                  size_t valid, uint64_t base) {
  while (next < limit) {
    const auto at =
        static_cast<size_t>(nextStop(bytes + next, bytes + limit, !raw.hasUtf8) - bytes);
    if (at == limit) return limit;
    const uint8_t byte = bytes[at];
    next = at + 1;
    if (byte == endOfText) {
      raw.hasCtrlZ = true;
      raw.ctrlZ = base + at;
      afterCtrlZ = true;
      return scanRawBytes(raw, afterCtrlZ, bytes, next, limit, valid, base);
    }
    if (byte == lineFeed) {
      note(raw.lfEnds, raw.firstLf, base + at);
    } else if (byte == carriageReturn) {
      if (next < valid && bytes[next] == lineFeed) {
        note(raw.crLfEnds, raw.firstCrLf, base + at);
        ++next;
      } else {
        note(raw.crEnds, raw.firstCr, base + at);
      }
    } else {
      const std::string_view rest(reinterpret_cast<const char*>(bytes + at), valid - at);
      if (const size_t length = utf8SequenceLength(rest)) {
        raw.hasUtf8 = true;
        raw.firstUtf8 = base + at;
        raw.firstUtf8Bytes = std::string(rest.substr(0, length));
      }
      continue;
    }
    raw.lineStarts.push_back(base + next);
  }
  return next;
}

#if defined(CMDBUILD_WIDE_RAW_SCAN)
[[gnu::target("avx2")]] size_t scanRawBytesWide(RawSource& raw, bool& afterCtrlZ,
                                                const uint8_t* bytes, size_t next, size_t limit,
                                                size_t valid, uint64_t base) {
  return scanRawStops<nextRawStopWide>(raw, afterCtrlZ, bytes, next, limit, valid, base);
}
#endif

// The scan of a source's bytes as they arrive, a block at a time: `bytes`
// holds the bytes from `base` on, and those from `next` up to `limit` of
// the `valid` ones are scanned; a byte that needs up to three behind it (a
// CR, a UTF-8 sequence) is scanned only when they are there or the file
// has ended. Returns where the scan stopped.
size_t scanRawBytes(RawSource& raw, bool& afterCtrlZ, const uint8_t* bytes, size_t next,
                    size_t limit, size_t valid, uint64_t base) {
  if (afterCtrlZ) {
    for (; next < limit; ++next) raw.textAfterCtrlZ += isBlank(bytes[next]) ? 0 : 1;
    return next;
  }
#if defined(CMDBUILD_WIDE_RAW_SCAN)
  if (textio::scan::haveWideSearch()) {
    return scanRawBytesWide(raw, afterCtrlZ, bytes, next, limit, valid, base);
  }
#endif
  return scanRawStops<nextRawStop>(raw, afterCtrlZ, bytes, next, limit, valid, base);
}

[[noreturn]] void refused(const std::string& hostPath, int error, const base::Caller& caller) {
  base::raiseFailure(host::systemFailureCode(error), caller, {hostPath, "", error});
}

// A refused request of a spill file: the failure names the directory that
// takes the temporary files.
[[noreturn]] void spillRefused(int error) {
  base::raiseFailure(host::systemFailureCode(error), base::Caller::current(),
                     {host::temporaryDirectory(), "", error});
}

}  // namespace

void SpillFile::write(uint64_t offset, const void* bytes, size_t count) {
  if (fd_ < 0) {
    fd_ = host::temporaryFile(host::temporaryDirectory());
    if (fd_ < 0) spillRefused(errno);
  }
  if (const int error = host::writeAllAt(fd_, offset, bytes, count)) spillRefused(error);
  end_ = std::max(end_, offset + count);
}

void SpillFile::read(uint64_t offset, void* buffer, size_t count) const {
  const host::IoResult read = host::readAllAt(fd_, offset, buffer, count);
  if (read.error != 0) spillRefused(read.error);
  // Fewer bytes than were written: the file was cut behind the program's back.
  if (static_cast<size_t>(read.value) != count) spillRefused(EIO);
}

void SpillFile::reset() {
  if (fd_ >= 0) host::closeDescriptor(fd_);
  fd_ = -1;
  end_ = 0;
}

SourcePosition RawSource::positionOf(uint64_t offset) const {
  const size_t after = lineStarts.upperBound(offset, std::less<>());
  const auto line = static_cast<int>(after);
  int column = static_cast<int>(offset - lineStarts[after - 1]) + 1;
  // Editors show no column for a byte order mark.
  if (line == 1 && byteOrderMark) column = std::max(1, column - 3);
  return {line, column};
}

void RawSourceScan::restart(RawSource& raw) {
  raw_ = &raw;
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(carried + rawBlockBytes);
  base_ = 0;
  valid_ = next_ = 0;
  started_ = afterCtrlZ_ = false;
}

// A block as large as the bytes a scan needs behind a byte is scanned where
// it lies: the bytes held from before, with the first few of the block
// behind them, first; then the block up to its last few, which are held for
// the next one. Smaller pieces, and the start of a file, go through the
// buffer.
void RawSourceScan::feed(const uint8_t* bytes, size_t count) {
  if (count >= 2 * carried && !started_ && valid_ == 0) {
    started_ = true;
    raw_->byteOrderMark = std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
    feedInPlace(bytes, count, raw_->byteOrderMark ? 3 : 0);
    return;
  }
  if (count >= 2 * carried && started_ && valid_ - next_ <= carried) {
    feedInPlace(bytes, count, 0);
    return;
  }
  while (count > 0) {
    const size_t part = std::min(count, carried + rawBlockBytes - valid_);
    std::memcpy(bytes_.get() + valid_, bytes, part);
    valid_ += part;
    bytes += part;
    count -= part;
    scanHeld(false);
  }
}

void RawSourceScan::feedInPlace(const uint8_t* bytes, size_t count, size_t first) {
  uint8_t* const held = bytes_.get();
  const size_t heldCount = valid_ - next_;
  std::memmove(held, held + next_, heldCount);
  base_ += next_;
  std::memcpy(held + heldCount, bytes, carried);
  // Where the block's bytes begin in the file, and the first not scanned.
  const uint64_t blockBase = base_ + heldCount;
  size_t next = first;
  if (heldCount > 0) {
    const size_t scanned =
        scanRawBytes(*raw_, afterCtrlZ_, held, 0, heldCount, heldCount + carried, base_);
    next = scanned - heldCount;
  }
  next = scanRawBytes(*raw_, afterCtrlZ_, bytes, next, std::max(next, count - carried), count,
                      blockBase);
  // What is left, at most the few bytes the next block completes.
  std::memcpy(held, bytes + next, count - next);
  base_ = blockBase + next;
  valid_ = count - next;
  next_ = 0;
}

void RawSourceScan::finish() {
  scanHeld(true);
  raw_->size = base_ + valid_;
}

void RawSourceScan::scanHeld(bool atEnd) {
  uint8_t* const bytes = bytes_.get();
  if (!started_ && (valid_ >= 3 || atEnd)) {
    started_ = true;
    raw_->byteOrderMark = valid_ >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
    next_ = raw_->byteOrderMark ? 3 : 0;
  }
  if (!started_) return;
  const size_t limit = atEnd ? valid_ : valid_ - std::min(valid_, carried);
  next_ = scanRawBytes(*raw_, afterCtrlZ_, bytes, next_, std::max(limit, next_), valid_, base_);
  // The bytes a scan needs behind the last one it scans, carried to the
  // front with the next block behind them.
  if (next_ > 0) {
    std::memmove(bytes, bytes + next_, valid_ - next_);
    base_ += next_;
    valid_ -= next_;
    next_ = 0;
  }
}

void scanRestOfSource(host::FileSystem& files, const std::string& hostPath, RawSourceScan& scan,
                      const base::Caller& caller) {
  const host::IoResult opened = files.openRead(hostPath, host::LinkPolicy::follow);
  if (opened.error != 0) refused(hostPath, opened.error, caller);
  const auto file = static_cast<host::FileHandle>(opened.value);
  // Closed however the reading ends: a table's spill or memory can fail too.
  const struct Closing {
    host::FileSystem& files;
    host::FileHandle file;
    ~Closing() { files.close(file); }
  } closing{files, file};
  // Left uninitialised: only the bytes read are ever looked at.
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(rawBlockBytes);
  for (;;) {
    const host::IoResult read = files.readAt(file, scan.fed(), block.get(), rawBlockBytes);
    if (read.error != 0) refused(hostPath, read.error, caller);
    if (read.value == 0) break;
    scan.feed(block.get(), static_cast<size_t>(read.value));
  }
  scan.finish();
}

RawSource scanRawSource(host::FileSystem& files, const std::string& hostPath,
                        const base::Caller& caller) {
  RawSource raw;
  RawSourceScan scan;
  scan.restart(raw);
  scanRestOfSource(files, hostPath, scan, caller);
  return raw;
}

void CopyMap::addKeptText(uint64_t sourceStart, std::string_view text) {
  const auto delta = static_cast<int64_t>(sourceStart - copySize_);
  const bool near = delta > farDelta && delta <= INT32_MAX;
  if (!near) far_.push_back({kept_.size(), sourceStart});
  kept_.push_back({copySize_, near ? static_cast<int32_t>(delta) : farDelta,
                   static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX)), text.back()});
  copySize_ += static_cast<uint64_t>(text.size()) + 2;
  lastTo_ = 0;  // the last line remembered may have been the last one
}

// The kept lines lie in the copy one after the other, each with its CR LF:
// a line holds the offsets from its first byte to the first of the line
// behind it, and the last one every offset from its first byte on.
void CopyMap::remember(size_t index) const {
  const KeptLine line = kept_[index];
  lastAsked_ = index;
  lastFrom_ = line.copyStart;
  lastTo_ = index + 1 == kept_.size() ? UINT64_MAX : line.copyStart + line.length + 2;
}

int CopyMap::keptLineAt(uint64_t copyOffset) const {
  // The passes read the copy in order: the line asked for last, or the one
  // behind it, most of the time.
  if (lastFrom_ <= copyOffset && copyOffset < lastTo_) return static_cast<int>(lastAsked_);
  if (lastTo_ != 0 && copyOffset >= lastTo_ && lastAsked_ + 1 < kept_.size()) {
    remember(lastAsked_ + 1);
    if (copyOffset < lastTo_) return static_cast<int>(lastAsked_);
  }
  const size_t after = kept_.upperBound(
      copyOffset, [](uint64_t offset, const KeptLine& line) { return offset < line.copyStart; });
  const int index = static_cast<int>(after) - 1;
  if (index >= 0) remember(static_cast<size_t>(index));
  return index;
}

uint64_t CopyMap::sourceStartOf(size_t index, const KeptLine& line) const {
  if (line.sourceDelta != farDelta) {
    return line.copyStart + static_cast<uint64_t>(static_cast<int64_t>(line.sourceDelta));
  }
  const size_t after =
      far_.upperBound(index, [](size_t at, const FarStart& far) { return at < far.index; });
  return far_[after - 1].sourceStart;
}

CopyMap::KeptText CopyMap::keptText(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= kept_.size()) return {};
  const KeptLine line = kept_[static_cast<size_t>(index)];
  return {line.copyStart, sourceStartOf(static_cast<size_t>(index), line), line.length,
          line.lastByte};
}

uint64_t CopyMap::sourceOffset(uint64_t copyOffset) const {
  const int index = keptLineAt(copyOffset);
  if (index < 0) return 0;
  const KeptLine line = kept_[static_cast<size_t>(index)];
  return sourceStartOf(static_cast<size_t>(index), line) +
         std::min<uint64_t>(copyOffset - line.copyStart, line.length);
}

}  // namespace builder
