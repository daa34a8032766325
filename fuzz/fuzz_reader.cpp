// Fuzzes the field and line reader: arbitrary bytes as a file's content and
// an arbitrary sequence of readField, readLine, atEnd and
// skipPastField("COMMAND") over it, on an in-memory file system.
//
// Input layout:
//   byte 0     flags: bit 0 picks the reader that drains the file at the
//              end (field or line); with bit 1 every line is read with
//              readLineMarking(';'), whose mark must be the line's first
//              ';', after the lines readLinesMarking takes at once; when
//              the top four bits are all set, a run of letters longer than
//              the longest string is put in the middle of the content, so
//              that the length limit (15) is reached;
//   byte 1     n, the number of operation bytes;
//   n bytes    one operation each, by value % 4: readField, readLine, atEnd,
//              skipPastField;
//   the rest   the file's content.
//
// Every result is compared with a plain model of the reading rules that
// works on the whole content at once, with no blocks and no gathering
// buffer, and with where the last field or line read began. Beyond that:
// the only failures are 15 and 62; a read that succeeds consumes at least
// one byte; the file is only ever read forward; atEnd true means the next
// read fails with 62 (and skipPastField finds nothing); a field holding a
// CR, LF, TAB, comma or Ctrl-Z was quoted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/run_error.h"
#include "fuzz_check.h"
#include "support/test_run.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace {

constexpr char space = ' ', tab = '\t', lineFeed = '\n', carriageReturn = '\r', endOfText = 26,
               quote = '"', comma = ',';

struct Outcome {
  int code = 0;  // 0 when the read succeeded, else the failure code
  std::string text;
};

// The reading rules over the content held whole; `position` is the index of
// the first unread byte.
class ReaderModel {
 public:
  explicit ReaderModel(std::string_view content) : content_(content) {}

  size_t position() const { return position_; }
  // Where the last field (after its spaces) or line read began.
  size_t start() const { return start_; }
  bool atEnd() const { return !haveByte() || next() == endOfText; }
  bool lastFieldQuoted() const { return lastFieldQuoted_; }

  Outcome readField() {
    while (haveByte() && next() == space) ++position_;
    start_ = position_;
    if (!haveByte() || next() == endOfText) return {62, ""};
    lastFieldQuoted_ = next() == quote;
    std::string text = lastFieldQuoted_ ? quotedField() : unquotedField();
    return checkedLength(std::move(text));
  }

  Outcome readLine() {
    start_ = position_;
    std::string text;
    while (haveByte() && next() != endOfText) {
      const char byte = content_[position_++];
      if (byte == carriageReturn) {
        skipLineFeed();
        return checkedLength(std::move(text));
      }
      text += byte;
    }
    if (text.empty()) return {62, ""};
    return checkedLength(std::move(text));
  }

  // Fields read until one equals the keyword ignoring case, while the text
  // has not ended.
  Outcome skipPastField(std::string_view keyword) {
    while (!atEnd()) {
      const Outcome field = readField();
      if (field.code != 0) return field;
      if (base::upperCaseEquals(field.text, keyword)) return {0, found};
    }
    return {0, notFound};
  }

  static constexpr const char* found = "found";
  static constexpr const char* notFound = "not found";

 private:
  bool haveByte() const { return position_ < content_.size(); }
  char next() const { return content_[position_]; }
  void skipLineFeed() {
    if (haveByte() && next() == lineFeed) ++position_;
  }

  static Outcome checkedLength(std::string text) {
    if (text.size() > static_cast<size_t>(base::maxStringLength)) return {15, ""};
    return {0, std::move(text)};
  }

  std::string quotedField() {
    std::string text;
    ++position_;
    while (haveByte() && next() != quote) text += content_[position_++];
    if (!haveByte()) return text;
    ++position_;
    while (haveByte() && (next() == space || next() == tab || next() == lineFeed)) ++position_;
    if (!haveByte()) return text;
    if (next() == comma) {
      ++position_;
    } else if (next() == carriageReturn) {
      ++position_;
      skipLineFeed();
    }
    return text;
  }

  std::string unquotedField() {
    std::string text;
    while (haveByte() && next() != endOfText) {
      const char byte = content_[position_++];
      if (byte == comma) break;
      if (byte == carriageReturn) {
        skipLineFeed();
        break;
      }
      if (byte == lineFeed || byte == tab) continue;
      text += byte;
    }
    return text;
  }

  std::string_view content_;
  size_t position_ = 0;
  size_t start_ = 0;
  bool lastFieldQuoted_ = false;
};

enum class Operation { readField, readLine, atEnd, skipPastField };

constexpr std::string_view keyword = "COMMAND";

// Runs one operation on the reader and on the model and compares them.
// False when the read failed: the run would stop there.
class Comparison {
 public:
  Comparison(const testing_support::MemoryFileSystem& files, std::string_view content,
             bool markLines)
      : files_(files), model_(content), markLines_(markLines) {}

