// The owner-painted controls on a real form: what they paint, sampled in the form's back buffer
// and compared with the pixel formulas, and how they answer posted mouse messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/paint_math.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/tab_set.h"
#include "toolkit/tests/controls_test_util_win32.h"
#include "toolkit/tests/test_controls_win32.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace {

using ctltest::click;
using vcltest::mouse;
using vcltest::pumpFor;

// Samples that still equal this colour were left unpainted, so the tests use it as the mark for
// "nothing drawn here".
constexpr COLORREF kBack = RGB(236, 233, 216);

// Each test gets a fresh form of 420 x 320. Controls are placed in form coordinates, so pixel (x,
// y) of a control at (10, 30) is sampled at (10 + x, 30 + y).
class Painted : public ::testing::Test {
 protected:
  void SetUp() override {
    ctltest::setUpControls();
    ctltest::makeBlankForm(form, 420, 320);
    form.Color = kBack;
  }
  vcl::Form form;
};

// Compares channel by channel. The byte values are promoted to int before the subtraction, so a
// negative difference reaches abs intact.
bool within(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// How many pixels of the rectangle pass the test.
template <class F>
int count(const ctltest::Rendered& r, int x0, int y0, int x1, int y1, F test) {
  int n = 0;
  // The right and bottom bounds are excluded: 10, 10, 30, 50 covers 20 columns by 40 rows.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += test(r.at(x, y)) ? 1 : 0;
  return n;
}

// Edge samples are the first and last pixels of a control: a panel at 10 that is 50 wide ends at
// 59, one at 70 ends at 119.
TEST_F(Painted, PanelsBevelsShapesAndGroupBoxes) {
  vcl::Panel* p = vcl::addPanel(&form, 10, 10, 50, 50);
  p->Color = RGB(0, 0, 255);
  vcl::Panel* sunken = vcl::addPanel(&form, 70, 10, 50, 50);
  sunken->BevelOuter = vcl::BevelCut::Lowered;
  sunken->BevelWidth = 2;
  auto* shape = vcl::addControl<vcl::Shape>(&form, 130, 10, 30, 30);
  shape->brushColor = RGB(10, 200, 10);
  shape->penColor = RGB(200, 10, 10);
  auto* line = vcl::addControl<vcl::Bevel>(&form, 170, 10, 40, 10);
  line->shape = vcl::BevelShape::TopLine;
  auto* group = vcl::addControl<vcl::GroupBox>(&form, 220, 10, 100, 60);
  auto* emptyGroup = vcl::addControl<vcl::GroupBox>(&form, 330, 10, 80, 60);
  group->Caption = u"Sound";
  auto r = ctltest::render(form);
  const COLORREF light = vcl::systemColor(COLOR_BTNHIGHLIGHT), dark = vcl::systemColor(COLOR_BTNSHADOW);
  EXPECT_EQ(r.at(10, 10), light);
  EXPECT_EQ(r.at(59, 59), dark);
  EXPECT_EQ(r.at(30, 30), RGB(0, 0, 255));
  EXPECT_EQ(r.at(70, 30), dark);  // lowered: dark first, two pixels wide
  EXPECT_EQ(r.at(71, 30), dark);
  EXPECT_EQ(r.at(119, 30), light);
  EXPECT_EQ(r.at(145, 25), RGB(10, 200, 10));
  EXPECT_EQ(r.at(130, 25), RGB(200, 10, 10));
  EXPECT_EQ(r.at(190, 10), dark);
  EXPECT_EQ(r.at(190, 11), light);
  EXPECT_EQ(r.at(190, 12), kBack);  // no background
  EXPECT_EQ(r.at(270, 69), RGB(220, 220, 220));
  // The frame's top line runs half a text height below the top of the control. Only the height is
  // used, so measuring an empty text is enough.
  const int frameY = 10 + vcl::measureText(u"", group->effectiveFont().handle()).height / 2;
  EXPECT_EQ(r.at(229, frameY), kBack);  // the caption breaks the frame
  EXPECT_EQ(r.at(220, frameY + 5), RGB(220, 220, 220));
  EXPECT_EQ(r.at(370, frameY), RGB(220, 220, 220));  // an empty caption does not
  EXPECT_EQ(r.at(330, frameY), RGB(220, 220, 220));
  (void)emptyGroup;
}

// The formulas are run into off-screen buffers of the controls' size and compared with the form
// pixel by pixel. This shows that the controls pass on their colours, Center and Opacity
// correctly; the formulas have their own tests.
TEST_F(Painted, GradientPanelsAsTheFormulaSays) {
  auto* vista = vcl::addControl<vcl::GradPanel>(&form, 10, 10, 40, 30);
  vista->Style = vcl::GradientStyle::Vista;
  vista->Color1 = RGB(250, 250, 250);
  vista->Color2 = RGB(120, 140, 200);
  vista->Color3 = RGB(200, 100, 100);
  vista->Color4 = RGB(100, 200, 100);
  vista->Frames = vcl::FrameEdge::Top;
  vista->ColorFrame = RGB(255, 0, 0);
  auto* faded = vcl::addControl<vcl::GradPanel>(&form, 60, 10, 40, 30);
  faded->Style = vcl::GradientStyle::Vista;
  faded->Color1 = RGB(0, 0, 0);
  faded->Color2 = RGB(40, 60, 80);
  faded->Color3 = faded->Color4 = RGB(200, 200, 200);
  faded->Center = true;
  faded->Opacity = 128;
  auto r = ctltest::render(form);
  vcl::PixelBuffer want(40, 30), wantFaded(40, 30);
  vcl::vistaGradient(want.view(), vista->Color1, vista->Color2, vista->Color3, vista->Color4, false);
  vcl::vistaGradient(wantFaded.view(), faded->Color1, faded->Color2, faded->Color3, faded->Color4, true);
  // One background pixel for each of the 40 x 30 pixels of the panel, in the pixel lane order that
  // the blend expects, not as COLORREF.
  std::vector<uint32_t> back(40 * 30, vcl::toPixel(kBack));
  vcl::blendOverBackground(wantFaded.view(), back.data(), 128);
  int wrong = 0, wrongFaded = 0;
  // Row 0 is left out because the red top frame covers it in the first panel. The single samples
  // after the loop look at that row.
  for (int y = 1; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Mismatches are summed, so a wrong gradient gives one failure with a count and not up to
      // 1160 separate ones.
      wrong += r.at(10 + x, 10 + y) != vcl::fromPixel(want.at(x, y));
      wrongFaded += r.at(60 + x, 10 + y) != vcl::fromPixel(wantFaded.at(x, y));
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrongFaded, 0);
  EXPECT_EQ(r.at(30, 10), RGB(255, 0, 0));  // the top frame
  EXPECT_EQ(r.at(63, 10), vcl::fromPixel(wantFaded.at(3, 0)));
}

TEST_F(Painted, ProgressBarAndMarquee) {
  auto* bar = vcl::addControl<vcl::ProgressMarquee>(&form, 10, 10, 100, 12);
  bar->marquee = false;
  bar->Color = 0x25B006;
  bar->Position = 30;
  auto* empty = vcl::addControl<vcl::ProgressMarquee>(&form, 10, 30, 100, 12);
  empty->marquee = false;
  empty->Max = 0;
  empty->Position = 50;
  auto* marquee = vcl::addControl<vcl::ProgressMarquee>(&form, 10, 50, 100, 10);
  marquee->Color = RGB(255, 0, 0);
  marquee->phase = 70;  // the block runs from 30 through its middle at 50 to 70
  auto r = ctltest::render(form);
  vcl::PixelBuffer want(100, 12), grey(100, 12);
  vcl::drawProgressBar(want.view(), bar->Color, 30, 100);
  // The reference is drawn with colour 0 while the control keeps its default colour. They can
  // match only if a maximum of 0 keeps the bar colour out of the picture.
  vcl::drawProgressBar(grey.view(), 0, 50, 0);
  int wrong = 0, wrongGrey = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 100; ++x) {
      wrong += r.at(10 + x, 10 + y) != vcl::fromPixel(want.at(x, y));
      wrongGrey += r.at(10 + x, 30 + y) != vcl::fromPixel(grey.at(x, y));
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrongGrey, 0);  // Max 0 shows only the grey track
  // Columns 20 and 80 lie outside the block's 30 to 70, so the marquee must leave the form's
  // background there.
  EXPECT_EQ(r.at(10 + 20, 55), kBack);
  EXPECT_EQ(r.at(10 + 80, 55), kBack);
  EXPECT_TRUE(within(r.at(10 + 50, 55), RGB(255, 0, 0), 12));
  // Column 40 is half-way from the block's start at 30 to its middle at 50, so the colour is about
  // half background and half red, near RGB(245, 116, 108). The tolerance allows for the ramp's
  // steps.
  EXPECT_TRUE(within(r.at(10 + 40, 55), vcl::blendColor(kBack, RGB(255, 0, 0), 50), 16));
  // A marquee that is not running draws no block, even with its phase unchanged at 70.
  marquee->running = false;
  r = ctltest::render(form);
  EXPECT_EQ(r.at(10 + 50, 55), kBack);
  // The form's timer 3 steps the running marquees.
  marquee->running = true;
  form.setTimer(3, 10);
  pumpFor(300, [&] { return marquee->phase >= 70 + 15; });
  KillTimer(form.hwnd, 3);
  EXPECT_GE(marquee->phase, 70 + 15);
  // The number of ticks depends on the machine's timing, but the distance travelled must be a
  // whole number of steps of 5.
  EXPECT_EQ((marquee->phase - 70) % 5, 0);
}

