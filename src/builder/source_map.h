// Positions a person can find in a source: the line and column of a byte,
// and the source byte that a byte of the cleaned copy came from.
//
// Only the library checker and the account of a failed build make these,
// after reading the source once more; a build that does not fail never does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "host/file_system.h"

namespace builder {

struct SourcePosition {
  int line = 0;  // from 1; 0 when there is no position
  int column = 0;
};

// What a byte-level look at the whole source finds: where its lines begin
// (a line ends at LF, CR LF or a lone CR, as editors count them) and the
// facts the build's reading would hide. Only the text before the first
// Ctrl-Z counts for line ends and encoding, since the build reads no further.
struct RawSource {
  uint64_t size = 0;
  std::vector<uint64_t> lineStarts{0};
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
};

// Reads the source once, a large block at a time, holding no more of it
// than a block; a refused open or read raises its failure, naming the path.
inline constexpr size_t rawBlockBytes = 256 * 1024;
RawSource scanRawSource(host::FileSystem& files, const std::string& hostPath,
                        const base::Caller& caller = base::Caller::current());

// The lines the cleaning pass kept, each with where it came from, so that an
// offset in the cleaned copy can be traced to its source byte.
class CopyMap {
 public:
  // A source line as the cleaning pass reads it, beginning at `start`.
  void addSourceLine(uint64_t start, std::string_view line);
  // The same for a line already cleaned: its kept text, not empty, found at
  // `sourceStart`, and whether it holds no double quote, TAB or LF.
  void addKeptText(uint64_t sourceStart, std::string_view text, bool plainFields);
  // The source offset of a copy offset; an offset on a line end (or at the
  // end of the copy) gives the end of that line's kept text.
  uint64_t sourceOffset(uint64_t copyOffset) const;
  // The kept line that holds the copy offset; -1 when no line is kept.
  int keptLineAt(uint64_t copyOffset) const;
  size_t keptLineCount() const { return kept_.size(); }
  uint64_t size() const { return copySize_; }

  // A kept line as the source holds it: where its kept text begins, its
  // length, its last byte, and whether a copy offset on it is its source
  // offset plus the same distance for every field (no double quote, TAB or
  // LF in it, which the field reader treats specially).
  struct KeptText {
    uint64_t copyStart = 0;
    uint64_t sourceStart = 0;
    uint32_t length = 0;
    char lastByte = 0;
    bool plainFields = false;
  };
  KeptText keptText(int index) const;
  void clear() { kept_.clear(), copySize_ = 0, lastAsked_ = 0; }

 private:
  struct KeptLine {
    uint64_t copyStart;
    uint64_t sourceStart;
    uint32_t length;
    char lastByte;
    bool plainFields;
  };
  std::vector<KeptLine> kept_;
  uint64_t copySize_ = 0;
  mutable size_t lastAsked_ = 0;  // the line keptLineAt found last
};

}  // namespace builder
