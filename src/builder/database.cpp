/*
 * Lays out COMMAND.DAT through one file number that createDatabase opens and writeEntry appends
 * to, so createDatabase has to run first. The count is written at that moment and has to be final
 * by then.
 */
#include "builder/database.h"

#include "builder/tables.h"
#include "textio/writer.h"

namespace builder {

namespace {

// The cleaning pass uses the same number for its copies, so its last copy has to be closed first.
constexpr int databaseFile = 2;

}  // namespace

std::array<uint8_t, recordSize> encodeRecord(const CommandRecord& record) {
  std::array<uint8_t, recordSize> bytes{};
  base::putWord(&bytes[base::zeroWordOffset], record.zeroWord);
  for (size_t i = 0; i < listElements; ++i) {
    base::putWord(&bytes[base::paramTypesOffset + base::wordSize * i], record.paramTypes[i]);
    base::putWord(&bytes[base::needsOffset + base::wordSize * i], record.needs[i]);
  }
  base::putWord(&bytes[base::asmLengthOffset], record.asmLength);
  return bytes;
}

void createDatabase() {
  textio::openOutput("COMMAND.DAT", databaseFile);
  textio::writeWord(databaseFile, tables().commandCount);
}

void writeEntry(int16_t commandNumber, const CommandRecord& record,
                const base::ByteString& asmText) {
  const base::ByteString& name = tables().CommandNames[commandNumber];
  textio::writeWord(databaseFile, base::byteLength(name));
  textio::writeString(databaseFile, name);
  const auto bytes = encodeRecord(record);
  textio::writeBlock(databaseFile, bytes.data(), bytes.size());
  // No length is written for this text; the entry carries only the record's asmLength.
  textio::writeString(databaseFile, asmText);
}

}  // namespace builder
