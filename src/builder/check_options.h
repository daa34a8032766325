// What the library checker is asked for: which warnings, in which form,
// with or without the source lines and colours of a terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/tty_screen.h"

namespace builder {

inline constexpr int checkSound = 0;
inline constexpr int checkFound = 1;  // an error, or with `strict` any warning

enum class CheckFormat { gcc, json, sarif };

struct CheckOptions {
  bool strict = false;  // a warning shown fails the check too
  CheckFormat format = CheckFormat::gcc;
  // -WNAME (true) and -Wno-NAME (false) in the order given: the last one
  // for a name wins.
  std::vector<std::pair<std::string, bool>> warningChoices;
  bool colour = false;  // severity, name and caret in colour
  // Standard error is a terminal: each finding in the line form shows its
  // source line, cut to `columns`, with the glyphs of `glyphs`.
  bool sourceLines = false;
  int columns = 80;
  host::GlyphSet glyphs = host::GlyphSet::utf8;
};

}  // namespace builder