TEST_F(Painted, GlossyFaceFrameHoverAndDisabledText) {
  auto* flat = vcl::addGlossyBtn(&form, 10, 10, 60, 24);
  flat->Color = RGB(32, 111, 105);
  auto* solid = vcl::addGlossyBtn(&form, 80, 10, 60, 24);
  solid->Color = RGB(32, 111, 105);
  solid->Flat = false;
  auto* arrow = vcl::addGlossyBtn(&form, 150, 10, 60, 24);
  arrow->Arrow = true;
  arrow->Font.color = RGB(0, 0, 255);
  auto* disabled = vcl::addGlossyBtn(&form, 220, 10, 90, 24);
  disabled->Caption = u"WWWW";
  disabled->ColorDisabled = RGB(255, 0, 0);
  // Without a shadow, the pixels counted below come from the caption alone.
  disabled->ShadowStyle = vcl::ShadowStyle::None;
  disabled->Enabled = false;
  auto r = ctltest::render(form);
  EXPECT_EQ(r.at(40, 28), kBack);  // a flat button shows no face until hovered
  // 72 is the gloss strength for level 37. The face takes 72/256 of the button colour over the
  // background, rounded down: red is 236 + (32 - 236) x 72 / 256 = 178.6, so 178, and the whole
  // colour is RGB(178, 198, 184).
  const COLORREF face = vcl::mixColor(kBack, solid->Color, 72);
  EXPECT_EQ(r.at(110, 28), face);  // lower half: the face colour over the background at the gloss strength
  EXPECT_EQ(r.at(110, 10), vcl::mixColor(solid->ColorFrame, kBack, 127));  // frame half-way to the background
  EXPECT_EQ(r.at(80, 10), kBack);                                          // the cut corner
  EXPECT_EQ(r.at(150 + 60 - 10, 10 + 12 - 1), RGB(0, 0, 255));             // the arrow's top row in the text colour
  EXPECT_EQ(r.at(150 + 60 - 10, 10 + 12 + 1), RGB(0, 0, 255));             // its last row of three
  // The arrow points down: two columns left of its centre nothing is drawn in its last row.
  EXPECT_EQ(r.at(150 + 60 - 12, 10 + 12 + 1), kBack);
  // Smoothed text has few pixels of the pure colour, so strongly red ones are counted. The
  // background has green 233 and cannot be among them.
  EXPECT_GT(count(r, 220, 10, 310, 34, [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90; }), 5);
  // Once set, this colour replaces ColorDisabled for the caption: the red pixels must vanish and
  // blue ones appear.
  disabled->disabledTextColor = RGB(0, 0, 255);
  r = ctltest::render(form);
  EXPECT_EQ(count(r, 220, 10, 310, 34, [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90; }), 0);
  EXPECT_GT(count(r, 220, 10, 310, 34, [](COLORREF c) { return GetBValue(c) > 200 && GetRValue(c) < 90; }), 5);
  // Hovered, the flat button shows its face.
  mouse(form.hwnd, WM_MOUSEMOVE, 40, 20);
  EXPECT_TRUE(flat->hovered);
  r = ctltest::render(form);
  EXPECT_EQ(r.at(40, 28), face);
  // Pressed: the sunken edge's dark line at the left, one pixel in.
  mouse(form.hwnd, WM_LBUTTONDOWN, 40, 20, MK_LBUTTON);
  r = ctltest::render(form);
  // The dark line keeps 191/256 of what lies under it, here the frame colour already mixed
  // half-way to the background. A channel of 128 would become 95.
  EXPECT_EQ(r.at(11, 22), vcl::mixColor(0, vcl::mixColor(flat->ColorFrame, kBack, 127), 191));
  mouse(form.hwnd, WM_LBUTTONUP, 40, 20);
}

