// COMMAND.DAT as the builder writes it: the count at the head, then one
// entry per command (base/database_layout.h has the bytes).
#pragma once

#include <array>
#include <cstdint>

#include "base/byte_string.h"
#include "base/database_layout.h"
#include "builder/command_record.h"

namespace builder {

// The record's bytes, every element low byte first.
std::array<uint8_t, recordSize> encodeRecord(const CommandRecord& record);

// Creates or empties COMMAND.DAT as file number 2 and writes commandCount.
// The file stays open until the end of the run.
void createDatabase();

// Appends one entry: the name at position commandNumber of CommandNames,
// the record and the assembly text, in four writes.
void writeEntry(int16_t commandNumber, const CommandRecord& record,
                const base::ByteString& asmText);

}  // namespace builder
