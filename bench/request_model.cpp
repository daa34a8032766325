/*
 * Works out what a build would read and write by running its cleaning and parsing over bytes in
 * memory. predictLibrary cleans each source into a copy, then collects the names from all copies,
 * and only then parses the definitions, which look names up in the map the second pass filled. The
 * passes read through BlockReader, whose refills are the read requests; writes are derived from
 * the line and entry counts. A ModelFailure thrown in any pass ends the work and leaves its code
 * beside the counts made so far.
 */
#include "bench/request_model.h"

#include <algorithm>
#include <unordered_map>

namespace bench {

namespace {

constexpr uint8_t space = 32, tab = 9, lineFeed = 10, carriageReturn = 13, endOfText = 26,
                  quote = 34, comma = 44;
constexpr size_t maxStringBytes = 32750;
constexpr int maxNames = 4096;
constexpr int maxListEntries = 16;

// The limit is tested before adding: byte 32,750 still fits, the next one fails with 15.
void addByte(std::string& text, uint8_t byte) {
  if (text.size() == maxStringBytes) throw ModelFailure{15};
  text += static_cast<char>(byte);
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

BlockReader::BlockReader(std::string_view bytes) : bytes_(bytes) { haveByte(); }

// A call at the physical end refills again and counts another request, so adding or dropping a
// call changes the prediction. For 200 bytes the refills bring 128, 72 and then 0; an empty source
// costs two, one at opening and one in atEnd.
bool BlockReader::haveByte() {
  if (next_ < validBytes_) return true;
  const uint64_t at = blockOffset_ + static_cast<uint64_t>(next_);
  const uint64_t left = at < bytes_.size() ? bytes_.size() - at : 0;
  ++readRequests_;
  blockOffset_ = at;
  validBytes_ = static_cast<int>(std::min<uint64_t>(left, modelBlockSize));
  next_ = 0;
  return validBytes_ > 0;
}

// Valid only after haveByte returned true, as the index is not checked.
uint8_t BlockReader::peek() const {
  return static_cast<uint8_t>(bytes_[blockOffset_ + static_cast<uint64_t>(next_)]);
}

// When the return is the last byte of a block, looking for its line feed costs a refill.
void BlockReader::skipLineFeedAfterReturn() {
  if (haveByte() && peek() == lineFeed) skip();
}

bool BlockReader::atEnd() { return !haveByte() || peek() == endOfText; }

std::string BlockReader::readField() {
  while (haveByte() && peek() == space) skip();
  if (!haveByte() || peek() == endOfText) throw ModelFailure{62};
  std::string field;
  if (peek() == quote) {
    skip();
    // Between quotes, commas, line ends and byte 26 are plain data; only a quote or the physical
    // end closes the field.
    while (haveByte() && peek() != quote) {
      addByte(field, peek());
      skip();
    }
    if (!haveByte()) return field;
    skip();
    while (haveByte() && (peek() == space || peek() == tab || peek() == lineFeed)) skip();
    if (!haveByte()) return field;
    // At most one separator is taken. Any other byte stays for the next call, so "a"b gives a,
    // then b.
    if (peek() == comma) {
      skip();
    } else if (peek() == carriageReturn) {
      skip();
      skipLineFeedAfterReturn();
    }
    return field;
  }
  while (haveByte()) {
    const uint8_t byte = peek();
    if (byte == endOfText) break;
    skip();
    if (byte == comma) break;
    if (byte == carriageReturn) {
      skipLineFeedAfterReturn();
      break;
    }
    // These are dropped without ending the field: a, tab, b reads as ab.
    if (byte == lineFeed || byte == tab) continue;
    addByte(field, byte);
  }
  return field;
}

std::string BlockReader::readLine() {
  std::string line;
  // Tells a last line without a carriage return, which is returned, from having nothing left to
  // read, which fails with 62.
  bool tookByte = false;
  while (haveByte()) {
    const uint8_t byte = peek();
    if (byte == endOfText) break;
    skip();
    if (byte == carriageReturn) {
      skipLineFeedAfterReturn();
      return line;
    }
    addByte(line, byte);
    tookByte = true;
  }
  if (!tookByte) throw ModelFailure{62};
  return line;
}

std::string cleanLine(std::string_view line) {
  // Without a semicolon, find gives npos and substr keeps the whole line. Quotes do not protect a
  // semicolon.
  line = line.substr(0, line.find(';'));
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(' ');
  return std::string(line.substr(first, last - first + 1));
}

CleanedSource cleanSource(std::string_view source) {
  CleanedSource cleaned;
  BlockReader reader(source);
  while (!reader.atEnd()) {
    const std::string line = cleanLine(reader.readLine());
    if (line.empty()) continue;
    cleaned.copy += line;
    cleaned.copy += "\r\n";
    ++cleaned.keptLines;
  }
  cleaned.readRequests = reader.readRequests();
  return cleaned;
}

namespace {

class Model {
 public:
  explicit Model(LibraryPrediction& prediction) : p_(prediction) {}

  void collectNames(const std::string& copy) {
    BlockReader reader(copy);
    while (!reader.atEnd()) {
      if (upperAscii(reader.readField()) != "COMMAND") continue;
      std::string name = reader.readField();
      // Repeated names count too: the 4,096th passes, the next fails with 9.
      if (p_.names == maxNames) throw ModelFailure{9};
      ++p_.names;
      firstPosition_.try_emplace(std::move(name), p_.names);
    }
    p_.readsDiscovery += reader.readRequests();
  }

  void parseDefinitions(const std::string& copy) {
    BlockReader reader(copy);
    bool pending = false;
    while (!reader.atEnd()) {
      const std::string field = upperAscii(reader.readField());
      if (field == "COMMAND") {
        // A definition is complete only when the next COMMAND or the end of the copy arrives, so
        // none spans two copies.
        if (pending) flush();
        pending = true;
        name_ = reader.readField();
        reader.readField();  // ignored
        nameFound_ = firstPosition_.count(name_) != 0;
        params_ = needs_ = 0;
        asmText_.clear();
      } else if (field == "PARAMS") {
        // The terminator must be exactly NULL in capitals, unlike the keywords; a list without it
        // runs on to failure 62 at the end, or 9 at the 17th entry.
        for (std::string word = reader.readField(); word != "NULL"; word = reader.readField()) {
          countEntry(params_);
        }
      } else if (field == "NEEDS") {
        for (std::string need = reader.readField(); need != "NULL"; need = reader.readField()) {
          countEntry(needs_);
          if (firstPosition_.count(need) == 0) ++p_.unresolvedNeeds;
        }
      } else if (field == "BEGIN_ASM") {
        while (!reader.atEnd()) {
          const std::string line = reader.readLine();
          if (line == "END_ASM") break;
          // The 2 is the CR LF: after 32,700 bytes a line of 48 just fits, one of 49 fails.
          if (asmText_.size() + line.size() + 2 > maxStringBytes) throw ModelFailure{15};
          asmText_ += line;
          asmText_ += "\r\n";
        }
      }
    }
    if (pending) flush();
    p_.readsInclude += reader.readRequests();
  }

 private:
  void countEntry(int& count) {
    if (count == maxListEntries) throw ModelFailure{9};
    ++count;
  }

  void flush() {
    // A name the map lacks counts as empty, which also takes one request off writesDatabase.
    const size_t nameBytes = nameFound_ ? name_.size() : 0;
    ++p_.entries;
    if (nameBytes == 0) ++p_.entriesWithoutName;
    if (asmText_.empty()) ++p_.entriesWithoutText;
    const int textBytes = static_cast<int>(asmText_.size());
    p_.longestAsmText = std::max(p_.longestAsmText, textBytes);
    if (textBytes == static_cast<int>(maxStringBytes)) ++p_.asmTextsAtLimit;
    p_.mostParams = std::max(p_.mostParams, params_);
    p_.mostNeeds = std::max(p_.mostNeeds, needs_);
    // A 4-byte name with 100 bytes of text adds 178.
    p_.databaseBytes += 2 + nameBytes + 72 + asmText_.size();
  }

  LibraryPrediction& p_;
  std::unordered_map<std::string, int> firstPosition_;
  std::string name_;
  bool nameFound_ = false;
  int params_ = 0;
  int needs_ = 0;
  std::string asmText_;
};

}  // namespace

LibraryPrediction predictLibrary(const std::vector<std::string>& sources) {
  LibraryPrediction prediction;
  prediction.sources = static_cast<int>(sources.size());
  Model model(prediction);
  try {
    std::vector<std::string> copies;
    for (const std::string& source : sources) {
      CleanedSource cleaned = cleanSource(source);
      prediction.sourceBytes += source.size();
      prediction.copyBytes += cleaned.copy.size();
      if (cleaned.copy.empty()) ++prediction.emptyCopies;
      prediction.keptLines += cleaned.keptLines;
      prediction.readsCleaning += cleaned.readRequests;
      copies.push_back(std::move(cleaned.copy));
    }
    // Both loops must stay separate: a definition in the first copy may need a command named in
    // the last.
    for (const std::string& copy : copies) model.collectNames(copy);
    for (const std::string& copy : copies) model.parseDefinitions(copy);
  } catch (const ModelFailure& failure) {
    prediction.failureCode = failure.code;
  }
  return prediction;
}

}  // namespace bench
