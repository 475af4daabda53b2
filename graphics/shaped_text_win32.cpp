/*
 * One Uniscribe analysis, made in the constructor with the DC's selected font, serves measuring,
 * positioning and drawing. Empty text or a failed analysis leaves the handle null, which later
 * calls report as -1 or false. drawShapedLine builds such an analysis for a single line and puts
 * the DC's state back afterwards.
 */
#include "graphics/shaped_text_win32.h"

namespace vcl {

ShapedText::ShapedText(HDC dc, std::u16string_view text, bool rtl, int clipWidth) {
  const int n = static_cast<int>(text.size());
  if (n == 0) return;
  const DWORD flags = SSA_GLYPHS | SSA_FALLBACK | (rtl ? SSA_RTL : 0) | (clipWidth > 0 ? SSA_CLIP : 0);
  // The paragraph level as well as the flag: Wine's Uniscribe takes the base direction from the
  // state only.
  SCRIPT_STATE state{};
  state.uBidiLevel = rtl ? 1 : 0;
  if (FAILED(ScriptStringAnalyse(dc, reinterpret_cast<const wchar_t*>(text.data()), n, n * 3 / 2 + 16, -1, flags,
                                 clipWidth > 0 ? clipWidth : 0, nullptr, &state, nullptr, nullptr, nullptr, &ssa_)))
    ssa_ = nullptr;
}

ShapedText::~ShapedText() {
  if (ssa_) ScriptStringFree(&ssa_);
}

int ShapedText::width() const {
  const SIZE* size = ssa_ ? ScriptString_pSize(ssa_) : nullptr;
  return size ? size->cx : -1;
}

// In a right-to-left run the leading edge is the character's right side.
int ShapedText::leadingX(int index) const {
  int x = -1;
  if (!ssa_ || index < 0 || FAILED(ScriptStringCPtoX(ssa_, index, FALSE, &x))) return -1;
  return x;
}

bool ShapedText::draw(int x, int y) const {
  return ssa_ && SUCCEEDED(ScriptStringOut(ssa_, x, y, 0, nullptr, 0, 0, FALSE));
}

bool drawShapedLine(HDC dc, std::u16string_view text, const RECT& rect, bool rtl, bool centreVertically, HFONT font,
                    Color color) {
  // A zero width must stop here: passed on as clipWidth, 0 would turn clipping off.
  if (text.empty() || rect.right <= rect.left) return false;
  HGDIOBJ old = SelectObject(dc, font);
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(dc, color);
  bool drawn = false;
  {
    // Shaped only after the font is selected, and freed before the old one returns.
    const ShapedText shaped(dc, text, rtl, rect.right - rect.left);
    int y = rect.top;
    // A 20-pixel rectangle and 16-pixel font start 2 below the top; a 26-pixel font starts 3
    // above, cut by the clip.
    if (centreVertically) {
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      y = rect.top + (rect.bottom - rect.top - tm.tmHeight) / 2;
    }
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    drawn = shaped.draw(rect.left, y);
    RestoreDC(dc, saved);
  }
  SetTextColor(dc, oldColor);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
  return drawn;
}

}  // namespace vcl
