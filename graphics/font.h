// Fonts of controls and text styles, and the GDI drawing primitives every control paints with.
// The font value and its cache key are portable; handles and drawing are the Win32 face.
#pragma once

#include <string>
#include <string_view>

#include "graphics/win_handles.h"

namespace vcl {

struct Font {
  std::u16string name = u"Tahoma";
  int height = -11;  // logical units; negative is the character height
  Color color = 0;   // used by painting code, not part of the handle
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;  // part of the cache key only

  Font() = default;
  void copy(const Font& other) { *this = other; }
  // "%s|%d|%d%d%d%d|%d" of name, height, bold, italic, underline, strike-out and charset.
  std::string cacheKey() const;
  // The face name as the font is created with it (at most 31 characters).
  std::u16string faceName() const { return name.substr(0, 31); }
  // A cached handle (created on first use, never deleted).
  HFONT handle() const;
};

struct TextSize {
  int width = 0, height = 0;
};

// Solid fill; nothing for an empty rectangle.
void fillRect(HDC dc, int left, int top, int right, int bottom, Color color);
// One-pixel outline.
void frameRect(HDC dc, int left, int top, int right, int bottom, Color color);
// Two-colour gradient, horizontal or vertical.
void gradientFill(HDC dc, int left, int top, int right, int bottom, Color from, Color to, bool vertical);
// Text in a rectangle with DrawText flags; nothing for an empty text.
void drawText(HDC dc, std::u16string_view text, const RECT& rect, unsigned format, HFONT font, Color color);
// Extent of the text; an empty text has width 0 and the font's full height.
TextSize measureText(std::u16string_view text, HFONT font);
// The width of one line of the text as it is painted: shaped (joined Arabic letters are narrower
// than the separate glyphs measureText adds up), as a right-to-left line when rtl is set. Falls back
// to measureText's width when the text cannot be shaped.
int shapedTextWidth(std::u16string_view text, HFONT font, bool rtl);

}  // namespace vcl
