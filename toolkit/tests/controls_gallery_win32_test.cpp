// The gallery of the control classes loaded through the real factory in English and Arabic:
// every class is made from its form object, the unknown component's subtree is skipped, and the
// snapshots (written as test artifacts) are checked at sampled pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "graphics/color.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/tab_set.h"
#include "toolkit/tests/controls_test_util_win32.h"
#include "toolkit/tests/test_controls_win32.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace {

using vcltest::Png;
using vcltest::rgbOf;

// Keeps the form alive beside its picture, so a test can compare live control values with the
// pixels drawn from them.
struct Gallery {
  std::unique_ptr<vcl::Form> form;
  Png png;
};

// Loads the form in the given language, fills in what the form data does not supply, shows it and
// returns it with its snapshot. If loading fails, the picture stays empty.
Gallery take(int language, const wchar_t* file) {
  ctltest::setUpControls();
  Gallery g;
  // The language is a global that matters while the form loads, since texts are translated then.
  // It is put back before any check can return, so one test does not change the language of the
  // next.
  const int saved = app::uiLanguage;
  app::uiLanguage = language;
  g.form = std::make_unique<vcl::Form>();
  const bool loaded = g.form->loadFromPack("TFRMCTLGALLERY", nullptr);
  app::uiLanguage = saved;
  EXPECT_TRUE(loaded);
  if (!loaded) return g;
  vcl::Form& f = *g.form;
  f.findListView("lvUsers")->addItem(language ? u"\u0645\u0646\u0649" : u"Mona", -1);
  f.findAs<vcl::ListBox>("lstLog");
  f.findProgressMarquee("mqBusy")->running = true;
  f.findProgressMarquee("mqBusy")->phase = 100;
  // Fills just the lower half of the box, in a colour that the English test looks for at a point
  // inside that half.
  f.findAs<vcl::PaintBox>("pbChart")->onPaint = [](HDC dc, int x, int y, int w, int h) {
    vcl::fillRect(dc, x, y + h / 2, x + w, y + h, vcl::rgb(0, 128, 255));
  };
  // SW_SHOWNA shows the window without activating it, so the run does not take the focus.
  f.show(SW_SHOWNA);
  vcltest::pumpFor(30);
  const std::wstring path = vcltest::artifactDir() + file;
  // Copying unit by unit is enough here, because wchar_t is 16 bits wide on Windows.
  EXPECT_TRUE(f.snapshot(std::u16string(path.begin(), path.end())));
  EXPECT_TRUE(g.png.load(path));
  std::printf("controls gallery snapshot: %ls\n", path.c_str());
  return g;
}

// Counts the pixels that pass the test; x1 and y1 are excluded, so 265 to 354 by 299 to 311 covers
// 89 * 12 = 1068 pixels.
int count(const Png& p, int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += test(p.at(x, y)) ? 1 : 0;
  return n;
}

