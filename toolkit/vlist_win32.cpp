/*
 * Draws a list and its scroll bar with GDI. VList::paint fills the background, draws the rows
 * visibleRange reports, clipped to the usable width, and adds the bar last.
 */
#include <windows.h>

#include "graphics/font.h"
#include "toolkit/scroll_ctl.h"

namespace vcl {

void ScrollCtl::paintScrollBar(HDC dc, int x, int y) {
  if (!scrollable()) return;
  fillRect(dc, x + width() - scrollBarWidth, y, x + width(), y + height(), rgb(244, 244, 244));
  int top = thumbTop(), len = thumbLength();
  vcl::Color thumb = thumbDragging ? rgb(120, 120, 120) : scrollBarHovered ? rgb(166, 166, 166) : rgb(198, 198, 198);
  fillRect(dc, x + width() - scrollBarWidth + 2, y + top + 1, x + width() - 2, y + top + len - 1, thumb);
}

void VList::paint(HDC dc, int x, int y) {
  fillRect(dc, x, y, x + width(), y + height(), backgroundColor);
  // An empty range, so the row loop is skipped unless visibleRange sets one.
  int first = 0, last = -1;
  visibleRange(first, last);
  int saved = SaveDC(dc);
  IntersectClipRect(dc, x, y, x + usableWidth(), y + height());
  for (int i = first; i <= last; ++i) {
    Rect rr = rowRect(i, x, y);
    RECT row{rr.left, rr.top, rr.right, rr.bottom};
    bool selected = i == selectedIndex;
    bool hot = hoverHighlight && i == hoveredIndex && hovered;
    if (selected) {
      fillRect(dc, row.left, row.top, row.right, row.bottom, selectedFill);
    } else if (hot) {
      fillRect(dc, row.left, row.top, row.right, row.bottom, hoverFill);
    }
    // Runs after the row's fill and before the separator, so the handler draws over the first and
    // under the second.
    if (onDrawItem) onDrawItem(this, dc, row, i, selected, i == hoveredIndex && hovered);
    if (separators) fillRect(dc, row.left, row.bottom - 1, row.right, row.bottom, separatorColor);
  }
  if (itemCount == 0 && onPaintEmpty) {
    RECT area{x, y, x + usableWidth(), y + height()};
    onPaintEmpty(dc, area);
  }
  // Also drops the clip, which would otherwise limit the scroll bar to usableWidth.
  RestoreDC(dc, saved);
  paintScrollBar(dc, x, y);
}

}  // namespace vcl
