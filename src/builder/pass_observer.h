// What the passes tell an observer at the points where a library can hold a
// mistake that a build takes without a word. A build has no observer; the
// library checker has one and turns these points into warnings.
//
// Offsets are those of textio::readStart: where the field or line began in
// the file being read (the source while cleaning, the cleaned copy after).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_string.h"

namespace builder {

enum class ListKind { params, needs };

class PassObserver {
 public:
  virtual ~PassObserver() = default;
  // Cleaning: a source line as read, its comment beginning `beforeComment`
  // bytes into it (its length when it has none), and the text of it the
  // copy keeps (empty when the line cleans to nothing).
  virtual void sourceLine(uint64_t /*start*/, std::string_view /*line*/, size_t /*beforeComment*/,
                          std::string_view /*kept*/) {}
  // Discovery: the keyword COMMAND, before the name after it is read.
  virtual void nameKeyword(uint64_t /*start*/) {}
  // Discovery: a quoted field that holds a line end, `length` bytes between
  // its quotes; `start` is its opening quote.
  virtual void fieldAcrossLines(uint64_t /*start*/, size_t /*length*/) {}
  // The parser: a field at the top level; `pending` once a COMMAND of the
  // file has started a command.
  virtual void topLevelField(uint64_t /*start*/, std::string_view /*field*/, bool /*pending*/) {}
  virtual void commandName(uint64_t /*start*/, std::string_view /*name*/) {}
  virtual void commandRemark(uint64_t /*start*/, std::string_view /*remark*/) {}
  // An entry of a list before it is stored: its type code or command number.
  virtual void listEntry(ListKind /*list*/, uint64_t /*start*/, std::string_view /*entry*/,
                         int16_t /*value*/) {}
  // The NULL that ends a list.
  virtual void listEnd(uint64_t /*start*/) {}
  // Lines of an assembly block as the parser took them into its text,
  // each with its CR LF, the first at `start`: the copy's own bytes. When
  // a failure ends the reading, the lines taken before it.
  virtual void assemblyText(uint64_t /*start*/, std::string_view /*lines*/) {}
  // The END_ASM that ends a block.
  virtual void assemblyEnd(uint64_t /*start*/) {}
};

}  // namespace builder
