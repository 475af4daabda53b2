/*
 * Takes a click on a chat picture through a menu to either a modal viewer or a report.
 * showPictureViewer asks for the choice and runPictureChoice carries it out, fetching the
 * picture's data URL through keptPicture. The menu and the dialogs handle messages while they run,
 * so the closing flag and the picture's validity are tested again after the menu. Viewers of
 * private pictures enter themselves in room.pictureViewers, through which hidePictureViewers can
 * take the bitmap away from them while they are still running.
 */
#include "room_window/picture_viewer_win32.h"

#include <windows.h>

#include <memory>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_chat/chat_pictures.h"
#include "room_dialogs/image_editor.h"
#include "room_dialogs/report_dialog.h"
#include "room_state/room_feature_set.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/report_dialog_win32.h"
#include "room_window/room_win32.h"
#include "shell/capture_protection.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/panels.h"

namespace app {

namespace {

constexpr unsigned kConversationCheckTimer = 44;
// Limits the encoded image bytes after base64, not the decoded pixels; exactly 16777216 bytes
// still pass.
constexpr size_t kMaxViewerPictureBytes = 16777216;

std::u16string pick(const char16_t* english, const char16_t* arabic) { return uiLanguage == 1 ? arabic : english; }

// The data URL the row's picture keeps (a copy; a private one is wiped by the caller), and whether
// the row's picture is still the one kept under its key. Server pictures are not freed while a
// menu or dialog runs over the window, so once checked they stay valid while the viewer runs.
bool keptPicture(RoomWin& room, const ChatMsg& row, std::string& dataUrl) {
  // The key's prefix, not row.isPrivate, decides which store is asked.
  if (row.pictureKey.rfind(kEncryptedPicturePrefix, 0) == 0) {
    vcl::Bitmap* kept = nullptr;
    // Comparing the pointers catches a key that now holds another bitmap. dataUrl may already be
    // filled when this comparison fails, so callers wipe it on false as well.
    return row.picture && room.features.findPrivatePicture(row.pictureKey, kept, dataUrl) && kept == row.picture;
  }
  if (!room.pictures || !room.pictures->keeps(row.pictureKey, row.picture)) return false;
  dataUrl = room.pictures->dataUrl(row.pictureKey);
  return true;
}

// The picture at full size from its data URL; null when there is none or it does not decode. A
// private picture's decoded bytes are wiped.
vcl::Bitmap* fullSizePicture(const std::string& url, bool confidential) {
  // Everything after the first comma is taken as base64: for "data:image/png;base64,iVBO" that is
  // "iVBO". The caller owns the bitmap returned and frees it with deleteBitmap.
  const size_t comma = url.find(',');
  if (url.empty() || comma == std::string::npos) return nullptr;
  std::optional<std::string> bytes = base64Decode(std::string_view(url).substr(comma + 1));
  if (!bytes || bytes->empty() || bytes->size() > kMaxViewerPictureBytes) {
    if (bytes && confidential) secureWipe(*bytes);
    return nullptr;
  }
  vcl::Bitmap* picture = vcl::decodeImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), false, 0);
  if (confidential) secureWipe(*bytes);
  return picture;
}

void reportPicture(RoomWin& room, const ChatMsg& row) {
  std::u16string description;
  std::string evidence;
  if (!showReportDialog(room, room.form->hwnd, pick(u"Report picture", u"إبلاغ عن صورة"), description, evidence))
    return;
  // The dialog ran its own message loop, and the room may have begun to close during it.
  if (room.loop.closing) return;
  PictureReport report;
  report.sessionId = room.session.sessionId;
  report.description = description;
  report.senderName = row.senderName;
  report.senderId = row.senderId;
  report.messageId = row.rowId;
  report.evidenceBase64 = std::move(evidence);
  const std::string body = pictureReportBody(report);
  if (body.empty()) return;
  // The reply can arrive after the room is destroyed. The handler holds only a weak pointer and
  // must test it before touching the room reference.
  std::weak_ptr<bool> alive = room.alive;
  room.postJson("/api/v1/room/report", body, [&room, alive](const net::Reply&) {
    if (alive.expired()) return;
    room.showMessage(pick(u"Report sent.", u"تم إرسال البلاغ"), u"");
  });
}

