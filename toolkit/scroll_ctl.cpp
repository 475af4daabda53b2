/*
 * Scrolls content taller than its control and builds a virtual list of rows on that. The shared
 * state is scrollOffset, the content pixel shown at the top edge, held between 0 and maxOffset()
 * as the height, the content or the position changes. Mouse input is tried on the scroll bar first
 * and otherwise passed to the content handlers, which the list turns into row selection and
 * hovering. Row tops are computed in setCount(), so it has to run again when row heights change.
 */
#include "toolkit/scroll_ctl.h"

#include <algorithm>

namespace vcl {

// The thumb takes the same share of the track as the view takes of the content: height 200 and
// content 1000 give 40. Content 4000 would give 10, which is raised to 28; the final min keeps the
// thumb inside a control shorter than that.
int ScrollCtl::thumbLength() const {
  int content = contentHeight < 2 ? 1 : contentHeight;
  int len = int(int64_t(height()) * height() / content);
  len = std::max(len, 28);
  return std::min(len, height());
}

// Maps the offset onto the track left free by the thumb: height 200, content 1000 and offset 400
// give (200 - 40) * 400 / 800 = 80. The early return also avoids dividing by zero.
int ScrollCtl::thumbTop() const {
  int range = contentHeight - height();
  if (range <= 0) return 0;
  return int(int64_t(height() - thumbLength()) * scrollOffset / range);
}

void ScrollCtl::setContentHeight(int height) {
  // Taken before contentHeight changes, because "was at the bottom" (within 2 pixels) has to be
  // judged against the old content.
  int oldMax = maxOffset();
  contentHeight = std::max(height, 0);
  int newMax = maxOffset();
  if ((stickToBottom && scrollOffset >= oldMax - 2) || scrollOffset > newMax) scrollOffset = newMax;
  invalidate();
}

void ScrollCtl::scrollTo(int offset) {
  offset = std::clamp(offset, 0, maxOffset());
  if (offset == scrollOffset) return;
  scrollOffset = offset;
  invalidate();
}

void ScrollCtl::ensureVisible(int top, int bottom) {
  if (top >= scrollOffset && bottom <= scrollOffset + height()) return;
  if (top < scrollOffset) {
    scrollTo(top);
  } else {
    // Puts the lower end at the view's bottom edge: in a view 100 high at offset 0, the span 120
    // to 150 scrolls to 50.
    scrollTo(bottom - height());
  }
}

void ScrollCtl::mouseDown(int x, int y, MouseButton button) {
  if (!scrollable() || x < width() - scrollBarWidth || button != MouseButton::Left) {
    contentMouseDown(x, y, button);
    return;
  }
  int top = thumbTop(), len = thumbLength();
  if (y >= top && y < top + len) {
    thumbDragging = true;
    // Remembers where the thumb was gripped, so it does not jump to put its top under the pointer.
    dragGrabOffset = y - top;
  } else if (y < top) {
    // A click beside the thumb moves one view less 20 pixels, which leaves a strip of the old
    // content in sight.
    scrollTo(scrollOffset - height() + 20);
  } else {
    scrollTo(scrollOffset + height() - 20);
  }
  invalidate();
}

void ScrollCtl::mouseMove(int x, int y) {
  if (thumbDragging) {
    int track = height() - thumbLength();
    // The inverse of thumbTop(): with a track of 160 and a maximum of 800, a thumb top of 80 gives
    // 400. Pointer positions beyond the track are clamped by scrollTo().
    if (track >= 1) scrollTo(int(int64_t(y - dragGrabOffset) * maxOffset() / track));
    return;
  }
  bool overBar = scrollable() && x >= width() - scrollBarWidth;
  if (overBar != scrollBarHovered) {
    scrollBarHovered = overBar;
    invalidate();
  }
  if (!overBar) contentMouseMove(x, y);
}

void ScrollCtl::mouseUp(int x, int y, MouseButton button) {
  if (thumbDragging) {
    thumbDragging = false;
    invalidate();
    return;
  }
  contentMouseUp(x, y, button);
}

void ScrollCtl::mouseWheel(int delta) {
  // One wheel notch (120) moves 60 pixels; multiplying first lets a partial delta of 40 still move
  // 20.
  if (scrollable()) scrollTo(scrollOffset - delta * 60 / 120);
}

void ScrollCtl::hoverChanged() {
  if (!hovered) scrollBarHovered = false;
  invalidate();
}

void ScrollCtl::resize(int width, int height) {
  Ctl::resize(width, height);
  scrollOffset = std::clamp(scrollOffset, 0, maxOffset());
}

VList::VList() {
  onDblClick = [this](Ctl*) {
    if (selectedIndex >= 0 && onOpen) onOpen(this, selectedIndex);
  };
  onContextClick = [this](Ctl*) {
    if (onContext) onContext(this, selectedIndex);
  };
}

void VList::setCount(int count, bool keepScrollOffset) {
  itemCount = std::max(count, 0);
  if (selectedIndex >= itemCount) selectedIndex = -1;
  if (!keepScrollOffset) scrollOffset = 0;
  rowOffsets.assign(size_t(itemCount) + 1, 0);
  int64_t y = 0;
  for (int i = 0; i < itemCount; ++i) {
    rowOffsets[size_t(i)] = y;
    int h = onRowHeight ? onRowHeight(i) : rowHeight;
    // Counting at least 1 pixel per row keeps the tops strictly increasing, as the binary search
    // in indexAt() expects. Heights 20 and 30 give the offsets 0, 20, 50.
    y += std::max(h, 1);
  }
  rowOffsets[size_t(itemCount)] = y;
  setContentHeight(int(std::min<int64_t>(y, 0x7FFFFFFF)));
  // The rows may have changed under a resting pointer, so the hovered row is found anew, after the
  // offset and the usable width are settled.
  hoveredIndex = -1;
  int cx = 0, cy = 0;
  if (hovered && cursorPosInControl(this, cx, cy) && cx >= 0 && cx < usableWidth() && cy >= 0 && cy < height())
    hoveredIndex = indexAt(cy);
}

int64_t VList::rowTop(int index) const {
  return rowsVariable() ? rowOffsets[size_t(index)] : int64_t(index) * rowHeight;
}

int64_t VList::rowBottom(int index) const {
  return rowsVariable() ? rowOffsets[size_t(index) + 1] : int64_t(index) * rowHeight + rowHeight;
}

int VList::indexAt(int y) const {
  int64_t at = int64_t(y) + scrollOffset;
  if (rowsVariable()) {
    if (at < 0 || at >= rowOffsets.back()) return -1;
    // Finds the first top beyond the point and steps back one: with tops 0, 20, 50, point 20
    // belongs to row 1.
    auto it = std::upper_bound(rowOffsets.begin(), rowOffsets.end(), at);
    return int(it - rowOffsets.begin()) - 1;
  }
  if (at < 0 || rowHeight <= 0) return -1;
  int64_t i = at / rowHeight;
  return i < itemCount ? int(i) : -1;
}

Rect VList::rowRect(int index, int x, int y) const {
  int64_t top = y + rowTop(index) - scrollOffset;
  int64_t bottom = y + rowBottom(index) - scrollOffset;
  auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); };
  return {x, clampInt(top), x + usableWidth(), clampInt(bottom)};
}

