// The vote windows of an offline room window under Wine: the composer's Send follows the texts'
// validity, edits are flat in a frame, the primary and light buttons; in Arabic every control
// changes sides and reads from the right; the result's bars scale against the answers and fill
// from the right in Arabic; a desktop theme change recolours open windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "resources/language.h"
#include "room_dialogs/desktop_theme_win32.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "social/social_room_part_win32.h"
#include "social/vote_window_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/paint_math.h"
#include "toolkit/progress_marquee.h"

namespace {

// GoogleTest makes a new fixture object, and so a new room, for each test. Windows a test makes
// are locals of its body, so they are destroyed before the room they were built on.
struct VoteWindowsTest : ::testing::Test {
  app::RoomWin room;

  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
    room_test::registerAvatarLists();
  }
  void SetUp() override {
    room.session.sessionId = "0123456789abcdef0123456789abcdef";
    room.session.username = "root";
    room.session.role = "root";
    room.session.roomKey = "qa";
    // A fatal failure in SetUp keeps the test body from running, so the tests use the room form
    // without checking it again.
    ASSERT_TRUE(room.buildFromForm(false));
  }
  // The language is a global. The Arabic tests set it to 1, and a later test would be laid out
  // mirrored if it were not put back; TearDown also runs after a failed ASSERT.
  void TearDown() override { app::uiLanguage = 0; }

  // The windows must be held by a shared_ptr, since showError calls shared_from_this. The drop
  // callback does nothing, so a closed window is merely hidden until the test lets go of its
  // pointer.
  std::shared_ptr<app::VoteWin> make(app::VoteWin::Kind kind) {
    return std::make_shared<app::VoteWin>(room, kind, [](app::VoteWin*) {});
  }
  static app::RoomUser sender() {
    app::RoomUser u;
    u.id = "fedcba9876543210fedcba9876543210";
    u.username = "TestAdmin";
    u.displayName = u"TestAdmin";
    return u;
  }
};

void setText(vcl::Form& f, const char* name, const char16_t* text) {
  vcl::Edit* e = f.findEdit(name);
  ASSERT_TRUE(e && e->hwnd) << name;
  e->setText(text);  // notifies the window as typing does
}

TEST_F(VoteWindowsTest, SendFollowsTheTextsAndEditsAreFramed) {
  auto w = make(app::VoteWin::Own);
  ASSERT_TRUE(w->buildCompose());
  vcl::Form& f = *w->form();
  vcl::GlossyBtn* ok = f.findGlossyBtn("btnOK");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->Enabled);
  // The options are filled first, so that at the next check the question's length alone keeps Send
  // disabled: four code points are below kVoteQuestionMin of 5, and the fifth one enables it.
  setText(f, "txto1", u"Yes");
  setText(f, "txtO2", u"No");
  setText(f, "txtO3", u"Maybe");
  setText(f, "txtMessage", u"Four");
  EXPECT_FALSE(ok->Enabled) << "a question of 4 characters";
  setText(f, "txtMessage", u"Five!");
  EXPECT_TRUE(ok->Enabled);
  setText(f, "txtO2", u"");
  EXPECT_FALSE(ok->Enabled) << "an empty option";

  for (const char* name : {"txtMessage", "txto1", "txtO2", "txtO3"}) {
    vcl::Edit* e = f.findEdit(name);
    // frameEdit puts the frame one pixel outside the edit, hence left - 1 and width + 2. The
    // missing client edge shows that the native edit was made again flat.
    vcl::Ctl* frame = f.findByName(std::string(name) + "Frame");
    ASSERT_TRUE(frame) << name;
    EXPECT_EQ(frame->left(), e->left() - 1);
    EXPECT_EQ(frame->width(), e->width() + 2);
    EXPECT_EQ(GetWindowLongW(e->hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0) << name;
  }
  // The limits survive the edits being made again.
  EXPECT_EQ(SendMessageW(f.findEdit("txtMessage")->hwnd, EM_GETLIMITTEXT, 0, 0), 200);
  EXPECT_EQ(SendMessageW(f.findEdit("txto1")->hwnd, EM_GETLIMITTEXT, 0, 0), 50);
  // Send is the solid primary button, readable when disabled; Cancel the light one.
  EXPECT_TRUE(ok->solidFace);
  EXPECT_NE(ok->disabledTextColor, 0xFFFFFFFFu);
  EXPECT_EQ(f.findGlossyBtn("btnCancel")->Color, 0xFFFFFFu);
}

