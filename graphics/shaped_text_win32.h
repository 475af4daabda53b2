// Text as Uniscribe shapes and places it, font fallback included: measured and drawn by the same
// analysis, so that a run stands where it was measured (GDI's text extents can be wider than what
// DrawText draws, and text with Arabic reaches no linked font through DrawText, only through
// Uniscribe's fallback: emoji a font lacks come out as boxes there). UI thread only.
#pragma once

#include <windows.h>
#include <usp10.h>

#include <string_view>

#include "graphics/color.h"

namespace vcl {

class ShapedText {
 public:
  // The text in the DC's selected font; rtl reads it right to left; clipWidth > 0 cuts it there.
  ShapedText(HDC dc, std::u16string_view text, bool rtl, int clipWidth = 0);
  ~ShapedText();
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;

  bool ok() const { return ssa_ != nullptr; }
  // -1 when the text could not be shaped.
  int width() const;
  // The x of the leading edge of the character at index (a UTF-16 index) from the text's left
  // edge; -1 when the text could not be shaped or the index is outside it.
  int leadingX(int index) const;
  // Draws it with its top-left at x, y in the DC's text colour, without a background.
  bool draw(int x, int y) const;

 private:
  SCRIPT_STRING_ANALYSIS ssa_ = nullptr;
};

// One line of text in the rectangle through Uniscribe (left aligned, vertically centred when asked,
// cut at the right edge); false when it could not be shaped (nothing is drawn then).
bool drawShapedLine(HDC dc, std::u16string_view text, const RECT& rect, bool rtl, bool centreVertically, HFONT font,
                    Color color);

}  // namespace vcl
