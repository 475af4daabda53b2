/*
 * Builds a modal report form in code, runs it over the given owner window and hands back what the
 * user entered. The button handlers share locals of showReportDialog, above all the encoded
 * picture, so they are valid just for the modal run inside that call. An attached picture goes
 * from the file picker through re-encoding to Base64 text. The caller's description and image are
 * written in the Send handler alone, so cancelling or closing the window leaves them as they were.
 */
#include "room_window/report_dialog_win32.h"

#include <commdlg.h>

#include <vector>

#include "base/text.h"
#include "base/text_win32.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_dialogs/notice_queue.h"
#include "room_dialogs/report_dialog.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

constexpr uint32_t kReportButtonBase = 0x696F20;

// Language 1 selects the Arabic text; any other value falls back to English.
std::u16string pick(const char16_t* english, const char16_t* arabic) { return uiLanguage == 1 ? arabic : english; }

// The picture re-encoded at the first size that fits, as Base64; empty when none fits.
std::string evidenceOf(const std::u16string& path) {
  // The sides are tried in their listed order. An encoding that is empty or over the byte limit
  // moves on to the next side, while a file that cannot be loaded ends the search at once. The
  // limit applies to the bytes before Base64, which makes the text about a third longer.
  for (int side : kReportEvidenceSides) {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    if (!vcl::loadPhotoFile(path, side, kReportEvidenceQuality, bytes, width, height)) return {};
    if (!bytes.empty() && bytes.size() <= kReportEvidenceMaxBytes) return base64Encode(bytes.data(), bytes.size());
  }
  return {};
}

// Returns false on cancel or on a picker error, and path is then not touched.
bool chooseImage(HWND owner, std::u16string& path) {
  std::vector<wchar_t> buffer(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = L"Images\0*.jpg;*.jpeg;*.png;*.bmp\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  // NOCHANGEDIR keeps the picker from moving the process's current directory, which relative paths
  // elsewhere would depend on.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return false;
  path = fromWide(buffer.data());
  return true;
}

}  // namespace

