#include "builder/source_map.h"

#include <algorithm>

#include "base/text_bytes.h"
#include "builder/passes.h"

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

// The whole file, or nothing when it cannot be read: a source is held once,
// as its cleaned copy is.
bool readWhole(host::FileSystem& files, const std::string& hostPath, std::string& bytes) {
  const host::IoResult opened = files.openRead(hostPath, host::LinkPolicy::follow);
  if (opened.error != 0) return false;
  const auto file = static_cast<host::FileHandle>(opened.value);
  constexpr size_t blockBytes = 65536;
  bool complete = false;
  for (;;) {
    const size_t held = bytes.size();
    bytes.resize(held + blockBytes);
    const host::IoResult read =
        files.readAt(file, held, reinterpret_cast<uint8_t*>(bytes.data() + held), blockBytes);
    bytes.resize(held + (read.error == 0 ? static_cast<size_t>(read.value) : 0));
    if (read.error != 0) break;
    if (read.value == 0) {
      complete = true;
      break;
    }
  }
  files.close(file);
  return complete;
}

void scanLineEnd(RawSource& raw, std::string_view bytes, size_t& i) {
  if (bytes[i] == lineFeed) {
    note(raw.lfEnds, raw.firstLf, i);
  } else if (i + 1 < bytes.size() && bytes[i + 1] == lineFeed) {
    note(raw.crLfEnds, raw.firstCrLf, i);
    ++i;
  } else {
    note(raw.crEnds, raw.firstCr, i);
  }
  raw.lineStarts.push_back(i + 1);
}

}  // namespace

SourcePosition RawSource::positionOf(uint64_t offset) const {
  const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
  const auto line = static_cast<int>(after - lineStarts.begin());
  int column = static_cast<int>(offset - *(after - 1)) + 1;
  // Editors show no column for a byte order mark.
  if (line == 1 && byteOrderMark) column = std::max(1, column - 3);
  return {line, column};
}

RawSource scanRawSource(host::FileSystem& files, const std::string& hostPath) {
  RawSource raw;
  std::string bytes;
  raw.readable = readWhole(files, hostPath, bytes);
  raw.size = bytes.size();
  raw.byteOrderMark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  size_t i = raw.byteOrderMark ? 3 : 0;
  for (; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte == endOfText) break;
    if (byte == lineFeed || byte == carriageReturn) {
      scanLineEnd(raw, bytes, i);
    } else if (byte >= 0x80 && !raw.hasUtf8) {
      if (const size_t length = utf8SequenceLength(std::string_view(bytes).substr(i))) {
        raw.hasUtf8 = true;
        raw.firstUtf8 = i;
        raw.firstUtf8Bytes = bytes.substr(i, length);
      }
    }
  }
  if (i < bytes.size()) {
    raw.hasCtrlZ = true;
    raw.ctrlZ = i;
    for (; i < bytes.size(); ++i) {
      if (!isBlank(static_cast<uint8_t>(bytes[i]))) ++raw.textAfterCtrlZ;
    }
  }
  return raw;
}

void CopyMap::addSourceLine(uint64_t start, std::string_view line) {
  const base::ByteString kept = cleanLine(base::ByteString(line));
  if (kept.empty()) return;
  // Cleaning cuts only the end of a line and spaces at its start.
  const size_t leading = line.find_first_not_of(' ');
  const std::string_view text = kept.view();
  const bool plain = text.find_first_of("\"\t\n") == std::string_view::npos;
  kept_.push_back(
      {copySize_, start + leading, static_cast<uint32_t>(text.size()), text.back(), plain});
  copySize_ += static_cast<uint64_t>(kept.length()) + 2;
}

int CopyMap::keptLineAt(uint64_t copyOffset) const {
  const auto after = std::upper_bound(
      kept_.begin(), kept_.end(), copyOffset,
      [](uint64_t offset, const KeptLine& line) { return offset < line.copyStart; });
  return static_cast<int>(after - kept_.begin()) - 1;
}

CopyMap::KeptText CopyMap::keptText(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= kept_.size()) return {};
  const KeptLine& line = kept_[static_cast<size_t>(index)];
  return {line.copyStart, line.sourceStart, line.length, line.lastByte, line.plainFields};
}

uint64_t CopyMap::sourceOffset(uint64_t copyOffset) const {
  const int index = keptLineAt(copyOffset);
  if (index < 0) return 0;
  const KeptLine& line = kept_[static_cast<size_t>(index)];
  return line.sourceStart + std::min<uint64_t>(copyOffset - line.copyStart, line.length);
}

}  // namespace builder