// The button is 100 wide and its last 20 columns are the arrow part for clicks. The drawing of the
// pressed part changes one column later, at 81 and not at 80, so the two limits are tested apart.
TEST_F(Painted, SplitButtonPressesAndMenuWithoutForm) {
  vcl::PopupMenu menu;
  menu.ownerForm = &form;
  menu.addItem(u"Item", -1, nullptr);
  auto* b = vcl::addGlossyBtn(&form, 10, 10, 100, 27);
  b->DuoStyle = true;
  b->dropDownMenu = &menu;
  int clicks = 0, popups = 0;
  b->onClick = [&](vcl::Ctl*) { ++clicks; };
  b->onBeforePopup = [&](vcl::Ctl*) { ++popups; };
  click(form.hwnd, 10 + 79, 20);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(popups, 0);
  // The open menu runs its own message loop inside the click below, so the call that closes it
  // must be scheduled first or the test would hang.
  vcltest::after(100, [] { EndMenu(); });
  click(form.hwnd, 10 + 80, 20);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(popups, 1);
  // Pressed at x 80 the main part is drawn pressed, from x 81 the arrow part.
  b->lastPressX = 80;
  b->Down = true;
  auto r = ctltest::render(form);
  // Both samples are in the lower half of the button, one in the main part and one in the arrow
  // part. Moving the press to the other part must swap the two colours.
  const COLORREF main = r.at(10 + 40, 10 + 20), arrowPart = r.at(10 + 90, 10 + 20);
  b->lastPressX = 81;
  r = ctltest::render(form);
  EXPECT_EQ(r.at(10 + 40, 10 + 20), arrowPart);
  EXPECT_EQ(r.at(10 + 90, 10 + 20), main);
  // Without this check, the two swapped comparisons would also pass if pressed and unpressed parts
  // looked the same.
  EXPECT_NE(main, arrowPart);
}

