// Popup menus shown for real and picked with posted keys, and the owner-drawn looks measured and
// drawn into a bitmap.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;

// Runs popup menus on a real form and draws owner-drawn entries into a bitmap. popup blocks in the
// system's menu loop, so keysLater schedules the key presses before the call, and they are read
// while the menu is open. The drawing tests need no open menu: they fill the measure and draw
// structures themselves, point them at a MenuDrawData and read pixels back through Canvas. Each
// test gets a new form, which must be visible and in the foreground before a menu is shown.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    vcltest::setUpToolkit();
    form = std::make_unique<vcl::Form>();
    ASSERT_TRUE(form->loadFromPack("TFRMTKBARE", nullptr));
    form->show(SW_SHOW);
    SetForegroundWindow(form->hwnd);
    vcltest::pumpFor(20);
  }
  // Keys the menu loop will read once it runs.
  void keysLater(std::vector<WPARAM> keys) {
    // The keys are captured by value because keysLater returns long before the callback runs. The
    // delay gives popup time to enter its loop.
    after(150, [this, keys] {
      for (WPARAM k : keys) PostMessageW(form->hwnd, WM_KEYDOWN, k, 0);
    });
  }
  std::unique_ptr<vcl::Form> form;
};

TEST_F(Menus, PickedItemRunsAfterTheMenuClosed) {
  vcl::PopupMenu menu;
  menu.ownerForm = form.get();
  std::vector<std::string> log;
  int popups = 0;
  menu.onPopup = [&] { ++popups; };
  menu.addItem(u"First", -1, [&](vcl::MenuItem*) { log.push_back("first"); });
  vcl::MenuItem* group = menu.addItem(u"Group", -1, nullptr);
  group->addItem(u"Inner", -1, [&](vcl::MenuItem* item) {
    // The handler is passed the item that was picked, here the inner one and not its group.
    log.push_back(std::string("inner ") + (item->caption == u"Inner" ? "self" : "other"));
    // Looks for a visible window of the system's menu class. The handler must run after the menu
    // has gone, so that it can open windows or another menu itself.
    log.push_back(FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr)) ? "menu open"
                                                                                                      : "menu closed");
  });
  keysLater({VK_DOWN, VK_RETURN});
  // Returns once the menu has closed and the picked handler has run, so the log can be read on the
  // next line.
  menu.popup(form->hwnd, 100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  log.clear();
  // Down to the group, right into its sub-menu, Enter on the inner item.
  keysLater({VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN});
  menu.popup(form->hwnd, 100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"inner self", "menu closed"}));
  EXPECT_EQ(popups, 2);
  // Dismissed: nothing runs.
  log.clear();
  keysLater({VK_ESCAPE, VK_ESCAPE});
  menu.popup(form->hwnd, 100, 100);
  EXPECT_TRUE(log.empty());
}

TEST_F(Menus, DisabledItemsCannotBeChosenAndEmptyMenusDoNotShow) {
  vcl::PopupMenu menu;
  int runs = 0;
  menu.addItem(u"Off", -1, [&](vcl::MenuItem*) { ++runs; })->Enabled = false;
  // The two Escapes end the menu if Enter on the disabled item leaves it open; otherwise popup
  // would not return.
  keysLater({VK_DOWN, VK_RETURN, VK_ESCAPE, VK_ESCAPE});
  menu.popup(form->hwnd, 50, 50);
  EXPECT_EQ(runs, 0);

  vcl::PopupMenu hidden;
  hidden.addItem(u"A", -1, [&](vcl::MenuItem*) { ++runs; })->Visible = false;
  // With A hidden just a separator is left, and a separator with nothing to separate is dropped
  // too, so the plan is empty.
  hidden.addSeparator();
  DWORD start = GetTickCount();
  hidden.popup(form->hwnd, 50, 50);  // returns at once: nothing to show
  EXPECT_LT(GetTickCount() - start, 100u);
  EXPECT_EQ(runs, 0);
}

