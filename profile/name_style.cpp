/*
 * Maps style numbers to pack picture names and works out list scrolling.
 */
#include "profile/name_style.h"

#include <algorithm>

namespace app {

std::string nameBackgroundPicture(int style) {
  if (style < 1 || style > kNameStyleCount) return {};
  return "MOBILE_R" + std::to_string(style);
}

int clampNameStyle(int style) { return std::clamp(style, 0, kNameStyleCount); }

// Row 10 spans 480 to 528, so a 300-high view at scroll 0 moves to 228.
int NameStylePicker::scrollToShow(int scroll, int viewHeight) const {
  const int top = current_ * kNameStyleRowHeight, bottom = top + kNameStyleRowHeight;
  if (top < scroll) return top;
  if (bottom > scroll + viewHeight) return std::max(0, bottom - viewHeight);
  return scroll;
}

}  // namespace app