TEST_F(Painted, TabStripPaintsAndAnswersTheMouse) {
  auto* tabs = vcl::addControl<vcl::TabSet>(&form, 10, 100, 300, 30);
  tabs->TabBorderColor = RGB(83, 100, 112);
  // Equal start and stop colours make the gradient flat, so single pixels can be compared exactly.
  tabs->BackgroundStartColor = tabs->BackgroundStopColor = RGB(250, 250, 250);
  tabs->CloseTab = true;
  tabs->addTab(u"One", -1);
  tabs->addTab(u"Two", -1);
  tabs->tabs[1].modified = true;
  tabs->ModifiedTabStartColor = tabs->ModifiedTabStopColor = RGB(255, 200, 0);
  std::vector<int> changes, closes;
  tabs->onTabChange = [&](vcl::TabSet*, int i) { changes.push_back(i); };
  auto r = ctltest::render(form);
  const vcl::Tab t0 = tabs->tabs[0], t1 = tabs->tabs[1];
  // The tabs are 24 high and stand on the strip's lower edge: they start at row 106, end at row
  // 129 and have their middle at 118.
  const int g = 100 + 30 - 24, bottom = 100 + 29, m = g + 12;
  EXPECT_EQ(r.at(10 + t0.left + 5, g), tabs->TabBorderColor);       // selected: top border
  EXPECT_NE(r.at(10 + t0.left + 5, bottom), tabs->TabBorderColor);  // and no bottom line
  EXPECT_EQ(r.at(10 + t1.left + 5, bottom), tabs->TabBorderColor);
  EXPECT_EQ(r.at(10 + t1.left + 5, g + 5), RGB(255, 200, 0));  // the modified colours
  // A tab's left is relative to the strip, hence the added 10. This is the first column past the
  // tab, and the close mark is measured back from it.
  const int rt = 10 + t0.left + t0.width;
  EXPECT_EQ(r.at(rt - 14, m - 4), RGB(120, 120, 120));  // the close mark
  EXPECT_EQ(r.at(10 + 2, 100 + 2), RGB(250, 250, 250));
  tabs->modifiedHidden = true;
  r = ctltest::render(form);
  EXPECT_NE(r.at(10 + t1.left + 5, g + 5), RGB(255, 200, 0));
  click(form.hwnd, 10 + t1.left + 5, m);
  EXPECT_EQ(changes, std::vector<int>{1});
  tabs->onTabClose = [&](vcl::TabSet*, int i) { closes.push_back(i); };
  click(form.hwnd, rt - 5, m);
  EXPECT_EQ(closes, std::vector<int>{0});
  // The click on the close mark of tab 0 reports the close but does not select that tab: tab 1,
  // chosen just before, stays selected.
  EXPECT_EQ(tabs->TabIndex, 1);
  mouse(form.hwnd, WM_MOUSEMOVE, 10 + t0.left + 5, m);
  EXPECT_EQ(tabs->hoveredTab, 0);
  // The point lies outside the strip, which must clear the hover and not keep the last tab.
  mouse(form.hwnd, WM_MOUSEMOVE, 400, 300);
  EXPECT_EQ(tabs->hoveredTab, -1);
}