// Checks the form from three sides: the class made for each listed name, the links and values read
// from the form data, and sampled pixels of the snapshot.
TEST(ControlsGallery, EveryClassFromItsFormObject) {
  Gallery g = take(0, L"controls_gallery_en.png");
  ASSERT_TRUE(g.form);
  vcl::Form& f = *g.form;
  // The lambdas capture nothing, so they convert to plain function pointers. A dynamic_cast to the
  // wrong class gives null, which makes the case fail.
  struct Case {
    const char* name;
    bool (*is)(vcl::Ctl*);
  } cases[] = {
      {"pnlTop", [](vcl::Ctl* c) { return dynamic_cast<vcl::Panel*>(c) != nullptr; }},
      {"sbxList", [](vcl::Ctl* c) { return dynamic_cast<vcl::Panel*>(c) != nullptr; }},
      {"sbxRow", [](vcl::Ctl* c) { return dynamic_cast<vcl::Panel*>(c) != nullptr; }},
      {"imgLogo", [](vcl::Ctl* c) { return dynamic_cast<vcl::Image*>(c) != nullptr; }},
      {"lblBanner", [](vcl::Ctl* c) { return dynamic_cast<vcl::Label*>(c) != nullptr; }},
      {"btnRefresh", [](vcl::Ctl* c) { return dynamic_cast<vcl::GlossyBtn*>(c) != nullptr; }},
      {"cbRemember", [](vcl::Ctl* c) { return dynamic_cast<vcl::CheckBox*>(c) != nullptr; }},
      {"rbGuest",
       [](vcl::Ctl* c) {
         auto* b = dynamic_cast<vcl::CheckBox*>(c);
         // Radio buttons and check boxes share one class, so the flag has to be checked as well;
         // the same goes for memo against edit and marquee against progress bar.
         return b && b->radio;
       }},
      {"edtName",
       [](vcl::Ctl* c) {
         auto* e = dynamic_cast<vcl::Edit*>(c);
         return e && !e->memo;
       }},
      {"mmoNotes",
       [](vcl::Ctl* c) {
         auto* e = dynamic_cast<vcl::Edit*>(c);
         return e && e->memo;
       }},
      {"gpBanner", [](vcl::Ctl* c) { return dynamic_cast<vcl::GradPanel*>(c) != nullptr; }},
      {"tmrClock", [](vcl::Ctl* c) { return dynamic_cast<vcl::TimerCtl*>(c) != nullptr; }},
      {"btnOk", [](vcl::Ctl* c) { return dynamic_cast<vcl::Button*>(c) != nullptr; }},
      {"lvUsers", [](vcl::Ctl* c) { return dynamic_cast<vcl::ListView*>(c) != nullptr; }},
      {"cmbRoom", [](vcl::Ctl* c) { return dynamic_cast<vcl::Combo*>(c) != nullptr; }},
      {"pbLoad",
       [](vcl::Ctl* c) {
         auto* p = dynamic_cast<vcl::ProgressMarquee*>(c);
         return p && !p->marquee;
       }},
      {"mqBusy",
       [](vcl::Ctl* c) {
         auto* p = dynamic_cast<vcl::ProgressMarquee*>(c);
         return p && p->marquee;
       }},
      {"tsPages", [](vcl::Ctl* c) { return dynamic_cast<vcl::TabSet*>(c) != nullptr; }},
      {"tbVolume", [](vcl::Ctl* c) { return dynamic_cast<vcl::TrackBar*>(c) != nullptr; }},
      {"bvLine", [](vcl::Ctl* c) { return dynamic_cast<vcl::Bevel*>(c) != nullptr; }},
      {"grpLogin", [](vcl::Ctl* c) { return dynamic_cast<vcl::GroupBox*>(c) != nullptr; }},
      {"lstLog", [](vcl::Ctl* c) { return dynamic_cast<vcl::ListBox*>(c) != nullptr; }},
      {"shpDot", [](vcl::Ctl* c) { return dynamic_cast<vcl::Shape*>(c) != nullptr; }},
      {"splSide", [](vcl::Ctl* c) { return dynamic_cast<vcl::Splitter*>(c) != nullptr; }},
      {"pbChart", [](vcl::Ctl* c) { return dynamic_cast<vcl::PaintBox*>(c) != nullptr; }},
  };
  for (const Case& k : cases) {
    vcl::Ctl* c = f.findByName(k.name);
    // A missing control ends the test here, while a wrong class is reported and the loop goes on.
    // The streamed name tells which case failed.
    ASSERT_NE(c, nullptr) << k.name;
    EXPECT_TRUE(k.is(c)) << k.name;
  }
  EXPECT_EQ(f.findByName("dlgOpen"), nullptr);
  EXPECT_EQ(f.findByName("lblHidden"), nullptr);  // nested in an unknown component
  // Links and loaded values.
  auto* more = f.findGlossyBtn("btnMore");
  EXPECT_EQ(more->dropDownMenu, f.findPopupMenu("pmMore"));
  EXPECT_NE(f.findGlossyBtn("btnRefresh")->images, nullptr);
  EXPECT_EQ(f.findGlossyBtn("btnRefresh")->Caption, u"Refresh");
  EXPECT_EQ(f.findPanel("pnlTop")->Caption, u"Controls gallery");
  // Control colours hold red in the lowest byte, while snapshot pixels hold it in the highest.
  // This value therefore shows up as 0xA4A0A0 in the pixel check below.
  EXPECT_EQ(f.findPanel("pnlLine")->Color, 0xA0A0A4u);
  EXPECT_EQ(f.findCombo("cmbRoom")->itemIndex(), 1);
  EXPECT_EQ(f.findEdit("mmoNotes")->lineCount(), 2);
  EXPECT_EQ(f.findTabSet("tsPages")->tabs.size(), 3u);
  // Loading the form and showing it must leave this timer without an id, that is, not started.
  EXPECT_FALSE(f.findAs<vcl::TimerCtl>("tmrClock")->timerId);
  EXPECT_EQ(f.findAs<vcl::Splitter>("splSide")->left(), 80);
  // Sampled pixels.
  const Png& p = g.png;
  // The sampled coordinates below hold for this size alone, so a different size ends the test
  // instead of producing a row of misleading pixel failures.
  ASSERT_EQ(p.width, 520);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.at(3, 3), 0x206F69u);                                     // the title panel
  EXPECT_EQ(p.at(200, 36), 0xA4A0A0u);                                  // the blue line shown grey
  EXPECT_EQ(p.at(100, 83), 0x206F69u);                                  // the gradient panel's bottom frame
  EXPECT_EQ(p.at(442, 272), 0xFF0000u);                                 // the shape's brush
  EXPECT_EQ(p.at(432, 262), 0x800000u);                                 // its pen (clMaroon)
  // The handler's rgb(0, 128, 255) in the pixel order, red first.
  EXPECT_EQ(p.at(440, 325), 0x0080FFu);                                 // the paint box handler
  // The system colour depends on the machine's settings, so it is looked up at run time and
  // converted to the pixel order.
  EXPECT_EQ(p.at(100, 320), rgbOf(vcl::systemColor(COLOR_BTNSHADOW)));  // the bevel's top line
  // The progress bar's filled part is green, its rest grey.
  EXPECT_GT(count(p, 265, 299, 354, 311, [](uint32_t c) { return ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 40; }), 500);
  // Green here means more than 40 above red. This area starts 11 pixels after the filled one ends,
  // so the exact edge of the bar is not tested.
  EXPECT_EQ(count(p, 365, 299, 423, 311, [](uint32_t c) { return ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 40; }), 0);
  // The native edit shows its text (dark pixels inside its window).
  EXPECT_GT(count(p, 22, 114, 160, 131, [](uint32_t c) { return (c & 0xFF) < 90; }), 10);
  // The selected tab has no bottom line; the others have.
  const vcl::TabSet* tabs = f.findTabSet("tsPages");
  // Tab positions are relative to the strip, so 264 and 44 are added to reach the form's pixels.
  // The extra 8 keeps the sample clear of the lines at the tab's sides.
  const uint32_t border = rgbOf(tabs->TabBorderColor);
  EXPECT_NE(p.at(264 + tabs->tabs[0].left + 8, 44 + 27), border);
  EXPECT_EQ(p.at(264 + tabs->tabs[2].left + 8, 44 + 27), border);
}