// An index past the end selects the last row and a negative one clears the selection. The handler
// is called last, so it sees the new state; selecting the same row again does not notify.
void VList::setSelected(int index, bool notify) {
  index = std::min(index, itemCount - 1);
  if (index < 0) index = -1;
  if (index == selectedIndex) return;
  selectedIndex = index;
  if (index >= 0) ensureVisible(int(rowTop(index)), int(rowBottom(index)));
  invalidate();
  if (notify && onSelect) onSelect(this, index);
}

void VList::visibleRange(int& first, int& last) const {
  if (itemCount <= 0) {
    first = 0;
    last = -1;
    return;
  }
  if (onRowHeight) {
    first = std::max(indexAt(0), 0);
    last = indexAt(height());
    // No row at the bottom edge means that the content ends above it, so the range runs to the
    // last row.
    if (last < 0) last = itemCount - 1;
  } else {
    first = std::max(scrollOffset / std::max(rowHeight, 1), 0);
    last = std::min((scrollOffset + height()) / std::max(rowHeight, 1), itemCount - 1);
  }
}

bool VList::keyDown(int key) {
  // A page is one row less than fits: height 280 with rows of 28 gives 9. Targets past the end are
  // cut back by setSelected().
  int page = std::max(height() / std::max(rowHeight, 1) - 1, 1);
  int target;
  switch (key) {
    case kKeyEnter:
      if (selectedIndex >= 0 && onOpen) onOpen(this, selectedIndex);
      return true;
    case kKeyPageUp: target = selectedIndex < 0 ? 0 : selectedIndex - page; break;
    case kKeyPageDown: target = selectedIndex + page; break;
    case kKeyEnd: target = itemCount - 1; break;
    case kKeyHome: target = 0; break;
    case kKeyUp: target = selectedIndex < 0 ? 0 : selectedIndex - 1; break;
    case kKeyDown: target = selectedIndex + 1; break;
    default: return false;
  }
  setSelected(target, true);
  return true;
}

void VList::hoverChanged() {
  if (!hovered) {
    hoveredIndex = -1;
    scrollBarHovered = false;
  }
  invalidate();
}

void VList::contentMouseDown(int x, int y, MouseButton button) {
  if (button != MouseButton::Left && button != MouseButton::Right) return;
  int index = indexAt(y);
  if (index >= 0) {
    setSelected(index, true);
  } else if (button == MouseButton::Right) {
    selectedIndex = -1;
  }
}

void VList::contentMouseMove(int x, int y) {
  int index = indexAt(y);
  if (index != hoveredIndex) {
    hoveredIndex = index;
    invalidate();
  }
}

VList* addVList(Ctl* parent, int left, int top, int width, int height) {
  return addControl<VList>(parent, left, top, width, height);
}

}  // namespace vcl