TEST_F(VoteWindowsTest, ArabicWindowsReadFromTheRight) {
  // Has to come before the build, because the form is mirrored once, while it is loaded.
  app::uiLanguage = 1;
  auto w = make(app::VoteWin::Own);
  ASSERT_TRUE(w->buildCompose());
  vcl::Form& f = *w->form();
  EXPECT_LT(f.findByName("Image2")->left(), f.findByName("Image3")->left()) << "close on the left, icon on the right";
  EXPECT_LT(f.findGlossyBtn("btnCancel")->left(), f.findGlossyBtn("btnOK")->left());
  // Mirroring turns a left position x of a control w wide into form width - x - w. The option edit
  // is 230 wide at 20, the bar 84 wide at 258.
  EXPECT_EQ(f.findEdit("txto1")->left(), f.width() - 20 - 230);
  EXPECT_EQ(f.findByName("barA")->left(), f.width() - 258 - 84);
  vcl::CheckBox* admins = f.findCheckBox("CheckBox2");
  EXPECT_TRUE(admins->rightToLeft && admins->boxRight);
  // The style is read from the native window, so this also covers the edit being made again after
  // mirroring with its new alignment.
  for (const char* name : {"txtMessage", "txto1"})
    EXPECT_NE(GetWindowLongW(f.findEdit(name)->hwnd, GWL_STYLE) & ES_RIGHT, 0) << name;

  auto got = make(app::VoteWin::Received);
  ASSERT_TRUE(got->buildReceived(sender(), {sender().id, "Which day?", "Friday", "Saturday", "Sunday"}, "v1"));
  vcl::Form& g = *got->form();
  vcl::CheckBox* first = g.findCheckBox("chkA1");
  EXPECT_TRUE(first->rightToLeft && first->boxRight);
  EXPECT_EQ(first->Caption, u"Friday");
  EXPECT_EQ(g.findGlossyBtn("lblBy")->TextAlign, vcl::TextAlignment::Right);
  EXPECT_FALSE(g.findGlossyBtn("btnOK")->Enabled) << "nothing chosen yet";
}

TEST_F(VoteWindowsTest, ResultBarsScaleAgainstTheAnswers) {
  // Max is the total from two answers on and 1 below that: 7 + 3 + 1 gives 11, a lone answer fills
  // its bar, and no answers leave Max at 1 instead of 0.
  struct Case {
    std::array<int, 3> counts;
    int max;
  } cases[] = {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{1, 1, 0}, 2}, {{7, 3, 1}, 11}};
  for (const Case& c : cases) {
    auto w = make(app::VoteWin::Result);
    // Eight fields: the owner, the question, then each option followed by its count. buildResult
    // draws from the separate counts array, not from the count fields.
    std::vector<std::string> fields = {sender().id, "Question?",
                                       "A",         std::to_string(c.counts[0]),
                                       "B",         std::to_string(c.counts[1]),
                                       "C",         std::to_string(c.counts[2])};
    ASSERT_TRUE(w->buildResult(sender(), fields, c.counts));
    vcl::Form& f = *w->form();
    const char* bars[] = {"barA", "barB", "barC"};
    for (int i = 0; i < 3; ++i) {
      vcl::ProgressMarquee* bar = f.findProgressMarquee(bars[i]);
      EXPECT_EQ(bar->Max, c.max) << c.counts[0] << c.counts[1] << c.counts[2];
      EXPECT_EQ(bar->Position, c.counts[size_t(i)]);
      EXPECT_TRUE(bar->Visible);
    }
    EXPECT_FALSE(f.findGlossyBtn("btnOK")->Visible);
    EXPECT_EQ(f.findGlossyBtn("btnCancel")->left(), f.findGlossyBtn("btnOK")->left());
    EXPECT_EQ(f.findGlossyBtn("btnCancel")->Caption, u"OK");
  }
}

// The bar as it paints itself, pixel by pixel.
std::vector<COLORREF> paintedBar(vcl::ProgressMarquee& bar) {
  const int W = bar.width(), H = bar.height();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made compatible with the screen, because a new memory DC holds a one-pixel monochrome bitmap
  // and would give a monochrome one.
  HBITMAP bmp = CreateCompatibleBitmap(screen, W, H);
  HGDIOBJ old = SelectObject(dc, bmp);
  bar.paint(dc, 0, 0);
  std::vector<COLORREF> px;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px.push_back(GetPixel(dc, x, y));
  // GDI does not delete a bitmap still selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return px;
}

