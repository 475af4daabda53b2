/*
 * Paints rectangles, gradients and text with GDI, and measures text with or without shaping. The
 * painting functions put back the device context settings they change, so the caller's own
 * survive. The measuring functions work on a temporary memory context instead, and shapedTextWidth
 * turns to measureText whenever it gets no width of its own.
 */
#include <windows.h>
#include <usp10.h>

#include <string>

#include "graphics/font.h"

namespace vcl {

void fillRect(HDC dc, int left, int top, int right, int bottom, Color color) {
  if (left >= right || top >= bottom) return;
  RECT r{left, top, right, bottom};
  COLORREF old = SetBkColor(dc, color);
  // With ETO_OPAQUE and no text, the call just fills r with the background colour, so no brush has
  // to be created.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void frameRect(HDC dc, int left, int top, int right, int bottom, Color color) {
  fillRect(dc, left, top, right, top + 1, color);
  // right and bottom are exclusive: for a bottom of 10 this edge is row 9.
  fillRect(dc, left, bottom - 1, right, bottom, color);
  fillRect(dc, left, top, left + 1, bottom, color);
  fillRect(dc, right - 1, top, right, bottom, color);
}

void gradientFill(HDC dc, int left, int top, int right, int bottom, Color from, Color to, bool vertical) {
  if (left >= right || top >= bottom) return;
  TRIVERTEX v[2] = {};
  v[0].x = left;
  v[0].y = top;
  // TRIVERTEX channels are 16 bits wide with the colour in the high byte, so 255 becomes 65280
  // (0xFF00).
  v[0].Red = COLOR16(GetRValue(from) * 256);
  v[0].Green = COLOR16(GetGValue(from) * 256);
  v[0].Blue = COLOR16(GetBValue(from) * 256);
  v[1].x = right;
  v[1].y = bottom;
  v[1].Red = COLOR16(GetRValue(to) * 256);
  v[1].Green = COLOR16(GetGValue(to) * 256);
  v[1].Blue = COLOR16(GetBValue(to) * 256);
  GRADIENT_RECT g{0, 1};
  GdiGradientFill(dc, v, 2, &g, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void drawText(HDC dc, std::u16string_view text, const RECT& rect, unsigned format, HFONT font, Color color) {
  if (text.empty()) return;
  std::wstring w(text.begin(), text.end());
  HGDIOBJ old = SelectObject(dc, font);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, color);
  // DrawTextW takes a writable rectangle and changes it under flags such as DT_CALCRECT, so it
  // gets a copy.
  RECT r = rect;
  DrawTextW(dc, w.c_str(), int(w.size()), &r, format);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
}

int shapedTextWidth(std::u16string_view text, HFONT font, bool rtl) {
  if (text.empty()) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return measureText(text, font).width;
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring w(text.begin(), text.end());
  SCRIPT_STRING_ANALYSIS analysis = nullptr;
  // Room for more glyphs than characters, as shaping can add some: 10 characters give 31.
  const int glyphs = int(w.size()) * 3 / 2 + 16;
  // Stays -1 when the analysis fails or has no size, which selects the fallback at the end.
  int width = -1;
  if (SUCCEEDED(ScriptStringAnalyse(dc, w.c_str(), int(w.size()), glyphs, -1,
                                    SSA_GLYPHS | SSA_FALLBACK | (rtl ? SSA_RTL : 0), 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, &analysis))) {
    if (const SIZE* size = ScriptString_pSize(analysis)) width = size->cx;
    // The size points into the analysis, so it is read before this frees it.
    ScriptStringFree(&analysis);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return width >= 0 ? width : measureText(text, font).width;
}

TextSize measureText(std::u16string_view text, HFONT font) {
  TextSize result;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return result;
  HGDIOBJ old = SelectObject(dc, font);
  if (text.empty()) {
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) result.height = tm.tmHeight;
  } else {
    std::wstring w(text.begin(), text.end());
    SIZE size{};
    if (GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &size)) result = {int(size.cx), int(size.cy)};
  }
  // The font is deselected before the context goes; it belongs to the caller and is not deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  return result;
}

}  // namespace vcl
