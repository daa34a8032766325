// The definition parser's state: part of the run's state, made new for each
// source file.
#pragma once

#include <cstdint>

#include "base/byte_string.h"
#include "builder/command_record.h"

namespace builder {

class PassObserver;

// The words the parser compares with, made once for the run.
struct Keywords {
  base::ByteString command{"COMMAND"}, params{"PARAMS"}, needs{"NEEDS"}, beginAsm{"BEGIN_ASM"},
      endAsm{"END_ASM"}, null{"NULL"}, integer{"INTEGER"}, lineEnd{"\r\n"}, escape{"\x1b"};
};

// The record is not cleared between the commands of a file: the elements
// after a command's end markers keep what earlier commands stored there,
// and go into COMMAND.DAT as they are.
struct ParserState {
  int16_t pendingCommand = -1;
  int16_t paramCount = 0;
  int16_t needCount = 0;
  CommandRecord record;
  base::ByteString asmText;
  PassObserver* observer = nullptr;  // the library checker's, while it parses
};

}  // namespace builder