TEST_F(VoteWindowsTest, ResultBarsFillFromTheRightInArabic) {
  for (int language : {0, 1}) {
    app::uiLanguage = language;
    auto w = make(app::VoteWin::Result);
    ASSERT_TRUE(w->buildResult(sender(), {sender().id, "Question?", "A", "1", "B", "2", "C", "0"}, {1, 2, 0}));
    vcl::ProgressMarquee* bar = w->form()->findProgressMarquee("barA");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->rightToLeft, language == 1);
    const int W = bar->width(), H = bar->height();
    ASSERT_GT(W, 10);
    vcl::PixelBuffer want(W, H);
    vcl::drawProgressBar(want.view(), bar->Color, bar->Position, bar->Max);
    if (language == 1) vcl::mirrorColumns(want.view());
    const std::vector<COLORREF> got = paintedBar(*bar);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) wrong += got[size_t(y * W + x)] != vcl::fromPixel(want.at(x, y));
    EXPECT_EQ(wrong, 0) << "language " << language;
    // A third filled: the filled end is on the reading side, the other end the bare track.
    vcl::PixelBuffer track(W, H);
    vcl::drawProgressBar(track.view(), bar->Color, 0, bar->Max);
    // Both points lie three pixels in from their edge. With 1 of 3 answers the fill reaches one
    // and not the other, and a pixel counts as filled where it differs from a bar at position 0.
    const int y = H / 2, left = 3, right = W - 4;
    auto filled = [&](int x) { return got[size_t(y * W + x)] != vcl::fromPixel(track.at(x, y)); };
    EXPECT_EQ(filled(left), language == 0) << language;
    EXPECT_EQ(filled(right), language == 1) << language;
  }
}

// The accent-coloured parts of a vote form, which follow its title bar.
void expectAccent(vcl::Form& f, uint32_t accent, const char* when) {
  for (const char* name : {"txtMessageFrame", "txto1Frame"}) {
    vcl::Ctl* frame = f.findByName(name);
    if (!frame) continue;  // the result window has no edits
    EXPECT_EQ(uint32_t(frame->Color), accent) << name << " " << when;
  }
  EXPECT_EQ(uint32_t(f.findProgressMarquee("barA")->Color), accent) << when;
  EXPECT_EQ(uint32_t(f.findGlossyBtn("btnOK")->Color), accent) << when;
  EXPECT_EQ(uint32_t(f.findGlossyBtn("btnCancel")->ColorFrame), accent) << when;
}

TEST_F(VoteWindowsTest, ThemeChangeRecoloursOpenVoteWindows) {
  room.applyDesktopTheme(JsonValue{});  // the room form's own theme first
  auto part = app::makeSocialRoomPart(room);
  ASSERT_TRUE(part->openVoteComposer());
  vcl::Form* composer = nullptr;
  // The part keeps its composer to itself, so it is looked up among the windows owned by the room.
  // This must happen before the result window is made, which is loaded from the same form and has
  // a txto1 too.
  for (vcl::Form* owned : app::formsOwnedBy(room.form->hwnd))
    if (owned->findEdit("txto1")) composer = owned;
  ASSERT_TRUE(composer) << "the part opened its composer";
  auto result = make(app::VoteWin::Result);
  ASSERT_TRUE(result->buildResult(sender(), {sender().id, "Question?", "A", "1", "B", "0", "C", "0"}, {1, 0, 0}));
  const uint32_t before = uint32_t(composer->findByName("pnlTT")->Color);
  expectAccent(*composer, before, "before");

  JsonValue theme;
  ASSERT_TRUE(app::parseJson(
      R"({"settings":{"desktopTheme":["#F0F0F0","#1E64C8","#C8D2DC","#101010","#0A3278"],"desktopThemeFlat":false}})",
      theme));
  room.applyDesktopTheme(theme);
  part->applyDesktopTheme(theme);
  // The result window was made here and not by the part, so it is recoloured by its own call,
  // after the room has taken the new theme.
  result->applyTheme();
  const uint32_t after = uint32_t(composer->findByName("pnlTT")->Color);
  // Without this the checks below could pass on a theme that changed nothing.
  ASSERT_NE(after, before) << "the theme changes the title bar";
  expectAccent(*composer, after, "composer after");
  expectAccent(*result->form(), uint32_t(result->form()->findByName("pnlTT")->Color), "result after");
  EXPECT_EQ(uint32_t(result->form()->findProgressMarquee("barA")->Color), after);
  part.reset();
}

}  // namespace
