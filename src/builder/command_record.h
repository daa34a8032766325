// The 72-byte record of one command in COMMAND.DAT, as the parser fills it.
#pragma once

#include <array>
#include <cstdint>

#include "base/database_layout.h"

namespace builder {

using base::listElements;
using base::recordSize;

struct CommandRecord {
  int16_t zeroWord = 0;
  std::array<int16_t, listElements> paramTypes{};
  std::array<int16_t, listElements> needs{};
  int16_t asmLength = 0;
};

}  // namespace builder
