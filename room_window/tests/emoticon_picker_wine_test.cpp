// The emoticons window and button of an offline room window under Wine: the rapid presses against a
// fake clock (the third opens the entry-sound dialog, a pause starts again), a release outside the
// button, Escape, Backspace over a surrogate pair, and the window kept inside the work area.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/net_client.h"
#include "core/settings.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "room_state/room_features.h"
#include "room_window/emoticon_picker_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"

namespace {

// Counts the entry-sound dialog requests instead of opening it.
struct ToneDialogProbe : app::RoomFeatures {
  int* opened;
  explicit ToneDialogProbe(int* counter) : opened(counter) {}
  bool openMicEntryToneDialog() override {
    ++*opened;
    return true;
  }
};

struct PickerTest : ::testing::Test {
  std::unique_ptr<app::RoomWin> room;
  vcl::GlossyBtn* smiles = nullptr;
  int dialogs = 0;
  uint64_t now = 100000;

  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
    net::init();
  }

  void SetUp() override {
    app::settings = app::Settings();
    app::settings.soundAlerts = false;
    room = std::make_unique<app::RoomWin>();
    ASSERT_TRUE(room->buildFromForm(false));
    room->features.add(std::make_unique<ToneDialogProbe>(&dialogs));
    room->picker->clock = [this] { return now; };
    smiles = room->form->findGlossyBtn("btnSmiles");
    ASSERT_NE(smiles, nullptr);
    room->form->show(SW_SHOW);
    vcl::pumpPendingMessages();
  }
  void TearDown() override { room.reset(); }

  // A left press on the emoticons button and its release dx pixels to the right, at the clock's ms.
  void pressSmiles(uint64_t at, int dx = 0) {
    now = at;
    const vcl::Ctl::Point o = smiles->formOffset();
    const int x = o.x + smiles->width() / 2, y = o.y + smiles->height() / 2;
    SendMessageW(room->form->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(room->form->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x + dx, y));
    vcl::pumpPendingMessages();
  }
  bool pickerShown() const { return room->picker->visible(); }
};

TEST_F(PickerTest, TheThirdRapidPressOpensTheEntrySoundDialogInsteadOfThePicker) {
  pressSmiles(100000);
  EXPECT_TRUE(pickerShown());
  EXPECT_TRUE(smiles->Down);
  pressSmiles(100600);
  EXPECT_EQ(room->picker->presses.count, 2);
  EXPECT_EQ(dialogs, 0);
  pressSmiles(101200);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(room->picker->presses.count, 0);
  EXPECT_FALSE(pickerShown());
  EXPECT_FALSE(smiles->Down);
  // The next press starts a new series.
  pressSmiles(101300);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(pickerShown());
}

TEST_F(PickerTest, APauseOrAReleaseOutsideTheButtonStartsTheSeriesAgain) {
  pressSmiles(100000);
  pressSmiles(100500);
  pressSmiles(101700);  // 1200 ms later: a first press again
  EXPECT_EQ(room->picker->presses.count, 1);
  pressSmiles(101800, smiles->width());  // released beside the button: no click, no count
  EXPECT_EQ(room->picker->presses.count, 0);
  pressSmiles(101900);
  pressSmiles(102000);
  EXPECT_EQ(dialogs, 0);
  pressSmiles(102100);
  EXPECT_EQ(dialogs, 1);
}

TEST_F(PickerTest, EscapeHidesAndBackspaceRemovesAWholeSurrogatePair) {
  room->composer->setText(u"ab\U0001F600");
  room->showEmoticons();
  HWND picker = room->picker->form()->hwnd;
  SendMessageW(picker, WM_CHAR, 8, 1);
  EXPECT_EQ(room->composer->text(), u"ab");
  room->showEmoticons();
  SendMessageW(picker, WM_CHAR, 0x0640, 1);  // tatweel is not typed
  SendMessageW(picker, WM_CHAR, u'c', 1);
  EXPECT_EQ(room->composer->text(), u"abc");
  SendMessageW(picker, WM_KEYDOWN, VK_ESCAPE, 1);
  vcl::pumpPendingMessages();
  EXPECT_FALSE(pickerShown());
  EXPECT_FALSE(smiles->Down);
}

TEST_F(PickerTest, TheWindowStaysInsideTheWorkArea) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(room->form->hwnd, MONITOR_DEFAULTTONEAREST), &mi));
  // The room window hanging over the bottom-right corner.
  SetWindowPos(room->form->hwnd, nullptr, mi.rcWork.right - 200, mi.rcWork.bottom - 100, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  room->showEmoticons();
  RECT r{};
  GetWindowRect(room->picker->form()->hwnd, &r);
  EXPECT_EQ(r.right, mi.rcWork.right);
  EXPECT_LE(r.bottom, mi.rcWork.bottom);
  EXPECT_GE(r.left, mi.rcWork.left);
  EXPECT_GE(r.top, mi.rcWork.top);
}

}  // namespace