  bool step(Operation operation) {
    if (operation == Operation::readLine && markLines_) readWholeLines();
    if (operation == Operation::atEnd) {
      const bool atEnd = textio::atEnd(1);
      FUZZ_CHECK(atEnd == model_.atEnd());
      sawEnd_ = atEnd;
      checkReadsForward();
      return true;
    }
    const size_t before = model_.position();
    const Outcome expected = modelRead(operation);
    const Outcome actual = read(operation);
    FUZZ_CHECK(actual.code == expected.code);
    FUZZ_CHECK(actual.text == expected.text);
    FUZZ_CHECK(textio::readStart(1) == model_.start());
    if (sawEnd_) {
      FUZZ_CHECK(operation == Operation::skipPastField ? actual.text == ReaderModel::notFound
                                                       : actual.code == 62);
    }
    sawEnd_ = false;
    checkReadsForward();
    if (actual.code != 0) return false;
    if (operation == Operation::skipPastField && actual.text == ReaderModel::notFound) {
      FUZZ_CHECK(textio::atEnd(1));
      return true;
    }
    FUZZ_CHECK(model_.position() > before);
    if (operation == Operation::readField && !model_.lastFieldQuoted()) {
      FUZZ_CHECK(actual.text.find_first_of("\r\n\t,\x1a") == std::string::npos);
    }
    return true;
  }

 private:
  Outcome modelRead(Operation operation) {
    switch (operation) {
      case Operation::readField:
        return model_.readField();
      case Operation::readLine:
        return model_.readLine();
      case Operation::atEnd:
      case Operation::skipPastField:
        break;
    }
    return model_.skipPastField(keyword);
  }

  // A field or line is kept as a pass keeps it, as a string of the run.
  std::string readText(Operation operation) const {
    switch (operation) {
      case Operation::readField:
        return std::string(base::ByteString(textio::readField(1)).view());
      case Operation::readLine:
        return markLines_ ? markedLine()
                          : std::string(base::ByteString(textio::readLine(1)).view());
      case Operation::atEnd:
      case Operation::skipPastField:
        break;
    }
    return textio::skipPastField(1, keyword) ? ReaderModel::found : ReaderModel::notFound;
  }

  // The lines readLinesMarking takes at once, each the model's next line,
  // before the line read on its own.
  void readWholeLines() {
    textio::readLinesMarking<';'>(1, [this](const textio::MarkedLine& read) {
      FUZZ_CHECK(!model_.atEnd());
      const Outcome expected = model_.readLine();
      FUZZ_CHECK(expected.code == 0 && expected.text == read.line);
      FUZZ_CHECK(textio::readStart(1) == model_.start());
      FUZZ_CHECK(read.beforeMark == std::min(read.line.find(';'), read.line.size()));
    });
    checkReadsForward();
  }

  static std::string markedLine() {
    const textio::MarkedLine read = textio::readLineMarking<';'>(1);
    FUZZ_CHECK(read.beforeMark == std::min(read.line.find(';'), read.line.size()));
    return std::string(base::ByteString(read.line).view());
  }

  Outcome read(Operation operation) const {
    try {
      return {0, readText(operation)};
    } catch (const base::RunError& failure) {
      FUZZ_CHECK(failure.code == 15 || failure.code == 62);
      FUZZ_CHECK(failure.failureLocation != 0);
      return {failure.code, ""};
    }
  }

  // Each refill reads at the first unread byte, which never moves back.
  void checkReadsForward() {
    const auto& offsets = files_.readOffsets();
    for (; checkedOffsets_ < offsets.size(); ++checkedOffsets_) {
      FUZZ_CHECK(offsets[checkedOffsets_] >= lastOffset_);
      lastOffset_ = offsets[checkedOffsets_];
    }
  }

  const testing_support::MemoryFileSystem& files_;
  ReaderModel model_;
  bool markLines_;
  bool sawEnd_ = false;
  size_t checkedOffsets_ = 0;
  uint64_t lastOffset_ = 0;
};

Operation operationOf(uint8_t byte) { return static_cast<Operation>(byte % 4); }

std::string contentOf(std::string_view bytes, bool withLongRun) {
  std::string content(bytes);
  if (withLongRun) {
    content.insert(content.size() / 2, static_cast<size_t>(base::maxStringLength) + 1, 'x');
  }
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t operationCount = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* operations = data + 2;
  const std::string_view rest(reinterpret_cast<const char*>(operations + operationCount),
                              size - 2 - operationCount);
  const std::string content = contentOf(rest, (flags & 0xF0) == 0xF0);

  testing_support::MemoryFileSystem files;
  files.addFile("IN.TXT", content);
  testing_support::TestRun run(&files);
  {
    textio::openInput("IN.TXT", 1);
    Comparison comparison(files, content, (flags & 2) != 0);
    bool going = true;
    for (size_t i = 0; going && i < operationCount; ++i) {
      going = comparison.step(operationOf(operations[i]));
    }
    // Drain the file as the passes do, then read once more past its end.
    const Operation drain = (flags & 1) != 0 ? Operation::readLine : Operation::readField;
    while (going && !textio::atEnd(1)) going = comparison.step(drain);
    if (going) {
      FUZZ_CHECK(comparison.step(Operation::atEnd));
      FUZZ_CHECK(!comparison.step(drain));
    }
    textio::closeFile(1);
    FUZZ_CHECK(files.openHandleCount() == 0);
  }
  FUZZ_CHECK(run.finish() == 0);
  return 0;
}
