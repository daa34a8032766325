// What the reader tells of a field that holds a CR: a quoted one that runs
// over a line end, `length` bytes between its quotes, its opening quote at
// `start` (see skipPastField).
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio {

class FieldsAcrossLines {
 public:
  virtual ~FieldsAcrossLines() = default;
  virtual void fieldAcrossLines(uint64_t start, size_t length) = 0;
};

}  // namespace textio
