// Painting of the tab strip.
#include <windows.h>

#include <algorithm>

#include "graphics/color.h"
#include "toolkit/control_text.h"
#include "toolkit/image_list.h"
#include "toolkit/tab_set.h"

namespace vcl {
namespace {

// Puts the previous pen back, so that the caller can delete its own pen once it is no longer
// selected into the DC.
void line(HDC dc, int x1, int y1, int x2, int y2, HPEN pen) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
}

}  // namespace

// Draws the tabs in the spans that layoutTabs() stored, so the layout has to be current. Tabs
// stand on the strip's bottom edge: with TabHeight 24 in a height of 30, they start 6 pixels down.
void TabSet::paint(HDC dc, int x, int y) {
  const int W = width(), H = height();
  gradientFill(dc, x, y, x + W, y + H, BackgroundStartColor, BackgroundStopColor, true);
  if (tabs.empty()) return;
  const int h = std::min(TabHeight, H);
  const int g = y + H - h, m = g + h / 2;
  const vcl::Font plainFont = effectiveFont();
  for (size_t i = 0; i < tabs.size(); ++i) {
    const Tab& t = tabs[i];
    const int L = x + t.left, Rt = L + t.width;
    const bool selected = int(i) == TabIndex;
    vcl::Color start = TabStartColor, stop = TabStopColor;
    vcl::Font font = plainFont;
    // Modified colours win over the selected ones. While modifiedHidden is set, the tab falls back
    // to its ordinary look, so toggling the flag and repainting makes it blink.
    if (t.modified && !modifiedHidden) {
      start = ModifiedTabStartColor;
      stop = ModifiedTabStopColor;
      font = ModifiedFont;
    } else if (selected) {
      start = SelectedTabStartColor;
      stop = SelectedTabStopColor;
      font = SelectedFont;
    }
    if (int(i) == hoveredTab && !selected) {
      start = blendColor(start, 0xFFFFFF, 30);
      stop = blendColor(stop, 0xFFFFFF, 30);
    }
    gradientFill(dc, L, g, Rt, y + H, start, stop, true);
    const vcl::Color B = TabBorderColor;
    if (selected) {
      // The selected tab gets top, left and right lines but none below, so it looks joined to the
      // page under it.
      fillRect(dc, L, g, Rt, g + 1, B);
      fillRect(dc, L, g, L + 1, y + H, B);
      fillRect(dc, Rt - 1, g, Rt, y + H, B);
    } else {
      fillRect(dc, Rt - 1, g + 3, Rt, y + H - 3, blendColor(B, start, 60));
      fillRect(dc, L, y + H - 1, Rt, y + H, B);
    }
    const TextSize ts = controlTextSize(font, t.caption);
    const int iw = images && t.imageIndex >= 0 ? images->Width : 0;
    const bool close = CloseTab && t.closable;
    int content = L + tabContentOffset(t.width, ts.width, iw, close);
    if (iw != 0) {
      images->draw(dc, t.imageIndex, content, m - images->Height / 2, 255);
      content += iw + 4;
    }
    // The caption ends before the close box or the right border, whichever applies, and is
    // shortened with an ellipsis if it does not fit.
    RECT r{content, g, std::min(close ? Rt - 16 : Rt - 2, content + ts.width + 2), y + H};
    drawText(dc, t.caption, r, DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER, font.handle(), font.color);
    if (close) {
      HPEN pen = CreatePen(PS_SOLID, 1, 0x787878);
      line(dc, Rt - 14, m - 4, Rt - 6, m + 4, pen);
      // LineTo leaves out the end point, so this stroke is shifted one pixel left to cover the
      // same 8 by 8 square as the first.
      line(dc, Rt - 7, m - 4, Rt - 15, m + 4, pen);
      DeleteObject(pen);
    }
  }
}

}  // namespace vcl
