// The layout of the picture sheet (--sheet): eight cells of 120 x 80 pixels a row, each with the
// picture's name and size above the picture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

inline constexpr int kSheetWidth = 960;
inline constexpr int kSheetCellWidth = 120;
inline constexpr int kSheetCellHeight = 80;
inline constexpr int kSheetColumns = 8;

// The sheet's height for that many pictures (a row of eight per started eight).
int sheetHeight(size_t pictures);

struct SheetCell {
  int x = 0, y = 0;  // the label at (x, y + 2), the picture at (x, y + 20)
};
SheetCell sheetCell(size_t index);

// "NAME 32x32" for a picture of the pack, "NAME (none)" for one it lacks.
std::string sheetLabel(std::string_view name, bool found, int width, int height);

}  // namespace app
