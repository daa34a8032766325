// Fuzzes the reader behind cmddump --check with arbitrary bytes as the
// content of COMMAND.DAT, and the two reports built from what it read.
//
// The reader must hand back exactly what the bytes hold: entries back to
// back from offset 2, each name and text at its place, lists without their
// end marker; with no damage the entries end where the file ends, with
// damage it names the entry after the last one read and a place inside the
// file. The messages and reports never pass on a control byte of the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "dump/database_reader.h"
#include "dump/report.h"
#include "fuzz_check.h"

namespace {

std::string_view bytesAt(std::span<const uint8_t> bytes, size_t offset, size_t count) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, count);
}

uint16_t wordAt(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void checkList(const std::vector<int16_t>& elements) {
  FUZZ_CHECK(elements.size() < static_cast<size_t>(dump::listElements));
  for (int16_t element : elements) FUZZ_CHECK(element != dump::listEnd);
}

// The offset behind the entry, after checking it against the bytes.
size_t checkEntry(std::span<const uint8_t> bytes, const dump::DatabaseEntry& entry) {
  FUZZ_CHECK(wordAt(bytes, entry.offset) == entry.name.size());
  FUZZ_CHECK(bytesAt(bytes, entry.offset + 2, entry.name.size()) == entry.name);
  const size_t record = entry.recordOffset();
  FUZZ_CHECK(wordAt(bytes, record + dump::asmLengthOffset) == entry.asmLength);
  FUZZ_CHECK(entry.asmText.size() == entry.asmLength);
  const size_t text = record + dump::recordSize;
  FUZZ_CHECK(bytesAt(bytes, text, entry.asmText.size()) == entry.asmText);
  FUZZ_CHECK(static_cast<uint16_t>(entry.zeroWord) == wordAt(bytes, record));
  checkList(entry.paramTypes);
  checkList(entry.needs);
  for (size_t i = 0; i < entry.paramTypes.size(); ++i) {
    FUZZ_CHECK(static_cast<uint16_t>(entry.paramTypes[i]) ==
               wordAt(bytes, record + dump::paramTypesOffset + 2 * i));
  }
  return text + entry.asmText.size();
}

// One line of text for a person: no byte below 0x20, no DEL.
bool isPlainLine(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A report: lines of plain text, each ended by LF (the JSON strings escape
// every control byte they hold).
bool isPlainReport(std::string_view report) {
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find('\n', start);
    if (end == std::string_view::npos) return isPlainLine(report.substr(start));
    if (!isPlainLine(report.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const dump::Database database = dump::readDatabase(bytes);
  FUZZ_CHECK(database.fileSize == size);
  FUZZ_CHECK(database.commandCount.has_value() == (size >= dump::headSize));
  if (database.commandCount) {
    FUZZ_CHECK(static_cast<uint16_t>(*database.commandCount) == wordAt(bytes, 0));
  }

  size_t next = dump::headSize;
  for (const dump::DatabaseEntry& entry : database.entries) {
    FUZZ_CHECK(entry.offset == next);
    next = checkEntry(bytes, entry);
    FUZZ_CHECK(next <= size);
  }
  if (database.damage) {
    FUZZ_CHECK(database.damage->entryNumber ==
               (size < dump::headSize ? 0 : database.entries.size() + 1));
    FUZZ_CHECK(database.damage->offset <= size);
    FUZZ_CHECK(isPlainLine(dump::describeDamage(*database.damage)));
  } else {
    FUZZ_CHECK(next == size);
  }

  for (const dump::Irregularity& found : dump::findIrregularities(database)) {
    FUZZ_CHECK(found.entryNumber <= database.entries.size());
    FUZZ_CHECK(found.offset < size);
    FUZZ_CHECK(isPlainLine(dump::describeIrregularity(found)));
  }

  for (const bool withAsmText : {true, false}) {
    std::ostringstream text, json;
    dump::writeTextReport(text, database, {withAsmText});
    dump::writeJsonReport(json, database, {withAsmText});
    FUZZ_CHECK(isPlainReport(text.str()));
    FUZZ_CHECK(isPlainReport(json.str()));
  }
  return 0;
}