bool showReportDialog(RoomWin& room, HWND owner, const std::u16string& title, std::u16string& description,
                      std::string& image) {
  vcl::Form f;
  f.initBlank(title, 490, 360, vcl::FormBorderStyle::Sizeable, vcl::BorderIcon::SystemMenu);
  f.Position = vcl::FormPosition::OwnerCenter;
  f.Color = 0xFFFFFF;

  auto prompt = std::make_unique<vcl::Label>();
  prompt->AutoSize = false;
  prompt->WordWrap = true;
  prompt->Transparent = true;
  prompt->setBounds(16, 14, 458, 38);
  prompt->setCaption(pick(u"Describe the report. You may attach an image as evidence.",
                          u"اكتب وصفًا للبلاغ، ويمكنك إرفاق صورة كدليل."));
  f.addChild(std::move(prompt));
  auto memo = std::make_unique<vcl::Edit>();
  vcl::Edit* text = memo.get();
  text->name = "IvraReportDescription";
  text->memo = true;
  text->MaxLength = kReportDescriptionLimit;
  text->setBounds(16, 58, 458, 180);
  f.addChild(std::move(memo));
  auto statusLabel = std::make_unique<vcl::Label>();
  vcl::Label* status = statusLabel.get();
  status->AutoSize = false;
  status->Transparent = true;
  status->setBounds(16, 280, 458, 24);
  f.addChild(std::move(statusLabel));
  auto attachButton = std::make_unique<vcl::GlossyBtn>();
  vcl::GlossyBtn* attach = attachButton.get();
  attach->name = "IvraReportAttach";
  attach->TextAlign = vcl::TextAlignment::Center;
  attach->ShadowStyle = vcl::ShadowStyle::None;
  attach->ownFont = true;
  attach->Font.name = u"Tahoma";
  attach->Font.height = -12;
  attach->Font.bold = true;
  attach->Color = 0xFFFFFF;
  attach->setBounds(16, 246, 220, 28);
  attach->setCaption(pick(u"Attach image evidence", u"إرفاق صورة كدليل"));
  f.addChild(std::move(attachButton));
  vcl::GlossyBtn* remove = vcl::cloneGlossyButton(attach, &f, 246, pick(u"Remove image", u"إزالة الصورة"));
  remove->Enabled = false;
  vcl::GlossyBtn* send = vcl::cloneGlossyButton(attach, &f, 364, pick(u"Send", u"إرسال"));
  send->name = "IvraReportSend";
  send->setBounds(364, 315, 110, 30);
  send->Enabled = false;
  // Cloned after Send got its bounds, name and disabled state.
  vcl::GlossyBtn* cancel = vcl::cloneGlossyButton(send, &f, 242, pick(u"Cancel", u"إلغاء"));
  cancel->name = "IvraReportCancel";
  for (vcl::Ctl* c : {static_cast<vcl::Ctl*>(text), static_cast<vcl::Ctl*>(send), static_cast<vcl::Ctl*>(cancel)})
    f.nameMap[c->name] = c;
  // Nothing has been written to the caller's strings yet, so a failed window counts as not sent.
  if (!f.createWindow(owner)) return false;

  room.applyThemeColours(f);
  // A taken theme palette supplies its accent as the base colour; otherwise the fixed one is used.
  // The frame, pressed and disabled colours below all derive from this one value.
  const uint32_t base = room.themePalette.taken ? room.themePalette.colours[kThemeAccent] : kReportButtonBase;
  for (vcl::GlossyBtn* b : {attach, remove, send, cancel}) {
    b->Color = 0xFFFFFF;
    b->solidFace = true;
    b->Glossy = true;
    b->Flat = false;
    b->SingleBorder = true;
    b->Font.color = 0;
    b->ColorFrame = base;
    b->ColorDown = blendTowardWhite(base, 45);
    b->disabledFaceColor = blendTowardWhite(base, 75);
    b->disabledTextColor = 0;
  }

  std::string attached;
  text->onChange = [&](vcl::Ctl*) {
    send->Enabled = reportDescriptionReady(text->text());
    send->invalidate();
  };
  attach->onClick = [&](vcl::Ctl*) {
    std::u16string path;
    HWND over = f.hwnd;
    // The room may start closing while the picker is open, so that is checked before the path is
    // used. A cancelled picker keeps an earlier attachment.
    if (room.runModal([over, &path] { return chooseImage(over, path) ? 1 : 0; }) != 1 || room.loop.closing) return;
    std::string encoded = evidenceOf(path);
    // The failure is reported before attached is assigned, so a picture attached earlier survives
    // a bad second choice.
    if (encoded.empty()) {
      room.showMessage(pick(u"Cannot prepare this image. Choose a smaller image.", u"تعذّر تجهيز الصورة. اختر صورة أصغر."),
                       {}, f.hwnd);
      return;
    }
    attached = std::move(encoded);
    status->setCaption(pick(u"Evidence image attached", u"تم إرفاق صورة الدليل"));
    remove->Enabled = true;
    remove->invalidate();
  };
  remove->onClick = [&](vcl::Ctl*) {
    attached.clear();
    status->setCaption(u"");
    remove->Enabled = false;
    remove->invalidate();
  };
  bool sent = false;
  send->onClick = [&](vcl::Ctl*) {
    const std::u16string trimmed = trimmedReportDescription(text->text());
    // Length is tested again on the trimmed text: four UTF-16 units or fewer keep the dialog open,
    // so "abcd" is not sent and "abcde" is.
    if (trimmed.size() <= 4) return;
    description = trimmed;
    image = attached;
    sent = true;
    f.endModal(1);
  };
  cancel->onClick = [&](vcl::Ctl*) { f.endModal(0); };
  f.realign();
  vcl::syncFormNatives(&f);
  const int result = room.runDialogModal(f, owner);
  // Both conditions must hold: the Send handler stored its values, and the modal run ended with
  // its result.
  return sent && result == 1;
}

}  // namespace app
