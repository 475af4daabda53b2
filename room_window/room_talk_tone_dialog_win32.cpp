/*
 * Lets the user replace the microphone entry sound with an audio file or bring the original back.
 * A chosen file is decoded on a background thread, and the result returns to the UI thread, where
 * it waits in pending until OK saves it. Nothing is written to the tone file before that. A shared
 * alive flag lets a late result be dropped once the dialog is gone. The layout and texts follow
 * the interface language, mirrored for Arabic.
 */
#include "room_window/room_talk_tone_dialog_win32.h"

#include <windows.h>
#include <commdlg.h>

#include <thread>
#include <utility>

#include "core/net_client.h"
#include "core/settings_win32.h"
#include "graphics/color.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "talk_floor/entry_tone_file.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/modal.h"
#include "toolkit/panels.h"

namespace app {

namespace {

const char16_t* text(bool ar, const char16_t* english, const char16_t* arabic) { return ar ? arabic : english; }

void styleButton(vcl::GlossyBtn* button, const std::u16string& caption, vcl::Color accent) {
  const vcl::Color white = vcl::rgb(255, 255, 255);
  button->SingleBorder = true;
  button->Flat = true;
  button->Glossy = false;
  button->ColorFrame = accent;
  button->Color = vcl::blendColor(accent, white, 77);
  button->ColorDown = vcl::blendColor(accent, white, 54);
  button->disabledFaceColor = vcl::rgb(246, 246, 246);
  button->disabledTextColor = vcl::rgb(100, 106, 106);
  button->TextAlign = vcl::TextAlignment::Center;
  button->ownFont = true;
  button->Font.height = -13;
  button->Font.color = vcl::rgb(32, 32, 32);
  button->setCaption(caption);
}

// The bold variant is the one-line heading; the normal one wraps, since the status text may need
// two lines. Both span 16 to 394, the margins that the buttons keep too.
vcl::Label* addText(vcl::Form& form, int top, int height, bool rtl, bool bold) {
  vcl::Label* label = vcl::addLabel(&form, 16, top, 378, height);
  label->AutoSize = false;
  label->Transparent = true;
  label->WordWrap = !bold;
  label->Alignment = rtl ? vcl::TextAlignment::Right : vcl::TextAlignment::Left;
  label->ownFont = true;
  label->Font.height = -13;
  label->Font.bold = bold;
  return label;
}

}  // namespace

// Falls back to a fixed teal while the theme palette has not been taken, when its accent entry is
// not to be used.
vcl::Color micToneAccent(const ThemePalette& palette) {
  return palette.taken ? vcl::Color(palette.colours[kThemeAccent]) : vcl::rgb(32, 111, 105);
}

MicToneDialog::MicToneDialog(std::u16string tonePath, bool rightToLeft, vcl::Color accent)
    : tonePath_(std::move(tonePath)), rtl_(rightToLeft), accent_(accent), alive_(std::make_shared<bool>(true)) {}

// Decodes hold weak references to the flag, so a result that arrives later finds it expired or
// false and does not touch the dialog.
MicToneDialog::~MicToneDialog() { *alive_ = false; }

bool MicToneDialog::build(HWND owner) {
  vcl::installControlClasses();
  form.initBlank(text(rtl_, u"Mic entry sound", u"طمرة المايك"), 410, 163, vcl::FormBorderStyle::Dialog,
                 vcl::BorderIcon::SystemMenu);
  form.Position = vcl::FormPosition::OwnerCenter;
  form.windowClass = L"IvraMicEntryTone";
  title = addText(form, 14, 25, rtl_, true);
  title->setCaption(text(rtl_, u"Choose your mic entry sound", u"يمكنك تحديد طمرة من هنا"));
  status = addText(form, 75, 42, rtl_, false);
  status->setCaption(
      text(rtl_, u"Choose an audio file up to 20 seconds long.", u"اختر ملفًا صوتيًا مدته 20 ثانية أو أقل."));
  // Mirrored around the text column: 16 is the left margin, and 274 plus the width of 120 ends at
  // 394, the right one. The lower row follows the same rule, with 282 plus 112, and keeps a gap of
  // 18 between its two buttons in either direction.
  browseButton = vcl::addGlossyBtn(&form, rtl_ ? 274 : 16, 41, 120, 28);
  styleButton(browseButton, text(rtl_, u"Browse", u"تصفح"), accent_);
  okButton = vcl::addGlossyBtn(&form, rtl_ ? 282 : 16, 121, 112, 28);
  styleButton(okButton, text(rtl_, u"OK", u"موافق"), accent_);
  // Stays disabled until a file has been decoded successfully.
  okButton->setEnabled(false);
  restoreButton = vcl::addGlossyBtn(&form, rtl_ ? 76 : 146, 121, 188, 28);
  styleButton(restoreButton, text(rtl_, u"Restore original sound", u"استعادة الطمرة الأصلية"), accent_);
  restoreButton->setEnabled(hasCustomMicEntryTone(tonePath_));
  browseButton->onClick = [this](vcl::Ctl*) { browse(); };
  okButton->onClick = [this](vcl::Ctl*) { ok(); };
  restoreButton->onClick = [this](vcl::Ctl*) { restore(); };
  form.onFormKeyDown = [this](int key) {
    if (key != VK_ESCAPE) return false;
    close();
    return true;
  };
  form.realign();
  return form.createWindow(owner);
}

void MicToneDialog::browse() {
  // The buffer must start out empty, because the file dialog takes its content as the initial file
  // name.
  wchar_t file[MAX_PATH] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = form.hwnd;
  // The list is pairs of label and pattern and must end with two null characters: the one written
  // here and the one the literal adds.
  ofn.lpstrFilter = L"Audio (*.mp3;*.wav;*.m4a;*.aac;*.wma;*.flac)\0*.mp3;*.wav;*.m4a;*.aac;*.wma;*.flac\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  // Zero means cancelled or failed; either way an earlier pending sound and the status text stay
  // as they were.
  if (!GetOpenFileNameW(&ofn)) return;
  startDecode(file);
}

void MicToneDialog::startDecode(const std::wstring& path) {
  // Dropping the earlier result and disabling all three buttons means OK cannot save the old sound
  // while a new file is checked, and the buttons cannot start a second decode.
  pending.clear();
  for (vcl::GlossyBtn* b : {browseButton, okButton, restoreButton}) b->setEnabled(false);
  status->setCaption(text(rtl_, u"Checking audio…", u"جاري فحص الملف الصوتي…"));
  // The thread is detached and may outlive the dialog, so it gets a weak reference to the flag. It
  // decodes from its own copy of the path and touches no member; this is used just in the posted
  // call, after the flag has been tested.
  std::weak_ptr<bool> alive = alive_;
  std::thread([this, path, alive] {
    std::string wav;
    const ToneDecode code = decodeAudioFileToWav(path, wav);
    net::postToUi([this, path, alive, code, wav = std::move(wav)]() mutable {
      const auto flag = alive.lock();
      if (flag && *flag) onDecoded(code, std::move(wav), path);
    });
  }).detach();
}

void MicToneDialog::onDecoded(ToneDecode code, std::string wav, const std::wstring& path) {
  browseButton->setEnabled(true);
  // Asked again instead of simply enabled, because restoring makes sense just when a custom tone
  // exists.
  restoreButton->setEnabled(hasCustomMicEntryTone(tonePath_));
  switch (code) {
    case ToneDecode::Ok: {
      pending = std::move(wav);
      // For display, the status shows the part after the last backslash, so C:\Music\hello.mp3
      // appears as hello.mp3.
      const size_t slash = path.find_last_of(L'\\');
      const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
      status->setCaption(std::u16string(name.begin(), name.end()));
      okButton->setEnabled(true);
      break;
    }
    case ToneDecode::TooLong:
      status->setCaption(text(rtl_, u"Audio is longer than 20 seconds.", u"مدة الملف أطول من 20 ثانية."));
      break;
    case ToneDecode::TooLarge:
      status->setCaption(text(rtl_, u"The file exceeds 64 MB.", u"حجم الملف أكبر من 64 ميغابايت."));
      break;
    // On this and the other failures pending stays empty and OK stays disabled, while Browse is
    // available for another try.
    default:
      status->setCaption(text(rtl_, u"Could not read this audio. Try a valid MP3 or WAV file.",
                              u"تعذّر قراءة الملف. جرّب ملف MP3 أو WAV صالحًا."));
  }
}

void MicToneDialog::ok() {
  if (pending.empty()) return;
  // A failed save leaves the dialog open with pending intact, so OK can be pressed again without
  // decoding the file anew.
  if (saveMicEntryTone(tonePath_, pending))
    close();
  else
    status->setCaption(text(rtl_, u"Could not save the sound. Try again.", u"تعذّر حفظ الطمرة. حاول مرة أخرى."));
}

void MicToneDialog::restore() {
  if (removeMicEntryTone(tonePath_))
    close();
  else
    status->setCaption(text(rtl_, u"Could not restore the original sound.", u"تعذّرت استعادة الطمرة الأصلية."));
}

// Shared by Escape, a successful save and a successful restore. The modal loop is ended just if
// one is running, so the method also works on a dialog that was built but not shown modally.
void MicToneDialog::close() {
  closed = true;
  if (form.modalRunning) form.endModal(0);
}

void showMicEntryToneDialog(RoomWin& room) {
  // A room that is closing or has no window cannot own the dialog, so the request is dropped
  // silently.
  if (room.loop.closing || !room.form || !room.form->hwnd) return;
  const std::wstring dir = dataDir();
  MicToneDialog dialog(micEntryTonePath(std::u16string(dir.begin(), dir.end())), uiLanguage == 1,
                       micToneAccent(room.themePalette));
  if (!dialog.build(room.form->hwnd)) return;
  dialog.form.centerOver(room.form->hwnd);
  hookPreviewPage(dialog.form, true);
  HWND owner = room.form->hwnd;
  // The dialog lives on this stack frame and is captured by reference, so it must stay here until
  // its modal loop has returned. Its destructor then clears the alive flag for a decode still
  // under way.
  room.runModal([&dialog, owner] { return dialog.form.showModal(owner); });
}

}  // namespace app
