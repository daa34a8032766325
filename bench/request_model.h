// A model of what a build does to a library, computed from the source files
// alone: the cleaned copies, the names, the entries of COMMAND.DAT, and the
// read and write requests the tool's fixed request pattern makes for them.
//
// The model follows the field and line rules with the same 128-byte block
// buffer as the tool, refilled at the first unread byte whenever the block
// has none left, a refill of 0 bytes being the physical end. It counts each
// refill, the first read at opening included, as one read request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr int modelBlockSize = 128;

// What makes the tool stop: the failure code it gives.
struct ModelFailure {
  int code;
};

// The reader's byte source and its two readers over bytes held in memory.
class BlockReader {
 public:
  // Opening reads the first block at once, as the tool does.
  explicit BlockReader(std::string_view bytes);

  bool atEnd();
  std::string readField();  // ModelFailure 62 at the end, 15 when too long
  std::string readLine();
  long readRequests() const { return readRequests_; }

 private:
  bool haveByte();
  uint8_t peek() const;
  void skip() { ++next_; }
  void skipLineFeedAfterReturn();

  std::string_view bytes_;
  uint64_t blockOffset_ = 0;
  int validBytes_ = 0;
  int next_ = 0;
  long readRequests_ = 0;
};

// The line without its comment and without the spaces at both ends.
std::string cleanLine(std::string_view line);

struct CleanedSource {
  std::string copy;    // the cleaned copy's bytes
  long keptLines = 0;  // lines written, each in two write requests
  long readRequests = 0;
};
CleanedSource cleanSource(std::string_view source);

struct LibraryPrediction {
  int sources = 0;
  uint64_t sourceBytes = 0;
  uint64_t copyBytes = 0;
  int emptyCopies = 0;
  long keptLines = 0;

  int names = 0;    // names collected by discovery
  int entries = 0;  // entries written by the parser
  int entriesWithoutName = 0;
  int entriesWithoutText = 0;
  int longestAsmText = 0;
  int asmTextsAtLimit = 0;  // exactly 32,750 bytes
  int mostParams = 0;
  int mostNeeds = 0;
  int unresolvedNeeds = 0;
  uint64_t databaseBytes = 2;

  long readsCleaning = 0;
  long readsDiscovery = 0;
  long readsInclude = 0;

  int failureCode = 0;  // nonzero when the tool would stop with this code

  long readRequests() const { return readsCleaning + readsDiscovery + readsInclude; }
  long writesCleaning() const { return 2 * keptLines; }
  long writesDatabase() const { return 1 + 4L * entries - entriesWithoutName - entriesWithoutText; }
  long writeRequests() const { return writesCleaning() + writesDatabase(); }
};

// The sources in the order the library is listed (counts do not depend on it).
LibraryPrediction predictLibrary(const std::vector<std::string>& sources);

}  // namespace bench
