// The vote windows of an offline room window under Wine: the composer's Send follows the texts'
// validity, edits are flat in a frame, the primary and light buttons; in Arabic every control
// changes sides and reads from the right; the result's bars scale against the answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/language.h"
#include "room/room_win32.h"
#include "room/tests/room_wine_support.h"
#include "social/vote_window_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/progress_marquee.h"

namespace {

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
    ASSERT_TRUE(room.buildFromForm(false));
  }
  void TearDown() override { app::uiLanguage = 0; }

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
  app::uiLanguage = 1;
  auto w = make(app::VoteWin::Own);
  ASSERT_TRUE(w->buildCompose());
  vcl::Form& f = *w->form();
  EXPECT_LT(f.findByName("Image2")->left(), f.findByName("Image3")->left()) << "close on the left, icon on the right";
  EXPECT_LT(f.findGlossyBtn("btnCancel")->left(), f.findGlossyBtn("btnOK")->left());
  EXPECT_EQ(f.findEdit("txto1")->left(), f.width() - 20 - 230);
  EXPECT_EQ(f.findByName("barA")->left(), f.width() - 258 - 84);
  vcl::CheckBox* admins = f.findCheckBox("CheckBox2");
  EXPECT_TRUE(admins->rightToLeft && admins->boxRight);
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
  struct Case {
    std::array<int, 3> counts;
    int max;
  } cases[] = {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{1, 1, 0}, 2}, {{7, 3, 1}, 11}};
  for (const Case& c : cases) {
    auto w = make(app::VoteWin::Result);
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

}  // namespace
