/*
 * Checks the own microphone entry tone from decoding to dialog and writes one PASS or FAIL line
 * per check to the report. The fixtures are decoded first on a worker thread, and the first
 * decoded WAV is then saved, played and removed in the data directory. After that an offline room
 * window receives simulated clicks on its emoticons button, up to the third one that opens the
 * sound dialog. The global settings and language are changed for the room's lifetime and put back
 * before the report is closed.
 */
#include "room_window/room_talk_selftest_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "resources/language.h"
#include "room_window/emoticon_picker_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "talk_floor/entry_tone_decode_win32.h"
#include "talk_floor/entry_tone_file.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// The order matters: results are checked by index, and the first two files are the ones whose
// decoded WAV is kept.
constexpr const wchar_t* kFixtures[] = {L"mic-short.mp3", L"mic-20.wav", L"mic-over.wav", L"mic-invalid.mp3"};

struct Decoded {
  // Each starting value is one that its check rejects: the first three are not the expected Ok, Ok
  // and TooLong, and the last is Ok where Unreadable is expected. A decode that never ran
  // therefore cannot pass.
  ToneDecode codes[4] = {ToneDecode::Unreadable, ToneDecode::Unreadable, ToneDecode::Unreadable, ToneDecode::Ok};
  std::string wav[2];
};

// Runs on its own thread: each decode sets up its own COM apartment and Media Foundation.
void decodeMicToneFixtures(const std::wstring& folder, Decoded& out) {
  for (int i = 0; i < 4; ++i) {
    std::string wav;
    out.codes[i] = decodeAudioFileToWav(folder + kFixtures[i], wav);
    if (i < 2) out.wav[i] = std::move(wav);
  }
}

bool looksLikeWav(const std::string& wav) {
  // Expects the plain layout with the data chunk's tag at offset 36 and its size at 40, so samples
  // start at 44. The minimum of 45 bytes demands at least one byte of sound.
  return wav.size() >= 45 && wav.compare(0, 4, "RIFF") == 0 && wav.compare(8, 4, "WAVE") == 0 &&
         wav.compare(36, 4, "data") == 0;
}

// Copies unit by unit, which loses nothing because wchar_t is 16 bits wide on Windows.
std::u16string toU16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// A left press and release at x, y of the form, sent as the window would receive them.
void clickAt(HWND hwnd, int x, int y, bool doubleClick) {
  // SendMessageW returns after the handler has run; the pump afterwards delivers whatever the
  // handler posted, so checks can follow directly.
  SendMessageW(hwnd, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  vcl::pumpPendingMessages();
}

}  // namespace

