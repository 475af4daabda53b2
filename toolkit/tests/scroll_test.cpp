// Scroll arithmetic, the scroll bar's mouse handling, virtual-list rows, selection and keys.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/scroll_ctl.h"

namespace {

using vcl::VList;

std::unique_ptr<VList> list(int count, int height = 100, int width = 200) {
  auto l = std::make_unique<VList>();
  l->resize(width, height);
  l->setCount(count, false);
  return l;
}

TEST(Scroll, ThumbGeometry) {
  struct Case {
    int content, height, length, offset, top;
  } cases[] = {
      {1000, 100, 28, 0, 0},     // 10 raised to 28
      {1000, 100, 28, 900, 72},  // at the end the thumb touches the bottom
      {150, 100, 66, 25, 17},    // (100 - 66) x 25 / 50
      {101, 100, 99, 1, 1},
  };
  for (const auto& c : cases) {
    vcl::ScrollCtl s;
    s.resize(0, c.height);
    s.setContentHeight(c.content);
    s.scrollTo(c.offset);
    EXPECT_EQ(s.thumbLength(), c.length) << c.content;
    EXPECT_EQ(s.thumbTop(), c.top) << c.content;
  }
  // Content heights near the 32-bit limit do not overflow the products.
  vcl::ScrollCtl big;
  big.resize(0, 1000);
  big.setContentHeight(0x7FFFFFF0);
  big.scrollTo(0x7FFFFFF0);
  EXPECT_EQ(big.thumbTop(), 1000 - 28);
}

TEST(Scroll, OffsetsClampWheelAndStickToBottom) {
  vcl::ScrollCtl s;
  s.resize(0, 100);
  s.setContentHeight(1000);
  s.scrollTo(-5);
  EXPECT_EQ(s.scrollOffset, 0);
  s.scrollTo(5000);
  EXPECT_EQ(s.scrollOffset, 900);
  s.scrollTo(300);
  s.mouseWheel(120);
  EXPECT_EQ(s.scrollOffset, 240);
  s.mouseWheel(-240);
  EXPECT_EQ(s.scrollOffset, 360);
  // Content shrinking below the offset pulls it back.
  s.setContentHeight(300);
  EXPECT_EQ(s.scrollOffset, 200);
  s.setContentHeight(-7);
  EXPECT_EQ(s.contentHeight, 0);
  EXPECT_EQ(s.scrollOffset, 0);
  EXPECT_FALSE(s.scrollable());
  s.mouseWheel(-120);
  EXPECT_EQ(s.scrollOffset, 0);

  vcl::ScrollCtl stick;
  stick.resize(0, 100);
  stick.stickToBottom = true;
  stick.setContentHeight(500);
  stick.scrollTo(398);  // within 2 pixels of the end
  stick.setContentHeight(800);
  EXPECT_EQ(stick.scrollOffset, 700);
  stick.scrollTo(697);  // 3 pixels up: keeps its place
  stick.setContentHeight(900);
  EXPECT_EQ(stick.scrollOffset, 697);

  // ensureVisible scrolls the least needed.
  vcl::ScrollCtl e;
  e.resize(0, 100);
  e.setContentHeight(1000);
  e.scrollTo(200);
  e.ensureVisible(250, 300);
  EXPECT_EQ(e.scrollOffset, 200);
  e.ensureVisible(150, 180);
  EXPECT_EQ(e.scrollOffset, 150);
  e.ensureVisible(400, 420);
  EXPECT_EQ(e.scrollOffset, 320);
}

struct Recorder : vcl::ScrollCtl {
  std::vector<vcl::MouseButton> downs, ups;
  std::vector<int> moves;
  void contentMouseDown(int x, int y, vcl::MouseButton button) override { downs.push_back(button); }
  void contentMouseMove(int x, int y) override { moves.push_back(y); }
  void contentMouseUp(int x, int y, vcl::MouseButton button) override { ups.push_back(button); }
};

TEST(Scroll, BarPagesDragsAndPassesContentThrough) {
  Recorder r;
  r.resize(100, 100);
  r.setContentHeight(1000);
  // Left of the bar, or a right press on it, goes to the content.
  r.mouseDown(50, 10, vcl::MouseButton::Left);
  r.mouseDown(95, 10, vcl::MouseButton::Right);
  EXPECT_EQ(r.downs, (std::vector<vcl::MouseButton>{vcl::MouseButton::Left, vcl::MouseButton::Right}));
  // Below the thumb: one page of Height - 20.
  r.mouseDown(95, 90, vcl::MouseButton::Left);
  EXPECT_EQ(r.scrollOffset, 80);
  r.mouseDown(95, 0, vcl::MouseButton::Left);  // above the thumb (now at 7): back up
  EXPECT_EQ(r.scrollOffset, 0);
  // Dragging the thumb: grabbed 10 pixels below its top, moved to y = 46 -> (36) x 900 / 72.
  r.mouseDown(95, 10, vcl::MouseButton::Left);
  EXPECT_TRUE(r.thumbDragging);
  r.mouseMove(95, 46);
  EXPECT_EQ(r.scrollOffset, 450);
  r.mouseMove(95, 500);
  EXPECT_EQ(r.scrollOffset, 900);
  r.mouseUp(95, 500, vcl::MouseButton::Left);
  EXPECT_FALSE(r.thumbDragging);
  EXPECT_TRUE(r.ups.empty());  // the drag's release is the bar's
  r.mouseUp(10, 10, vcl::MouseButton::Left);
  EXPECT_EQ(r.ups, (std::vector<vcl::MouseButton>{vcl::MouseButton::Left}));
  // Moves over the bar light it and go no further.
  r.mouseMove(95, 30);
  EXPECT_TRUE(r.scrollBarHovered);
  r.mouseMove(20, 31);
  EXPECT_FALSE(r.scrollBarHovered);
  EXPECT_EQ(r.moves, (std::vector<int>{31}));
  // Resizing clamps the offset.
  r.resize(100, 950);
  EXPECT_EQ(r.scrollOffset, 50);
}

TEST(VirtualList, FixedRowsIndexRectAndRange) {
  auto l = list(100);  // 28-pixel rows, content 2800
  EXPECT_EQ(l->contentHeight, 2800);
  EXPECT_EQ(l->usableWidth(), 189);
  EXPECT_EQ(l->indexAt(0), 0);
  EXPECT_EQ(l->indexAt(27), 0);
  EXPECT_EQ(l->indexAt(28), 1);
  EXPECT_EQ(l->indexAt(-1), -1);
  l->scrollTo(2700);
  EXPECT_EQ(l->indexAt(99), 99);
  EXPECT_EQ(l->indexAt(100), -1);
  EXPECT_EQ(l->rowRect(99, 10, 20), (vcl::Rect{10, 20 + 2772 - 2700, 199, 20 + 2800 - 2700}));
  int first, last;
  l->visibleRange(first, last);
  EXPECT_EQ(first, 96);
  EXPECT_EQ(last, 99);
  auto few = list(2);
  EXPECT_EQ(few->usableWidth(), 200);  // not scrollable: no bar
  few->visibleRange(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
}

TEST(VirtualList, VariableRowsByBinarySearch) {
  VList l;
  l.resize(100, 50);
  l.onRowHeight = [](int i) { return i == 2 ? 0 : 10 * (i + 1); };  // 10, 20, 1 (0 raised), 40
  l.setCount(4, false);
  EXPECT_EQ(l.rowOffsets, (std::vector<int64_t>{0, 10, 30, 31, 71}));
  EXPECT_EQ(l.contentHeight, 71);
  struct Case {
    int y, index;
  } cases[] = {{0, 0}, {9, 0}, {10, 1}, {29, 1}, {30, 2}, {31, 3}, {70, 3}, {71, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(l.indexAt(c.y), c.index) << c.y;
  EXPECT_EQ(l.rowRect(2, 0, 0), (vcl::Rect{0, 30, 89, 31}));
  l.scrollTo(21);
  int first, last;
  l.visibleRange(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);  // the bottom edge is past the rows: to the last row
}

TEST(VirtualList, KeysMoveTheSelection) {
  auto l = list(20);  // page = 100 / 28 - 1 = 2
  std::vector<int> selected;
  std::vector<int> opened;
  l->onSelect = [&](VList*, int i) { selected.push_back(i); };
  l->onOpen = [&](VList*, int i) { opened.push_back(i); };
  struct Step {
    int key;
    int expected;
  } steps[] = {
      {vcl::kKeyDown, 0},                                               // no selection: -1 + 1
      {vcl::kKeyUp, -1},                                                // above the first row clears it
      {vcl::kKeyUp, 0},                                                 // no selection: Up selects the first
      {vcl::kKeyPageDown, 2}, {vcl::kKeyEnd, 19}, {vcl::kKeyDown, 19},  // past the end keeps the last
      {vcl::kKeyPageUp, 17},  {vcl::kKeyHome, 0}, {vcl::kKeyPageUp, -1}, {vcl::kKeyPageUp, 0},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(l->keyDown(s.key));
    EXPECT_EQ(l->selectedIndex, s.expected) << s.key;
  }
  EXPECT_EQ(selected, (std::vector<int>{0, -1, 0, 2, 19, 17, 0, -1, 0}));  // no call without a change
  EXPECT_TRUE(l->keyDown(vcl::kKeyEnter));
  EXPECT_EQ(opened, (std::vector<int>{0}));
  l->setSelected(-1, false);
  EXPECT_TRUE(l->keyDown(vcl::kKeyEnter));  // handled even with nothing to open
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(l->keyDown('A'));
  // Selecting scrolls the row into view.
  l->setSelected(19, false);
  EXPECT_EQ(l->scrollOffset, 560 - 100);
}

TEST(VirtualList, MouseSelectionCountChangesAndEvents) {
  auto l = list(3);
  int selects = 0, contexts = 0, lastContext = 99;
  l->onSelect = [&](VList*, int) { ++selects; };
  l->onContext = [&](VList*, int i) {
    ++contexts;
    lastContext = i;
  };
  l->contentMouseDown(5, 30, vcl::MouseButton::Left);
  EXPECT_EQ(l->selectedIndex, 1);
  l->contentMouseDown(5, 30, vcl::MouseButton::Middle);  // middle button ignored
  l->contentMouseDown(5, 95, vcl::MouseButton::Right);   // right press below the rows: cleared without notice
  EXPECT_EQ(l->selectedIndex, -1);
  EXPECT_EQ(selects, 1);
  l->onContextClick(l.get());
  EXPECT_EQ(lastContext, -1);
  l->contentMouseMove(5, 60);
  EXPECT_EQ(l->hoveredIndex, 2);
  l->hovered = false;
  l->hoverChanged();
  EXPECT_EQ(l->hoveredIndex, -1);
  int opened = -5;
  l->onOpen = [&](VList*, int i) { opened = i; };
  l->setSelected(2, false);
  l->onDblClick(l.get());
  EXPECT_EQ(opened, 2);
  // Shrinking the count drops a selection past the end, and without keep resets the offset.
  auto m = list(100);
  m->setSelected(50, false);
  m->scrollTo(700);
  m->setCount(40, true);
  EXPECT_EQ(m->selectedIndex, -1);
  EXPECT_EQ(m->scrollOffset, 700);
  m->setCount(40, false);
  EXPECT_EQ(m->scrollOffset, 0);
  m->setCount(-3, false);
  EXPECT_EQ(m->itemCount, 0);
  EXPECT_EQ(m->contentHeight, 0);
  EXPECT_EQ(m->indexAt(0), -1);
  EXPECT_EQ(contexts, 1);
}

}  // namespace