// A private data URL is wiped as soon as it is decoded, before the viewer starts, so it does not
// stay in memory while the window is open. If decoding fails, the row's own bitmap is shown; that
// one belongs to the room, which is why only full is deleted at the end.
void viewPicture(RoomWin& room, const ChatMsg& row, const std::string& conversation, std::string& dataUrl) {
  vcl::Bitmap* full = fullSizePicture(dataUrl, row.isPrivate);
  if (row.isPrivate) secureWipe(dataUrl);
  vcl::Bitmap* shown = full ? full : row.picture;
  // These values stand if the system call fails.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const ClientSize size = pictureViewerClientSize(work.right - work.left, work.bottom - work.top);
  {
    // The form has its own block so that it is gone before the full-size bitmap it shows is
    // deleted.
    vcl::Form f;
    f.initBlank(pick(u"View picture", u"عرض الصورة"), size.width, size.height, vcl::FormBorderStyle::Sizeable,
                vcl::BorderIcon::SystemMenu);
    f.Position = vcl::FormPosition::OwnerCenter;
    vcl::Image* image = vcl::addImage(&f, 8, 8, size.width - 16, size.height - 16);
    image->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    image->Center = true;
    image->Stretch = true;
    image->Proportional = true;
    image->picture = shown;
    if (f.createWindow(room.form->hwnd)) {
      // Set before the dialog runs, so the picture is not shown unprotected first.
      if (row.isPrivate) vcl::setCaptureProtection(f.hwnd, true);
      // Registered while it runs, so that the end of its conversation's encryption hides it.
      struct Registration {
        RoomWin& room;
        vcl::Form* form;
        // Runs on any way out of the block and before the form is destroyed, so the list holds no
        // dead form. For a public picture nothing was registered and nothing is erased.
        ~Registration() {
          std::erase_if(room.pictureViewers, [this](const RoomWin::PictureViewer& v) { return v.form == form; });
        }
      } registration{room, &f};
      if (!conversation.empty()) room.pictureViewers.push_back({&f, image, conversation});
      if (!conversation.empty()) {
        // The viewer of a private picture ends with its conversation.
        f.onMessage = [&](unsigned msg, WPARAM wParam, LPARAM, LRESULT&) {
          // The tab is looked up by key on each tick, as it can be closed and freed while the
          // viewer runs.
          if (msg == WM_TIMER && wParam == kConversationCheckTimer && !room.model.findPrivateTab(conversation))
            f.endModal(0);
          return false;
        };
        // At 250 ms the viewer ends about a quarter of a second after its tab is closed, even if
        // hidePictureViewers was not called.
        f.setTimer(kConversationCheckTimer, 250);
      }
      f.realign();
      room.runDialogModal(f, room.form->hwnd);
      // The image only borrows the bitmap and lets go of it before the form is torn down.
      image->picture = nullptr;
    }
  }
  if (full) vcl::deleteBitmap(full);
}

}  // namespace

// Only the answer is wanted here; the URL that keptPicture hands out with it is wiped, private or
// not.
bool rowPictureKept(RoomWin& room, const ChatMsg& row) {
  std::string dataUrl;
  const bool kept = keptPicture(room, row, dataUrl);
  secureWipe(dataUrl);
  return kept;
}

// Does not erase the entries: each one goes when its viewer's modal run returns and Registration
// is destroyed. The picture is taken away first so that no later repaint draws a bitmap that has
// been released.
void hidePictureViewers(RoomWin& room, std::string_view conversation) {
  for (RoomWin::PictureViewer& v : room.pictureViewers) {
    if (v.conversation != conversation) continue;
    if (v.image) v.image->picture = nullptr;
    if (v.form->hwnd) ShowWindow(v.form->hwnd, SW_HIDE);
    v.form->endModal(0);
  }
}

void showPictureViewer(RoomWin& room, ChatMsg row) {
  if (!row.picture || room.loop.closing || !room.form || !room.form->hwnd) return;
  // Posted after the click: a clear or a trim may have freed the picture in between.
  if (!rowPictureKept(room, row)) return;
  // The menu handlers only note the choice, and the action starts after the menu's loop has ended.
  // 0 means the menu was dismissed.
  int choice = 0;
  vcl::PopupMenu menu;
  menu.ownerForm = room.form.get();
  menu.rightToLeft = uiLanguage == 1;
  menu.addItem(pick(u"Open picture", u"فتح الصورة"), -1, [&](vcl::MenuItem*) { choice = 1; });
  menu.addItem(pick(u"Report", u"إبلاغ"), -1, [&](vcl::MenuItem*) { choice = 2; });
  POINT at{};
  GetCursorPos(&at);
  HWND owner = room.form->hwnd;
  room.runModal([&menu, owner, at] {
    menu.popup(owner, at.x, at.y);
    return 0;
  });
  if (choice == 0 || room.loop.closing) return;
  runPictureChoice(room, std::move(row), choice);
}

void runPictureChoice(RoomWin& room, ChatMsg row, int choice) {
  if (room.loop.closing || !room.form || !room.form->hwnd || (choice != 1 && choice != 2)) return;
  // A private row is taken to belong to the tab now selected. For a public row the key stays
  // empty, which turns off both the registration and the timer in viewPicture.
  const std::string conversation = row.isPrivate ? room.model.currentTab : std::string();
  if (!conversation.empty() && !room.model.findPrivateTab(conversation)) return;
  std::string dataUrl;
  const bool valid = keptPicture(room, row, dataUrl);
  // A report does not need the data URL, since its evidence comes from the dialog, so a private
  // one is wiped before that dialog opens.
  if (!valid || choice == 2) {
    if (row.isPrivate) secureWipe(dataUrl);
    if (valid) reportPicture(room, row);
    return;
  }
  viewPicture(room, row, conversation, dataUrl);
}

}  // namespace app