// Loads the same form in Arabic and checks the translated texts, the reading direction of the
// native edits and that glyphs were really drawn.
TEST(ControlsGallery, ArabicTextsAndRightToLeftReading) {
  Gallery g = take(1, L"controls_gallery_ar.png");
  ASSERT_TRUE(g.form);
  vcl::Form& f = *g.form;
  EXPECT_EQ(f.findPanel("pnlTop")->Caption,
            u"\u0645\u0639\u0631\u0636 \u0639\u0646\u0627\u0635\u0631 \u0627\u0644\u062a\u062d\u0643\u0645");
  EXPECT_EQ(f.findCheckBox("cbRemember")->Caption, u"\u062a\u0630\u0643\u0631\u0646\u064a");
  // Tab captions and combo items come from lists inside the form data, so they are checked apart
  // from the plain Caption properties.
  EXPECT_EQ(f.findTabSet("tsPages")->tabs[1].caption, u"\u0627\u0644\u0635\u0648\u062a");
  EXPECT_EQ(f.findCombo("cmbRoom")->items[2], u"\u0627\u0644\u0623\u0644\u0639\u0627\u0628");
  vcl::Edit* memo = f.findEdit("mmoNotes");
  EXPECT_TRUE(GetWindowLongW(memo->hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING);
  // The password field must keep left-to-right reading even in the Arabic form, unlike the memo
  // above.
  EXPECT_FALSE(GetWindowLongW(f.findEdit("edtPassword")->hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING);
  // Arabic glyphs are drawn, not boxes: the title's white text covers a good part of its middle.
  const Png& p = g.png;
  // Looks at the lowest byte, blue, alone: the panel's own 0x206F69 has 0x69 there and is not
  // counted, while white text passes 0xC0.
  EXPECT_GT(count(p, 100, 8, 420, 30, [](uint32_t c) { return (c & 0xFF) > 0xC0; }), 60);
  EXPECT_GT(count(p, 30, 160, 200, 185, [](uint32_t c) { return (c & 0xFF) < 90; }), 10);  // the check box caption
}

}  // namespace
