// A console that shows nothing: a headless screen that keeps only its last
// rows, so that a build run in the background can still tell how it ended,
// and no keyboard.
#pragma once

#include <string>

#include "host/terminal.h"

namespace host {

class QuietConsole final : public Console, private Screen {
 public:
  ConsoleDevices open() override { return {this, nullptr}; }
  // The last row that holds anything, finished or not.
  const std::string& lastRow() const { return row_.empty() ? finishedRow_ : row_; }

 private:
  int rows() const override { return 0; }
  int columns() const override { return 80; }
  void clear() override { row_.clear(); }
  void put(uint8_t byte) override {
    if (row_.size() < 80) row_ += static_cast<char>(byte);
  }
  void lineEnd() override {
    if (!row_.empty()) finishedRow_ = row_;
    row_.clear();
  }
  void leave() override {}

  std::string row_;
  std::string finishedRow_;
};

}  // namespace host
