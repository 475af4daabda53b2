/*
 * Maps a horizontal pixel position to a value between Min and Max and back. A left press or a drag
 * runs positionAt, then setPosition, which clamps again, and repaints and notifies only when the
 * value changes.
 */
#include "toolkit/track_bar.h"

#include <algorithm>

#include "resources/form_stream.h"

namespace vcl {

void TrackBar::load(const FormNode& node) {
  Ctl::load(node);
  Min = propInt(node, "Min", 0);
  Max = propInt(node, "Max", 10);
  Position = propInt(node, "Position", 0);
  ParentColor = true;
}

void TrackBar::setPosition(int value, bool notify) {
  value = Min <= Max ? std::clamp(value, Min, Max) : Min;
  if (value == Position) return;
  Position = value;
  invalidate();
  if (notify && onChange) onChange(this);
}

int TrackBar::positionAt(int x) const {
  if (width() < 13 || Min >= Max) return Min;
  const double span = double(Max) - double(Min);
  // Leaves 6 pixels at either end out of the scale and adds 0.5 to round: at width 112 with 0..10,
  // x = 56 gives 5.5, cut to 5.
  const double v = span * (double(x) - 6.0) / double(width() - 12) + 0.5;
  const double clamped = std::clamp(v, -span - 1.0, span + 1.0);  // keeps the cast in range
  return std::clamp(Min + int(clamped), Min, Max);
}

int TrackBar::thumbOffset() const {
  if (Min >= Max) return 0;
  return int((int64_t(Position) - Min) * (int64_t(width()) - 12) / (int64_t(Max) - Min));
}

void TrackBar::mouseDown(int x, int y, MouseButton button) {
  if (button != MouseButton::Left) return;
  dragging = true;
  setPosition(positionAt(x), true);
}

void TrackBar::mouseMove(int x, int y) {
  if (dragging) setPosition(positionAt(x), true);
}

}  // namespace vcl
