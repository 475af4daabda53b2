/*
 * Holds the arithmetic behind the chat's font choices as plain functions without state: colour
 * readability, size steps and panel placement.
 */
#include "room/font_tools.h"

#include <algorithm>
#include <cmath>

namespace app {

// Computes relative luminance, with red in the lowest byte. White gives 1.0 and pure yellow about
// 0.93, so both are refused.
bool isReadableTextColor(uint32_t colorRef) {
  auto linear = [](uint32_t channel) {
    const double c = double(channel & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double luminance = 0.2126 * linear(colorRef) + 0.7152 * linear(colorRef >> 8) + 0.0722 * linear(colorRef >> 16);
  return luminance <= 0.85;
}

int steppedFontSize(int size, int step) {
  // Step 0 is the reset to 10. Otherwise the result stays within 8 to 30.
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
  // The outer max wins, so a panel wider than the client area starts at 0.
  b.left = std::max(0, std::min(b.left, clientWidth - b.width));
  b.top = std::max(0, std::min(b.top, clientHeight - b.height));
  return b;
}

}  // namespace app
