// The entry-sound dialog under Wine: its two layouts, its window class and the theme's accent on
// its buttons, what a decoded, too long or unreadable pick shows, OK keeping the tone, Restore
// removing it, and a real pick decoded on the worker.
#include "room_window/room_talk_tone_dialog_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/net_client.h"
#include "graphics/color.h"
#include "talk_floor/entry_tone.h"
#include "talk_floor/entry_tone_file.h"
#include "toolkit/buttons.h"
#include "toolkit/modal.h"
#include "toolkit/panels.h"

namespace {

std::wstring tempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"ivra-tone-dialog-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::u16string u16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// One second of 16 kHz mono silence as the entry tone.
std::string toneWav() { return app::wavHeader(1, 16000, 32000) + std::string(32000, '\0'); }

class ToneDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { app::removeMicEntryTone(tonePath); }
  void TearDown() override { app::removeMicEntryTone(tonePath); }
  std::wstring dir = tempDir();
  std::u16string tonePath = u16(dir) + u"mic-entry.wav";
};

TEST_F(ToneDialogTest, LayoutFollowsTheLanguageAndStartsWithoutAPick) {
  const struct {
    bool rtl;
    int browseLeft, okLeft, restoreLeft;
    const char16_t* title;
  } cases[] = {{false, 16, 16, 146, u"Choose your mic entry sound"}, {true, 274, 282, 76, u"يمكنك تحديد طمرة من هنا"}};
  for (const auto& c : cases) {
    app::MicToneDialog d(tonePath, c.rtl, app::micToneAccent({}));
    ASSERT_TRUE(d.build(nullptr));
    EXPECT_EQ(d.form.ClientWidth, 410);
    EXPECT_EQ(d.form.ClientHeight, 163);
    EXPECT_EQ(d.title->Caption, c.title);
    EXPECT_EQ(d.browseButton->left(), c.browseLeft);
    EXPECT_EQ(d.okButton->left(), c.okLeft);
    EXPECT_EQ(d.restoreButton->left(), c.restoreLeft);
    EXPECT_TRUE(d.browseButton->Enabled);
    EXPECT_FALSE(d.okButton->Enabled);       // nothing picked yet
    EXPECT_FALSE(d.restoreButton->Enabled);  // no own tone to restore from
  }
}

// The buttons take the desktop theme's accent once the room took its palette (the room's green
// before): frame in it, face and pressed face blended 77 % and 54 % toward white.
TEST_F(ToneDialogTest, WindowClassAndTheThemesAccent) {
  const vcl::Color white = vcl::rgb(255, 255, 255), theme = vcl::rgb(180, 40, 90);
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    app::ThemePalette palette;
    palette.taken = taken;
    palette.colours[app::kThemeAccent] = theme;
    const vcl::Color accent = taken ? theme : vcl::rgb(32, 111, 105);
    app::MicToneDialog d(tonePath, false, app::micToneAccent(palette));
    ASSERT_TRUE(d.build(nullptr));
    wchar_t cls[64] = {};
    ASSERT_GT(GetClassNameW(d.form.hwnd, cls, 64), 0);
    EXPECT_EQ(std::wstring(cls), L"IvraMicEntryTone");
    EXPECT_EQ(vcl::Form::fromWindow(d.form.hwnd), &d.form);
    for (vcl::GlossyBtn* b : {d.browseButton, d.okButton, d.restoreButton}) {
      EXPECT_EQ(b->ColorFrame, accent);
      EXPECT_EQ(b->Color, vcl::blendColor(accent, white, 77));
      EXPECT_EQ(b->ColorDown, vcl::blendColor(accent, white, 54));
    }
  }
}

TEST_F(ToneDialogTest, PicksShowTheirResultAndOkKeepsTheTone) {
  ASSERT_TRUE(app::saveMicEntryTone(tonePath, toneWav()));
  app::MicToneDialog d(tonePath, false, app::micToneAccent({}));
  ASSERT_TRUE(d.build(nullptr));
  EXPECT_TRUE(d.restoreButton->Enabled);  // an own tone exists

  d.onDecoded(app::ToneDecode::TooLong, {}, L"C:\\sounds\\long.mp3");
  EXPECT_EQ(d.status->Caption, u"Audio is longer than 20 seconds.");
  EXPECT_FALSE(d.okButton->Enabled);
  d.onDecoded(app::ToneDecode::TooLarge, {}, L"C:\\sounds\\big.wav");
  EXPECT_EQ(d.status->Caption, u"The file exceeds 64 MB.");
  d.onDecoded(app::ToneDecode::Unreadable, {}, L"C:\\sounds\\bad.mp3");
  EXPECT_EQ(d.status->Caption, u"Could not read this audio. Try a valid MP3 or WAV file.");
  d.ok();  // nothing pending: nothing happens
  EXPECT_FALSE(d.closed);

  const std::string picked = app::wavHeader(1, 16000, 4) + std::string("\x01\x02\x03\x04", 4);
  d.onDecoded(app::ToneDecode::Ok, picked, L"C:\\sounds\\bell.wav");
  EXPECT_EQ(d.status->Caption, u"bell.wav");
  EXPECT_TRUE(d.okButton->Enabled && d.browseButton->Enabled);
  d.ok();
  EXPECT_TRUE(d.closed);
  EXPECT_EQ(app::readMicEntryToneFile(tonePath), picked);
}

TEST_F(ToneDialogTest, RestoreRemovesTheOwnToneAndSucceedsWithoutOne) {
  for (bool withTone : {true, false}) {
    if (withTone) {
      ASSERT_TRUE(app::saveMicEntryTone(tonePath, toneWav()));
    }
    app::MicToneDialog d(tonePath, true, app::micToneAccent({}));
    ASSERT_TRUE(d.build(nullptr));
    d.restore();
    EXPECT_TRUE(d.closed) << withTone;
    EXPECT_FALSE(app::hasCustomMicEntryTone(tonePath));
  }
}

TEST_F(ToneDialogTest, APickIsDecodedOnTheWorkerAndComesBackToTheDialog) {
  // 2 s of 44.1 kHz stereo.
  const std::string pcm(2 * 44100 * 4, '\0');
  const std::wstring pick = dir + L"pick.wav";
  FILE* f = _wfopen(pick.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  const std::string wav = app::wavHeader(2, 44100, static_cast<uint32_t>(pcm.size())) + pcm;
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);

  ASSERT_TRUE(net::init());  // the worker's result comes back through the UI thread's queue
  app::MicToneDialog d(tonePath, false, app::micToneAccent({}));
  ASSERT_TRUE(d.build(nullptr));
  d.startDecode(pick);
  EXPECT_EQ(d.status->Caption, u"Checking audio…");
  EXPECT_FALSE(d.browseButton->Enabled || d.okButton->Enabled || d.restoreButton->Enabled);
  const ULONGLONG end = GetTickCount64() + 15000;
  while (!d.browseButton->Enabled && GetTickCount64() < end) {
    vcl::pumpPendingMessages();
    Sleep(10);
  }
  EXPECT_EQ(d.status->Caption, u"pick.wav");
  EXPECT_EQ(d.pending.size(), 64044u);
  EXPECT_TRUE(d.okButton->Enabled);
  net::shutdown();
}

}  // namespace