int micEntryToneSelfTest(const std::wstring& reportPath) {
  const wchar_t* isolated = _wgetenv(L"IVRA_DATA_DIR");
  // The test saves and deletes a tone file, so it refuses to start without a data directory named
  // for it.
  if (!isolated || !*isolated) return 2;
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int failed = 0;
  auto check = [&](bool pass, const char* caption) {
    std::fprintf(file, "%s %s\n", pass ? "PASS" : "FAIL", caption);
    if (!pass) ++failed;
  };

  const size_t slash = reportPath.find_last_of(L"\\/");
  // Keeps the trailing separator so that a fixture name can be appended directly. A report path
  // without a folder gives an empty string, and the fixtures are then looked for in the current
  // directory.
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : reportPath.substr(0, slash + 1);
  Decoded decoded;
  std::thread worker([&] { decodeMicToneFixtures(folder, decoded); });
  // Joined at once: the thread is there for its own COM setup, not for parallel work, and the
  // results are complete before the first check.
  worker.join();
  check(decoded.codes[0] == ToneDecode::Ok && looksLikeWav(decoded.wav[0]), "MP3 decodes into playable PCM WAV");
  // The exact size pins both length and format: 44 header bytes plus 640000 bytes of samples,
  // which is 32000 bytes for each of the 20 seconds.
  check(decoded.codes[1] == ToneDecode::Ok && decoded.wav[1].size() == 640044 && looksLikeWav(decoded.wav[1]),
        "A WAV of exactly 20 seconds is accepted and resampled");
  check(decoded.codes[2] == ToneDecode::TooLong, "One sample beyond 20 seconds is rejected");
  check(decoded.codes[3] == ToneDecode::Unreadable, "Invalid audio is rejected");

  const std::u16string tone = micEntryTonePath(toU16(dataDir()));
  // The directory must hold no tone yet; one left behind makes the save check fail.
  const bool before = hasCustomMicEntryTone(tone);
  const bool saved = saveMicEntryTone(tone, decoded.wav[0]);
  check(!before && saved && hasCustomMicEntryTone(tone), "The normalized tone is saved locally");
  const std::wstring toneW(tone.begin(), tone.end());
  // SND_NODEFAULT keeps Windows from playing its default sound in place of a missing file.
  const bool played = PlaySoundW(toneW.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
  check(played, "The saved clip starts through the Windows playback API");
  // Stops the asynchronous playback, so the file is no longer being played when it is removed.
  PlaySoundW(nullptr, nullptr, 0);
  const bool removed = removeMicEntryTone(tone);
  check(removed && !hasCustomMicEntryTone(tone), "Restore removes the local override");

  net::init();
  const Settings savedSettings = app::settings;
  const int savedUi = uiLanguage;
  {
    app::settings.language = 1;
    uiLanguage = 1;
    RoomWin room;
    room.session.username = "Mic entry tone fixture";
    room.session.roomName = u"Mic entry tone fixture";
    const bool built = room.buildFromForm(false);
    vcl::GlossyBtn* smiles = built ? room.form->findGlossyBtn("btnSmiles") : nullptr;
    if (smiles && room.picker) {
      // The talk floor's part carries the entry-sound dialog; its floor is never started here.
      room.features.add(std::make_unique<RoomTalk>(room));
      room.form->show(SW_SHOW);
      room.form->show(SW_SHOW);
      vcl::pumpPendingMessages();
      const vcl::Ctl::Point at = smiles->formOffset();
      const int x = at.x + smiles->width() / 2, y = at.y + smiles->height() / 2;
      HWND hwnd = room.form->hwnd;
      clickAt(hwnd, x, y, false);
      check(room.picker->visible(), "One click opens the regular picker");
      // Windows reports the second of two quick presses as a double click and the third as a plain
      // press again, so the three calls pass false, true, false.
      clickAt(hwnd, x, y, true);
      check(room.picker->presses.count == 2 && room.picker->visible(), "Two clicks still use the regular picker");
      const std::wstring png = reportPath + L".png";
      // A picture from an earlier run would otherwise satisfy the check below.
      DeleteFileW(png.c_str());
      dialogSnapshotPath = toU16(png);
      clickAt(hwnd, x, y, false);
      vcl::pumpPendingMessages();
      const bool pictured = GetFileAttributesW(png.c_str()) != INVALID_FILE_ATTRIBUTES;
      // Three signs together show that the dialog opened: the press count went back to 0, the
      // snapshot path was consumed, and the picture exists on disk.
      check(room.picker->presses.count == 0 && dialogSnapshotPath.empty() && pictured,
            "The third click opens the actual hidden settings dialog");
      std::fprintf(file, "Gesture count after test: %d\n", room.picker->presses.count);
      vcl::Image* logo = room.form->findImage("Image9");
      check(logo && !logo->onClick && !logo->popupMenu, "The room logo has no menu trigger");
      vcl::PopupMenu* options = room.form->findPopupMenu("OptionsMenu");
      check(options && !vcl::findMenuItem(options->items, "IvraRoomTools") &&
                vcl::findMenuItem(options->items, "Settings1"),
            "The existing Me arrow has no replacement room tools menu");
      // If no dialog consumed the path, it must not stay set for a later one.
      dialogSnapshotPath.clear();
    } else {
      check(false, "The room opens for the click test");
    }
  }
  // Restored after the block has destroyed the room, so the window keeps the test language until
  // its end.
  app::settings = savedSettings;
  uiLanguage = savedUi;
  std::fprintf(file, "SUMMARY failed=%d\n", failed);
  std::fclose(file);
  return failed ? 1 : 0;
}

}  // namespace app
