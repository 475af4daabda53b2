// Windowless controls with vertical scrolling and a thin scroll bar of their own at the right edge,
// and the virtual list built on them: a row count, optional row heights and a handler that draws
// each visible row. The arithmetic is portable; painting is in the Win32 files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/ctl.h"

namespace vcl {

class ScrollCtl : public Ctl {
 public:
  int scrollOffset = 0;
  int contentHeight = 0;
  int scrollBarWidth = 11;
  bool thumbDragging = false;
  bool scrollBarHovered = false;
  int dragGrabOffset = 0;
  bool stickToBottom = false;

  int maxOffset() const { return contentHeight > height() ? contentHeight - height() : 0; }
  bool scrollable() const { return contentHeight > height(); }
  int usableWidth() const { return scrollable() ? width() - scrollBarWidth : width(); }
  // Thumb length and top (only meaningful when scrollable).
  int thumbLength() const;
  int thumbTop() const;

  void setContentHeight(int height);
  void scrollTo(int offset);
  void ensureVisible(int top, int bottom);
  void paintScrollBar(HDC dc, int x, int y);

  void mouseDown(int x, int y, MouseButton button) override;
  void mouseUp(int x, int y, MouseButton button) override;
  void mouseMove(int x, int y) override;
  void mouseWheel(int delta) override;
  bool wantsKeyFocus() override { return true; }
  void hoverChanged() override;
  void resize(int width, int height) override;

  virtual void contentMouseDown(int x, int y, MouseButton button) {}
  virtual void contentMouseMove(int x, int y) {}
  virtual void contentMouseUp(int x, int y, MouseButton button) {}
};

// Virtual keys the list handles (the Windows values).
enum ListKey {
  kKeyEnter = 0x0D,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyUp = 0x26,
  kKeyDown = 0x28
};

class VList : public ScrollCtl {
 public:
  int rowHeight = 28;
  int itemCount = 0;
  int selectedIndex = -1;
  int hoveredIndex = -1;
  vcl::Color backgroundColor = rgb(255, 255, 255);
  vcl::Color selectedFill = rgb(204, 228, 247);
  vcl::Color hoverFill = rgb(235, 244, 252);
  vcl::Color separatorColor = rgb(240, 240, 240);
  bool separators = true;
  bool hoverHighlight = true;

  std::function<void(VList*, HDC, const RECT& row, int index, bool selected, bool hovered)> onDrawItem;
  std::function<void(VList*, int index)> onSelect;
  std::function<void(VList*, int index)> onOpen;
  std::function<void(VList*, int selectedIndex)> onContext;
  std::function<void(HDC, const RECT& area)> onPaintEmpty;
  std::function<int(int index)> onRowHeight;

  std::vector<int64_t> rowOffsets;  // count + 1 tops in content coordinates

  VList();

  void setCount(int count, bool keepScrollOffset);
  int indexAt(int y) const;
  Rect rowRect(int index, int x, int y) const;
  void setSelected(int index, bool notify);
  // First and last row inside the visible height (last < first when there are none).
  void visibleRange(int& first, int& last) const;

  void paint(HDC dc, int x, int y) override;
  bool keyDown(int virtualKey) override;
  void hoverChanged() override;
  void contentMouseDown(int x, int y, MouseButton button) override;
  void contentMouseMove(int x, int y) override;

 private:
  bool rowsVariable() const { return onRowHeight && rowOffsets.size() == size_t(itemCount) + 1; }
  int64_t rowTop(int index) const;
  int64_t rowBottom(int index) const;
};

VList* addVList(Ctl* parent, int left, int top, int width, int height);

// Where the mouse is over a control, in its own coordinates, when the platform can tell (false
// elsewhere); the list uses it to recompute the hovered row after its rows change.
bool cursorPosInControl(const Ctl* control, int& x, int& y);

}  // namespace vcl
