#include "builder/database.h"

#include "builder/tables.h"
#include "textio/files.h"

namespace builder {

namespace {

constexpr int databaseFile = 2;

void putWord(uint8_t* at, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(bits & 0xFF);
  at[1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

std::array<uint8_t, recordSize> encodeRecord(const CommandRecord& record) {
  std::array<uint8_t, recordSize> bytes{};
  putWord(&bytes[0], record.zeroWord);
  for (int i = 0; i < listElements; ++i) {
    putWord(&bytes[2 + 2 * i], record.paramTypes[i]);
    putWord(&bytes[36 + 2 * i], record.needs[i]);
  }
  putWord(&bytes[70], record.asmLength);
  return bytes;
}

void createDatabase() {
  textio::openOutput("COMMAND.DAT", databaseFile);
  textio::writeWord(databaseFile, commandCount);
}

void writeEntry(int16_t commandNumber, const CommandRecord& record,
                const textio::ByteString& asmText) {
  const textio::ByteString& name = CommandNames[commandNumber];
  textio::writeWord(databaseFile, textio::byteLength(name));
  textio::writeString(databaseFile, name);
  const auto bytes = encodeRecord(record);
  textio::writeBlock(databaseFile, bytes.data(), bytes.size());
  textio::writeString(databaseFile, asmText);
}

}  // namespace builder
