// Name backgrounds drawn from the pack and the picker's index, under Wine with the real pack.
#include <windows.h>

#include <gtest/gtest.h>

#include "graphics/bitmap.h"
#include "graphics/dib_win32.h"
#include "profile/name_background_win32.h"
#include "resources/asset_pack.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/panels.h"
#include "toolkit/scroll_ctl.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

// A 120 by 40 drawing surface in memory: the code under test paints through dc, and the checks
// read the same pixels through bits.
struct Canvas {
  Canvas() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = vcl::createDib(120, 40, &bits);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // A bitmap cannot be deleted while a DC still has it selected, so the first object goes back
    // before both are freed.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Rows are 120 pixels wide, so (60, 20) is element 20 * 120 + 60 = 2460. The mask drops the top
  // byte, leaving only the colour to compare. Nothing checks the range: x must stay below 120 and
  // y below 40.
  uint32_t at(int x, int y) const { return bits[y * 120 + x] & 0xFFFFFF; }
  void clear(uint32_t c) {
    for (int i = 0; i < 120 * 40; ++i) bits[i] = c;
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

class NameBackground : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
  }
};

TEST_F(NameBackground, DrawsOnlyStylesOneToHundred) {
  Canvas c;
  const RECT full{0, 0, 120, 40};
  // Style 37 lies within the range, so its two cases are refused for the rectangle alone: 10 to 10
  // has no width, 5 to 5 no height.
  struct Case {
    int style;
    RECT rect;
    bool drawn;
  } cases[] = {{0, full, false},
               {101, full, false},
               {-3, full, false},
               {1, full, true},
               {100, full, true},
               {37, RECT{10, 0, 10, 40}, false},
               {37, RECT{0, 5, 120, 5}, false}};
  for (const Case& k : cases) {
    c.clear(0x123456);
    EXPECT_EQ(app::drawNameBackground(c.dc, k.style, k.rect), k.drawn) << k.style;
    if (!k.drawn) {
      EXPECT_EQ(c.at(60, 20), 0x123456u) << k.style;  // nothing painted
    }
  }
  // The loop reads pixels only for refused cases; this shows that a true result comes with paint.
  c.clear(0x123456);
  ASSERT_TRUE(app::drawNameBackground(c.dc, 50, full));
  EXPECT_NE(c.at(60, 20), 0x123456u);
}

TEST_F(NameBackground, RowZeroIsWhiteWithIconAndName) {
  Canvas c;
  app::RoomUser u;
  u.displayName = u"Layla";
  u.avatar = 12;
  // Starting from black means that white found later must come from the row's own painting.
  c.clear(0x000000);
  app::paintUserNameRow(u, c.dc, RECT{0, 0, 120, 40}, 0);
  EXPECT_EQ(c.at(2, 2), 0xFFFFFFu);     // white background
  EXPECT_EQ(c.at(118, 38), 0xFFFFFFu);  // the whole rectangle
  // Glyph shapes depend on the font, so any pixel that is not white between the icon and the right
  // edge counts as the name.
  bool ink = false;
  for (int x = 40; x < 114 && !ink; ++x)
    for (int y = 10; y < 30 && !ink; ++y) ink = c.at(x, y) != 0xFFFFFFu;
  EXPECT_TRUE(ink) << "the name is drawn";
  // Painted over the white row without clearing, so a corner that is no longer white proves index
  // 3 drew something.
  app::paintUserNameRow(u, c.dc, RECT{0, 0, 120, 40}, 3);
  EXPECT_NE(c.at(118, 2), 0xFFFFFFu);  // the background picture
}

// Ends the next modal form with Escape.
void CALLBACK pressEscape(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until killed; without this, Escape would be posted again every 400 ms.
  KillTimer(nullptr, id);
  HWND w = GetActiveWindow();
  if (!w) w = GetForegroundWindow();
  PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_F(NameBackground, PickerLimitsTheGivenIndex) {
  app::RoomUser u;
  u.displayName = u"Layla";
  for (auto [given, shown] : {std::pair{250, 100}, std::pair{-3, 0}, std::pair{37, 37}}) {
    int index = given;
    // Set before the call, because pickNameBackground returns only once its modal loop has ended,
    // and that loop delivers the timer.
    SetTimer(nullptr, 0, 400, pressEscape);
    EXPECT_FALSE(app::pickNameBackground(u, nullptr, index)) << given;
    // The index is limited even when the picker is cancelled: 250 becomes 100 and -3 becomes 0.
    EXPECT_EQ(index, shown) << given;
  }
}

// The wheel scrolls the list anywhere in the picker: over its preview row too.
TEST_F(NameBackground, TheWheelOutsideTheListScrollsIt) {
  app::RoomUser u;
  u.displayName = u"Layla";
  int index = 0;
  int before = -1, after = -1;
  vcltest::after(300, [&] {
    vcl::Form* picker = nullptr;
    for (vcl::Form* f : vcl::modalStack())
      if (f->resourceName == "TFRMNAMEBG") picker = f;
    ASSERT_TRUE(picker);
    vcl::Ctl* box = picker->findByName("SBX");
    ASSERT_TRUE(box && !box->children.empty());
    auto* list = dynamic_cast<vcl::VList*>(box->children.back().get());
    ASSERT_TRUE(list);
    before = list->scrollOffset;
    POINT p{40, 50};  // over the preview row, above the list
    // WM_MOUSEWHEEL carries screen coordinates, so the client point is converted first.
    ClientToScreen(picker->hwnd, &p);
    SetCursorPos(p.x, p.y);
    PostMessageW(picker->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(p.x, p.y));
    // The wheel message is only posted, so the offset is read in a later step. The pointers are
    // copied because this callback's locals are gone by then, while after lives in the test body,
    // still waiting in the picker.
    vcltest::after(200, [&after, list, picker] {
      after = list->scrollOffset;
      picker->endModal(0);
    });
  });
  app::pickNameBackground(u, nullptr, index);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 60);  // one notch
}

}  // namespace