TEST_F(Painted, TrackBarCheckBoxesAndRadios) {
  auto* track = vcl::addControl<vcl::TrackBar>(&form, 10, 10, 112, 30);
  track->Max = 100;
  int moves = 0;
  track->onChange = [&](vcl::Ctl*) { ++moves; };
  // Column 56 is the middle of the 112 wide track, so the press jumps straight to 50 of 100.
  mouse(form.hwnd, WM_LBUTTONDOWN, 10 + 56, 25, MK_LBUTTON);
  EXPECT_EQ(track->Position, 50);
  // Column 200 is outside the control, yet the drag still reaches it while the button is held, and
  // the position is limited to Max.
  mouse(form.hwnd, WM_MOUSEMOVE, 10 + 200, 25, MK_LBUTTON);  // dragged past the end
  EXPECT_EQ(track->Position, 100);
  mouse(form.hwnd, WM_LBUTTONUP, 10 + 200, 25);
  // One change for the press and one for the drag; the release adds none.
  EXPECT_EQ(moves, 2);
  track->setPosition(0, false);
  auto r = ctltest::render(form);
  EXPECT_EQ(r.at(10 + 1, 25 - 10), RGB(0, 120, 215));  // thumb frame 0xD77800, not hovered
  EXPECT_EQ(r.at(10 + 50, 25), RGB(214, 214, 214));    // the track

  auto* a = vcl::addCheckBox(&form, 10, 60, 100, 20);
  auto* b = vcl::addCheckBox(&form, 10, 90, 100, 20);
  auto* box = vcl::addCheckBox(&form, 10, 120, 100, 20);
  a->radio = b->radio = true;
  int changed = 0;
  box->onCheckChanged = [&](vcl::Ctl*) { ++changed; };
  click(form.hwnd, 15, 70);
  click(form.hwnd, 15, 100);
  click(form.hwnd, 15, 130);
  // The first click checked this radio and the click on the second one cleared it. The plain check
  // box takes no part in that exclusion.
  EXPECT_FALSE(a->checked);
  EXPECT_TRUE(b->checked);
  EXPECT_TRUE(box->checked);
  EXPECT_EQ(changed, 1);
  click(form.hwnd, 15, 130);
  EXPECT_FALSE(box->checked);
  b->Caption = u"Both";
  r = ctltest::render(form);
  EXPECT_GT(count(r, 28, 90, 110, 110, [](COLORREF c) { return GetRValue(c) < 100; }), 3);  // caption right of the box
}

// A timer callback of this kind gets no user data, so the dialog is handed over through this
// pointer. It is null whenever no modal loop is under test.
vcl::Form* modalUnderTest = nullptr;
void CALLBACK endModalUnderTest(HWND, UINT, UINT_PTR id, DWORD) {
  // System timers repeat, so the callback stops its own timer first and fires only once.
  KillTimer(nullptr, id);
  if (modalUnderTest) modalUnderTest->endModal(-1);
}

