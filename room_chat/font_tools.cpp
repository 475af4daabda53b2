/*
 * Pure arithmetic on sizes and rectangles: nothing here touches a window or keeps state, so the
 * results still have to be applied.
 */
#include "room_chat/font_tools.h"

#include <algorithm>

namespace app {

int steppedFontSize(int size, int step) {
  if (step == 0) return 10;
  const int next = size + step;
  if (next > 30) return 30;
  if (next < 9) return 8;
  return next;
}

PanelBounds fontPanelBounds(const PanelBounds& panel, const std::vector<PanelBounds>& children, int clientWidth,
                            int clientHeight) {
  PanelBounds b = panel;
  for (const PanelBounds& c : children) {
    b.width = std::max(b.width, c.left + c.width + 2);
    b.height = std::max(b.height, c.top + c.height + 2);
  }
  // The max comes last, so a panel larger than the client area starts at 0 and overflows right or
  // down.
  b.left = std::max(0, std::min(b.left, clientWidth - b.width));
  b.top = std::max(0, std::min(b.top, clientHeight - b.height));
  return b;
}

}  // namespace app
