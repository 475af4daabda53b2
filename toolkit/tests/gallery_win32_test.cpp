// The toolkit gallery in English and Arabic: snapshots written as test artifacts and checked at
// sampled pixels, including the virtual list's rows, selection, separators and scroll bar.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/language.h"
#include "toolkit/form.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::Png;
using vcltest::rgbOf;

struct Snapshot {
  std::unique_ptr<vcl::Form> form;
  Png png;
  std::wstring path;
};

Snapshot take(int language, const wchar_t* file) {
  vcltest::setUpToolkit();
  int saved = app::uiLanguage;
  app::uiLanguage = language;
  Snapshot s;
  s.form = std::make_unique<vcl::Form>();
  bool loaded = s.form->loadFromPack("TFRMTKGALLERY", nullptr);
  app::uiLanguage = saved;
  EXPECT_TRUE(loaded);
  if (!loaded) return s;
  auto* list = s.form->findAs<vcltest::TestList>("lstRows");
  list->setSelected(1, false);
  list->hoverHighlight = false;  // the pointer of the test display may be anywhere
  list->scrollTo(14);            // half a row: the first row is cut at the top
  s.form->show(SW_SHOWNA);
  vcltest::pumpFor(30);
  s.path = vcltest::artifactDir() + file;
  EXPECT_TRUE(s.form->snapshot(std::u16string(s.path.begin(), s.path.end())));
  EXPECT_TRUE(s.png.load(s.path));
  std::printf("toolkit gallery snapshot: %ls\n", s.path.c_str());
  std::string utf8(s.path.begin(), s.path.end());  // the artifact path is ASCII
  ::testing::Test::RecordProperty("snapshot", utf8);
  return s;
}

// Whether any pixel of the rectangle has that colour.
bool any(const Png& p, int x0, int y0, int x1, int y1, uint32_t color) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (p.at(x, y) == color) return true;
  return false;
}
int count(const Png& p, int x0, int y0, int x1, int y1, uint32_t background) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.at(x, y) != background;
  return n;
}

TEST(Gallery, EnglishSnapshot) {
  Snapshot s = take(0, L"toolkit_gallery_en.png");
  const Png& p = s.png;
  ASSERT_EQ(p.width, 480);
  ASSERT_EQ(p.height, 320);
  const uint32_t title = 0x206F69;  // $00696F20 as RGB
  EXPECT_EQ(p.at(470, 2), title);
  EXPECT_EQ(p.at(5, 310), rgbOf(vcl::rgb(192, 192, 192)));  // the status bar, clSilver
  // English captions start at the left: white text in the title's left half, none on the right.
  EXPECT_GT(count(p, 0, 0, 240, 32, title), 30);
  EXPECT_EQ(count(p, 300, 0, 480, 32, title), 0);
  // The list (36..420 x 32..298): selected row 1 spans content 28..56, shown at 32 + 14..42.
  EXPECT_EQ(p.at(300, 32 + 20), rgbOf(vcl::rgb(204, 228, 247)));
  EXPECT_EQ(p.at(300, 32 + 5), 0xFFFFFF);                         // row 0, cut in half
  EXPECT_EQ(p.at(300, 32 + 13), rgbOf(vcl::rgb(240, 240, 240)));  // its separator
  EXPECT_EQ(p.at(300, 32 + 41), rgbOf(vcl::rgb(240, 240, 240)));  // row 1's separator
  // 10,000 rows scroll: the bar at the right edge of the list, its thumb near the top.
  EXPECT_EQ(p.at(420 - 1, 200), rgbOf(vcl::rgb(244, 244, 244)));
  EXPECT_EQ(p.at(420 - 6, 33), rgbOf(vcl::rgb(198, 198, 198)));
  // Row captions are drawn by the list's handler.
  EXPECT_TRUE(any(p, 44, 60, 120, 98, 0x000000));
  // The image list: the mic at cell 0, nothing for the missing picture, the camera and S1 below.
  EXPECT_GT(count(p, 6, 38, 30, 62, 0xFFFFFF), 20);
  EXPECT_EQ(count(p, 6, 68, 30, 92, 0xFFFFFF), 0);
  EXPECT_GT(count(p, 6, 98, 30, 122, 0xFFFFFF), 20);
  EXPECT_TRUE(any(p, 6, 128, 30, 152, rgbOf(vcl::getPackBitmap("S1") ? 0x2CA1F2 : 0)));  // the amber of "away"
  // The emoji column: the animated emoji, the same as a pack bitmap, and an avatar.
  EXPECT_GT(count(p, 424, 36, 476, 88, 0xFFFFFF), 200);
  EXPECT_GT(count(p, 424, 96, 476, 148, 0xFFFFFF), 200);
  EXPECT_GT(count(p, 424, 156, 452, 184, 0xFFFFFF), 200);
}

TEST(Gallery, ArabicSnapshotRightToLeft) {
  Snapshot s = take(1, L"toolkit_gallery_ar.png");
  const Png& p = s.png;
  ASSERT_EQ(p.width, 480);
  const uint32_t title = 0x206F69;
  // The Arabic caption is right-aligned: text pixels on the right, none on the far left.
  EXPECT_GT(count(p, 240, 0, 480, 32, title), 30);
  EXPECT_EQ(count(p, 0, 0, 150, 32, title), 0);
  // Row texts sit at the right of the rows.
  EXPECT_TRUE(any(p, 300, 60, 408, 98, 0x000000));
  EXPECT_FALSE(any(p, 40, 60, 150, 98, 0x000000));
  EXPECT_EQ(s.form->findByName("lstRows")->Caption, u"\u0635\u0641");
}

TEST(Gallery, EmptyListShowsItsPainterOverTheWholeWidth) {
  vcltest::setUpToolkit();
  vcl::Form f;
  f.initBlank(u"Empty", 120, 60, vcl::FormBorderStyle::Single, vcl::BorderIcon::SystemMenu);
  vcl::VList* list = vcl::addVList(&f, 0, 0, 120, 60);
  list->setCount(500, false);  // scrollable first, then emptied
  list->scrollTo(300);
  RECT painted{};
  list->onPaintEmpty = [&](HDC dc, const RECT& area) {
    painted = area;
    vcl::fillRect(dc, area.left, area.top, area.right, area.bottom, vcl::rgb(255, 0, 0));
  };
  list->setCount(0, false);
  ASSERT_TRUE(f.createWindow(nullptr));
  f.show(SW_SHOWNA);
  std::wstring path = vcltest::artifactDir() + L"toolkit_empty_list.png";
  ASSERT_TRUE(f.snapshot(std::u16string(path.begin(), path.end())));
  Png p;
  ASSERT_TRUE(p.load(path));
  EXPECT_EQ(painted.right - painted.left, 120);  // no scroll bar takes its width
  EXPECT_EQ(p.at(119, 30), 0xFF0000u);
  EXPECT_EQ(p.at(0, 59), 0xFF0000u);
  EXPECT_EQ(list->scrollOffset, 0);
}

}  // namespace
