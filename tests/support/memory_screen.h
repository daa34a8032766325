// An in-memory host::Screen for tests: a grid of cells, a cursor, scrolling
// at the bottom, and the rows readable as strings of the bytes put there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal.h"

namespace testing_support {

class MemoryScreen final : public host::Screen {
 public:
  // rows 0: no row limit (as the headless screen); rows are added as the
  // cursor moves down.
  MemoryScreen(int rows, int columns);

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  void clear() override;
  // A put past the last column is a fault of the caller: reported as a test
  // failure, and nothing is stored.
  void put(uint8_t byte) override;
  void lineEnd() override;
  void leave() override { ++leaveCount_; }

  // The bytes of row `row` (from 1) up to its last cell that was put;
  // cells never put read as spaces.
  std::string row(int row) const;
  // Every row as row() reads it, top to bottom.
  std::vector<std::string> allRows() const;
  int cursorRow() const { return cursorRow_ + 1; }
  int cursorColumn() const { return cursorColumn_ + 1; }
  int scrolledRows() const { return scrolledRows_; }
  int clearCount() const { return clearCount_; }
  int leaveCount() const { return leaveCount_; }

 private:
  static constexpr int blank = -1;
  std::vector<int>& line(int index);
  int rows_;
  int columns_;
  std::vector<std::vector<int>> cells_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int scrolledRows_ = 0;
  int clearCount_ = 0;
  int leaveCount_ = 0;
};

}  // namespace testing_support
