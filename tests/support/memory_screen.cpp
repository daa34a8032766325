/*
 * Models a terminal as rows of cells with a cursor counted from 0 inside and from 1 in the public
 * methods. put fills a cell and lineEnd moves down or scrolls.
 */
#include "support/memory_screen.h"

#include <gtest/gtest.h>

namespace testing_support {

MemoryScreen::MemoryScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  cells_.assign(static_cast<size_t>(rows > 0 ? rows : 1),
                std::vector<int>(static_cast<size_t>(columns), blank));
}

std::vector<int>& MemoryScreen::line(int index) {
  // Grows the grid on demand, which lets a screen without a row limit start with one row.
  while (static_cast<int>(cells_.size()) <= index) {
    cells_.emplace_back(static_cast<size_t>(columns_), blank);
  }
  return cells_[static_cast<size_t>(index)];
}

void MemoryScreen::clear() {
  cells_.assign(static_cast<size_t>(rows_ > 0 ? rows_ : 1),
                std::vector<int>(static_cast<size_t>(columns_), blank));
  cursorRow_ = 0;
  cursorColumn_ = 0;
  ++clearCount_;
}

void MemoryScreen::put(uint8_t byte) {
  // After the last column is filled the cursor rests one past it, so lineEnd must come before the
  // next put.
  if (cursorColumn_ >= columns_) {
    ADD_FAILURE() << "put past the last column of row " << cursorRow();
    return;
  }
  line(cursorRow_)[static_cast<size_t>(cursorColumn_)] = byte;
  ++cursorColumn_;
}

void MemoryScreen::lineEnd() {
  cursorColumn_ = 0;
  if (rows_ == 0 || cursorRow_ + 1 < rows_) {
    ++cursorRow_;
    line(cursorRow_);
    return;
  }
  // On the bottom row the top one is dropped and a blank one added, so cursorRow_ stays put.
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<size_t>(columns_), blank);
  ++scrolledRows_;
}

std::string MemoryScreen::row(int row) const {
  if (row < 1 || row > static_cast<int>(cells_.size())) return {};
  const std::vector<int>& cells = cells_[static_cast<size_t>(row - 1)];
  size_t end = cells.size();
  while (end > 0 && cells[end - 1] == blank) --end;
  std::string text;
  // A space that was put differs from a blank cell, so trailing put spaces are kept.
  for (size_t i = 0; i < end; ++i) text += cells[i] == blank ? ' ' : static_cast<char>(cells[i]);
  return text;
}

std::vector<std::string> MemoryScreen::allRows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= static_cast<int>(cells_.size()); ++r) rows.push_back(row(r));
  return rows;
}

}  // namespace testing_support
