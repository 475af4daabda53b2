/*
 * Computes the sheet's grid positions, height and label text without drawing anything.
 */
#include "program/picture_sheet.h"

namespace app {

int sheetHeight(size_t pictures) { return int((pictures + kSheetColumns - 1) / kSheetColumns) * kSheetCellHeight; }

// Index 9 is column 1, row 1: x = 120 + 4 = 124, y = 80.
SheetCell sheetCell(size_t index) {
  return {int(index % kSheetColumns) * kSheetCellWidth + 4, int(index / kSheetColumns) * kSheetCellHeight};
}

std::string sheetLabel(std::string_view name, bool found, int width, int height) {
  if (!found) return std::string(name) + " (none)";
  return std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace app