TEST_F(Painted, ButtonEndsTheModalLoopWithItsResult) {
  vcl::Form dialog;
  ctltest::makeBlankForm(dialog, 200, 100, form.hwnd);
  auto* ok = vcl::addButton(&dialog, 20, 20, 80, 25);
  ok->ModalResult = 1;
  ok->Caption = u"OK";
  int clicks = 0;
  ok->onClick = [&](vcl::Ctl*) { ++clicks; };
  // showModal does not return until the loop ends, so the click has to be scheduled beforehand and
  // is delivered from within the loop.
  vcltest::after(100, [&] { click(dialog.hwnd, 50, 30); });
  modalUnderTest = &dialog;
  // If the button fails to end the loop, this ends it after 3 seconds with -1, and the test fails
  // on the result in place of hanging.
  const UINT_PTR watchdog = SetTimer(nullptr, 0, 3000, &endModalUnderTest);
  EXPECT_EQ(dialog.showModal(form.hwnd), 1);
  KillTimer(nullptr, watchdog);
  modalUnderTest = nullptr;
  EXPECT_EQ(clicks, 1);
  // Not running modally, only the click handler runs.
  dialog.show(SW_SHOWNA);
  click(dialog.hwnd, 50, 30);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(IsWindowVisible(dialog.hwnd));
}

// The drag starts at 202, so moving to 252 adds 50 to the left panel's 200. The splitter then
// covers 250 to 254 and the client panel starts at 255.
TEST_F(Painted, SplitterDragsItsSibling) {
  vcl::Panel* left = vcl::addPanel(&form, 0, 0, 200, 320);
  left->Align = vcl::Align::Left;
  auto* s = vcl::addControl<vcl::Splitter>(&form, 200, 0, 5, 320);
  s->Align = vcl::Align::Left;
  vcl::Panel* rest = vcl::addPanel(&form, 205, 0, 215, 320);
  rest->Align = vcl::Align::Client;
  form.realign();
  int moved = 0;
  s->onMoved = [&](vcl::Ctl*) { ++moved; };
  mouse(form.hwnd, WM_MOUSEMOVE, 202, 100);
  mouse(form.hwnd, WM_LBUTTONDOWN, 202, 100, MK_LBUTTON);
  mouse(form.hwnd, WM_MOUSEMOVE, 252, 100, MK_LBUTTON);
  EXPECT_EQ(left->width(), 250);
  EXPECT_EQ(rest->left(), 255);
  mouse(form.hwnd, WM_MOUSEMOVE, 0, 100, MK_LBUTTON);
  // Unlimited, the drag back to 0 would give 200 - 202 = -2; the sibling is held at 30.
  EXPECT_EQ(left->width(), 30);
  mouse(form.hwnd, WM_LBUTTONUP, 0, 100);
  // The event counts finished drags: two moves and a release report once.
  EXPECT_EQ(moved, 1);
}

TEST_F(Painted, TimerControlTicksOnTheSystemTimer) {
  vcl::TimerCtl timer;
  timer.Interval = 10;
  int ticks = 0;
  timer.onTick = [&] { ++ticks; };
  timer.setEnabled(true);
  const uintptr_t id = timer.timerId;
  timer.setEnabled(true);
  // Enabling a running timer must not start a second system timer, so the id stays the same.
  EXPECT_EQ(timer.timerId, id);
  EXPECT_TRUE(pumpFor(1000, [&] { return ticks >= 3; }));
  timer.setEnabled(false);
  const int seen = ticks;
  // Six intervals long, so a timer that was still alive would show itself by further ticks.
  pumpFor(60);
  EXPECT_EQ(ticks, seen);
  // Stopping also removes the entry under the old id from the registry.
  EXPECT_EQ(vcl::timerRegistry().count(id), 0u);
  timer.setInterval(5);
  EXPECT_EQ(timer.timerId, 0u);  // a stopped timer stays stopped
}

