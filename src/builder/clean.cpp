// The source cleaning pass: a cleaned copy of each source.
#include <algorithm>
#include <string_view>

#include "builder/clean_loop.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"

namespace builder {

// Takes a line from any buffer: without a comment mark `find` gives npos, which `min` turns into
// the whole length, and the `false` variant never looks past that end.
std::string_view cleanLine(std::string_view line) {
  return cleaning::cleaned<false>(
      line, std::min(line.find(static_cast<char>(cleaning::commentMark)), line.size()));
}

void cleanSource(int position, PassObserver* observer) {
  if (observer == nullptr) {
    cleaning::NoObserver none;
    cleaning::cleanSourceWith(position, &none);
  } else {
    cleaning::cleanSourceWith(position, observer);
  }
}

void cleanSources() {
  textio::printString("Preprocessing all .TXT files...");
  const int16_t count = tables().fileCount;
  // Positions in the file table count from 1, so `count` itself is the last.
  for (int i = 1; i <= count; ++i) cleanSource(i);
  textio::printString("ok.");
  textio::printLineEnd();
}

}  // namespace builder