// A memory bitmap to draw into, with direct access to its pixels. The system owns the memory
// behind bits, which is valid until the bitmap is deleted.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP bmp;
  int w, h;
  Canvas(int width, int height) : w(width), h(height) {
    BITMAPINFO bi{};
    // The negative height makes the rows run from top to bottom, so at can use y * w + x. At 32
    // bits per pixel the rows have no padding.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    SelectObject(dc, bmp);
  }
  ~Canvas() {
    // The DC goes first, because a bitmap cannot be deleted while it is selected into a DC.
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  uint32_t at(int x, int y) {
    // GDI may batch drawing calls; without the flush the memory could still hold the old pixels.
    // The mask on the next line drops the unused top byte.
    GdiFlush();
    return bits[y * w + x] & 0xFFFFFF;
  }
};
// Colours hold red in the low byte and the bitmap holds blue there, so an expected colour is
// converted before it is compared with a pixel.
uint32_t bgr(vcl::Color c) { return vcltest::rgbOf(c); }

TEST_F(Menus, RoomStyleMeasureAndDraw) {
  // This look is requested through the form's resource name together with the handler names on the
  // items. DefaultOwnerDrawnLook leaves the resource name alone, uses other handler names and gets
  // the gutter look.
  form->resourceName = "TFRMMAIN";
  form->accentColor = vcl::rgb(200, 40, 40);
  vcl::PopupMenu menu;
  menu.ownerForm = form.get();
  vcl::MenuItem item;
  item.caption = u"Talk";
  item.onDrawItemName = "MenuDrawItem";
  item.ImageIndex = 0;
  vcl::MenuItem separator;
  separator.caption = u"-";
  separator.separator = true;
  separator.onDrawItemName = "MenuDrawItem";
  separator.onMeasureItemName = "MenuItem1MeasureItem";
  // The structures passed to measuring and drawing hold a bare pointer to this data, and the data
  // points to the item. Both must outlive the calls, and later changes to item show up in the next
  // draw.
  vcl::MenuDrawData d{&item, nullptr, 0, &menu, form->hwnd};
  vcl::MenuDrawData ds{&separator, nullptr, 0, &menu, form->hwnd};
  MEASUREITEMSTRUCT mis{ODT_MENU};
  mis.itemData = ULONG_PTR(&d);
  vcl::measureMenuItem(&mis);
  EXPECT_GE(mis.itemHeight, 28u);  // an item with an icon
  EXPECT_GT(mis.itemWidth, 20u);
  mis.itemData = ULONG_PTR(&ds);
  vcl::measureMenuItem(&mis);
  EXPECT_EQ(mis.itemHeight, 3u);

  Canvas c(200, 30);
  DRAWITEMSTRUCT dis{ODT_MENU};
  dis.hDC = c.dc;
  dis.rcItem = {0, 0, 200, 30};
  dis.itemData = ULONG_PTR(&d);
  dis.itemState = ODS_SELECTED;
  vcl::drawMenuItem(&dis);
  vcl::Color highlight = vcl::menuHighlightColor(form.get());
  EXPECT_NE(highlight, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(c.at(2, 2), bgr(highlight));
  // Both counters look for pixels that differ from the plain highlight. The caption is tested
  // against a low threshold and not an exact picture, as glyph shapes depend on the font and its
  // smoothing.
  int ink = 0, before = 0;  // the caption starts at l + 33
  for (int y = 0; y < 30; ++y) {
    for (int x = 33; x < 100; ++x) ink += c.at(x, y) != bgr(highlight);
    for (int x = 0; x < 28; ++x) before += c.at(x, y) != bgr(highlight);
  }
  EXPECT_GT(ink, 20);
  // The item has an image index but its data has no image list, so the icon area must stay plain
  // highlight.
  EXPECT_EQ(before, 0);
  // A right-to-left menu: the caption ends 33 pixels from the right edge, the check mark at r - 22.
  menu.rightToLeft = true;
  item.caption = u"\u062A\u062D\u062F\u062B";
  item.Checked = true;
  // Draws over the earlier result on the same canvas. Columns 28 to 89 held the old caption, so a
  // count of zero there also shows that the background was repainted.
  vcl::drawMenuItem(&dis);
  int right = 0, left = 0, mark = 0;
  for (int y = 0; y < 30; ++y) {
    // The item is 200 wide, so the caption ends at 200 - 33 = 167 and the check mark starts at 200
    // - 22 = 178.
    for (int x = 110; x < 167; ++x) right += c.at(x, y) != bgr(highlight);
    for (int x = 28; x < 90; ++x) left += c.at(x, y) != bgr(highlight);
    for (int x = 178; x < 200; ++x) mark += c.at(x, y) != bgr(highlight);
  }
  EXPECT_GT(right, 20);
  EXPECT_EQ(left, 0);
  EXPECT_GT(mark, 5);
  menu.rightToLeft = false;
  item.Checked = false;
  form->accentColor = 0xFFFFFFFFu;  // no accent: the system highlight
  vcl::drawMenuItem(&dis);
  EXPECT_EQ(c.at(2, 2), bgr(GetSysColor(COLOR_HIGHLIGHT)));
  // The rectangle is still 30 pixels high although the separator measured 3, so the line at b - 2
  // falls on row 28.
  dis.itemData = ULONG_PTR(&ds);
  dis.itemState = 0;
  vcl::drawMenuItem(&dis);
  EXPECT_EQ(c.at(40, 28), bgr(vcl::rgb(192, 192, 192)));  // the separator line at b - 2
  EXPECT_EQ(c.at(20, 28), bgr(GetSysColor(COLOR_MENU)));  // starts at l + 28
}

TEST_F(Menus, DefaultOwnerDrawnLook) {
  vcl::ImageList icons;
  icons.Width = icons.Height = 16;
  icons.pictures.push_back(vcl::getPackBitmap("S1"));
  vcl::PopupMenu menu;
  menu.ownerForm = form.get();
  vcl::MenuItem item;
  item.caption = u"Checked";
  // A measure handler name is all this item has; that alone selects owner drawing, and the name
  // itself need not be a known one.
  item.onMeasureItemName = "AnyMeasure";
  item.Checked = true;
  // A child is added so that the entry draws a sub-menu arrow.
  item.addItem(u"Sub", -1, nullptr);
  vcl::MenuDrawData d{&item, nullptr, 0, &menu, form->hwnd};
  MEASUREITEMSTRUCT mis{ODT_MENU};
  mis.itemData = ULONG_PTR(&d);
  vcl::measureMenuItem(&mis);
  EXPECT_GE(mis.itemHeight, 22u);
  EXPECT_GT(mis.itemWidth, 66u);

  // 24 rows put the vertical middle at row 12, where the check frame and the arrow are sampled.
  Canvas c(200, 24);
  DRAWITEMSTRUCT dis{ODT_MENU};
  dis.hDC = c.dc;
  dis.rcItem = {0, 0, 200, 24};
  dis.itemData = ULONG_PTR(&d);
  dis.itemState = ODS_SELECTED;
  vcl::drawMenuItem(&dis);
  EXPECT_EQ(c.at(199, 1), bgr(vcl::rgb(240, 240, 240)));  // outside the selection
  EXPECT_EQ(c.at(1, 1), bgr(vcl::rgb(246, 246, 246)));    // the gutter
  EXPECT_EQ(c.at(100, 1), bgr(vcl::rgb(145, 201, 247)));  // selected
  EXPECT_EQ(c.at(3, 12), bgr(vcl::rgb(98, 162, 228)));    // the check frame
  EXPECT_EQ(c.at(13, 15), 0u);                            // the tick
  EXPECT_EQ(c.at(200 - 12, 12), 0u);                      // the sub-menu arrow
  // With an image the picture replaces the tick; a disabled selection is grey.
  d.images = &icons;
  // The item is still checked, so the picture lands on top of the check fill; the test below
  // compares against that fill.
  item.ImageIndex = 0;
  dis.itemState = ODS_SELECTED | ODS_GRAYED;
  vcl::drawMenuItem(&dis);
  EXPECT_EQ(c.at(100, 1), bgr(vcl::rgb(222, 222, 222)));
  EXPECT_NE(c.at(14, 12), bgr(vcl::rgb(180, 215, 245)));  // the picture over the check fill
  vcl::MenuItem sep;
  sep.caption = u"-";
  sep.separator = true;
  sep.onDrawItemName = "X";
  vcl::MenuDrawData dsep{&sep, nullptr, 0, &menu, form->hwnd};
  mis.itemData = ULONG_PTR(&dsep);
  vcl::measureMenuItem(&mis);
  EXPECT_EQ(mis.itemWidth, 20u);
  EXPECT_EQ(mis.itemHeight, 7u);
  dis.itemData = ULONG_PTR(&dsep);
  dis.itemState = 0;
  vcl::drawMenuItem(&dis);
  // The rectangle keeps its 24 rows, so the line is drawn in the middle at row 12, to the right of
  // the gutter.
  EXPECT_EQ(c.at(50, 12), bgr(vcl::rgb(215, 215, 215)));
  EXPECT_EQ(c.at(10, 12), bgr(vcl::rgb(246, 246, 246)));  // the gutter
}

}  // namespace