TEST_F(Painted, ImagesAndLabels) {
  vcl::Bitmap* mic = vcl::getPackBitmap("MIC");
  ASSERT_NE(mic, nullptr);
  auto* img = vcl::addImage(&form, 10, 10, 80, 40);
  img->picture = mic;
  // The scale is the smaller of 80/28 and 40/28, giving 40 x 40. Centred in 80 columns this leaves
  // 20 free on each side, so the picture fills form columns 30 to 69.
  img->Stretch = img->Proportional = true;  // 28 x 28 in 80 x 40: 40 x 40 from x 20
  auto* framed = vcl::addImage(&form, 100, 10, 30, 30);
  framed->fillColor = RGB(255, 255, 255);
  auto* label = vcl::addLabel(&form, 10, 60, 100, 20);
  label->Color = RGB(255, 255, 200);
  label->ParentColor = false;
  label->Transparent = true;
  auto r = ctltest::render(form);
  EXPECT_EQ(count(r, 10, 10, 30, 50, [](COLORREF c) { return c != kBack; }), 0);
  EXPECT_EQ(count(r, 70, 10, 90, 50, [](COLORREF c) { return c != kBack; }), 0);
  EXPECT_GT(count(r, 30, 10, 70, 50, [](COLORREF c) { return c != kBack; }), 100);
  // An image with no picture assigned still shows its grey border and its fill colour.
  EXPECT_EQ(r.at(100, 10), RGB(200, 200, 200));
  EXPECT_EQ(r.at(115, 25), RGB(255, 255, 255));
  // Transparent wins over the label's own colour; that colour appears only after the flag is
  // cleared.
  EXPECT_EQ(r.at(50, 70), kBack);
  label->Transparent = false;
  r = ctltest::render(form);
  EXPECT_EQ(r.at(50, 70), RGB(255, 255, 200));
}

// Dark pixels in the left and right halves of a label painted into a mirrored 120 x 20 DC.
std::pair<int, int> inkInMirroredDc(vcl::Label& label) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 120;
  // A negative height makes the bitmap top-down, so pixel (x, y) is at index y * 120 + x.
  bi.bmiHeader.biHeight = -20;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // White ground is needed because the count below takes every pixel with a low byte under 100 as
  // ink, and untouched black would count too.
  std::fill(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 120 * 20, 0xFFFFFFu);
  // From here GDI mirrors x: logical column 0 lands in the rightmost column. The bits in memory
  // keep their physical order, so the count sees where the ink really fell.
  SetLayout(dc, LAYOUT_RTL);
  label.paint(dc, 0, 0);
  // GDI may batch drawing calls, so they must be flushed before the bits are read directly.
  GdiFlush();
  int left = 0, right = 0;
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x)
      if ((px[y * 120 + x] & 0xFF) < 100) (x < 60 ? left : right)++;
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return {left, right};
}

TEST_F(Painted, DirectDrawIgnoresAMirroredLayout) {
  vcl::Label* label = vcl::addLabel(&form, 0, 0, 120, 20);
  label->Transparent = true;
  label->setText(u"12345");
  // The bounds are set again after the text so that the label is as wide as the 120 pixel DC; only
  // then do the left and right halves tell the alignment.
  label->setBounds(0, 0, 120, 20);
  auto mirrored = inkInMirroredDc(*label);
  EXPECT_GT(mirrored.second, 0);  // drawn through the mirror: the text lands on the right
  EXPECT_EQ(mirrored.first, 0);
  label->directDraw = true;
  auto direct = inkInMirroredDc(*label);
  EXPECT_GT(direct.first, 0);  // drawn directly: left-aligned as written
  EXPECT_EQ(direct.second, 0);
  label->WordWrap = true;  // with word wrap it draws like any other label
  auto wrapped = inkInMirroredDc(*label);
  EXPECT_GT(wrapped.second, 0);
  EXPECT_EQ(wrapped.first, 0);
}

// The control covers columns 10 to 209. The box is looked for in the last 13 columns, and the
// caption must end 18 columns before the right edge.
TEST_F(Painted, RightToLeftCheckBoxHasItsBoxOnTheRight) {
  vcl::CheckBox* box = vcl::addCheckBox(&form, 10, 10, 200, 20);
  box->rightToLeft = true;
  box->boxRight = true;
  box->Caption = u"\u062a\u0630\u0643\u0631\u0646\u064a";
  auto r = ctltest::render(form);
  auto changed = [](COLORREF c) { return c != kBack; };
  EXPECT_GT(count(r, 210 - 13, 13, 210, 27, changed), 10);  // the box at the right edge
  EXPECT_EQ(count(r, 10, 10, 60, 30, changed), 0);          // nothing at the far left
  EXPECT_GT(count(r, 120, 10, 210 - 18, 30, changed), 5);   // the caption right-aligned left of the box
}

}  // namespace
