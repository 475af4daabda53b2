// The entry-sound dialog: the user picks an audio file (decoded on a worker thread into the 16 kHz
// mono tone), keeps it as the own microphone entry tone, or restores the room's original sound.
// Built in code; runs modally over the room window. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "room_dialogs/desktop_theme.h"
#include "talk_floor/entry_tone_decode_win32.h"
#include "toolkit/form.h"

namespace vcl {
class Label;
class GlossyBtn;
}  // namespace vcl

namespace app {

class RoomWin;

// The buttons' accent: the desktop theme's accent once the room took its palette, else the
// room's own green (32, 111, 105).
vcl::Color micToneAccent(const ThemePalette& palette);

class MicToneDialog {
 public:
  // tonePath: the tone file; rightToLeft: the Arabic layout; accent: the buttons' frame colour (their
  // faces are it blended 77 % toward white, pressed 54 %). The window's class is "IvraMicEntryTone".
  MicToneDialog(std::u16string tonePath, bool rightToLeft, vcl::Color accent);
  ~MicToneDialog();
  MicToneDialog(const MicToneDialog&) = delete;
  MicToneDialog& operator=(const MicToneDialog&) = delete;

  // Makes the form and its window (owned by owner).
  bool build(HWND owner);
  // Browse: the system's open-file dialog, then decoding of the pick.
  void browse();
  // Decodes the file on a detached worker; its result comes back through the UI thread while the
  // dialog lives.
  void startDecode(const std::wstring& path);
  void onDecoded(ToneDecode code, std::string wav, const std::wstring& path);
  void ok();
  void restore();

  vcl::Form form;
  vcl::Label *title = nullptr, *status = nullptr;
  vcl::GlossyBtn *browseButton = nullptr, *okButton = nullptr, *restoreButton = nullptr;
  std::string pending;  // the decoded tone waiting for OK
  bool closed = false;  // OK or Restore succeeded, or Escape

 private:
  void close();
  std::u16string tonePath_;
  bool rtl_;
  vcl::Color accent_;
  std::shared_ptr<bool> alive_;
};

// Opens the dialog over the room window (nothing while the room is being left).
void showMicEntryToneDialog(RoomWin& room);

}  // namespace app
