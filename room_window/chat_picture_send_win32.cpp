/*
 * Takes one picture from the file dialog through the editor to the server. The tab current at the
 * start fixes the destination: an empty key goes straight to the upload, any other key has its
 * recipient checked and may go through the encrypted sender instead. The dialog and the editor can
 * run for a long time, so room state is tested again after each of them. Errors end the send with
 * a message, and picture bytes are wiped on the paths that drop them.
 */
#include "room_window/chat_picture_send_win32.h"

#include <windows.h>

#include <commdlg.h>

#include <memory>
#include <string>
#include <vector>

#include "base/secure_wipe.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "resources/language.h"
#include "room_chat/chat_pictures.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

void showSendError(RoomWin& room, const std::string& code) {
  roomTestLog("picture refused " + code);
  room.showSendError(code);
}

// The system file dialog over the room window, counted as a modal dialog. False when the user
// cancelled or the room was left meanwhile.
bool choosePictureFile(RoomWin& room, std::u16string& path) {
  // A scripted choice answers at once, without opening a dialog.
  if (room.pictures && !room.pictures->testChoice.empty()) {
    path = room.pictures->testChoice;
    return true;
  }
  wchar_t buffer[260] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = room.form ? room.form->hwnd : nullptr;
  ofn.lpstrFilter = L"Images\0*.jpg;*.jpeg;*.png;*.gif;*.webp\0";
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = 260;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // The room can be left while the dialog is open, so a chosen file counts only if the loop is not
  // closing afterwards.
  const bool chosen = room.runModal([&ofn] { return GetOpenFileNameW(&ofn) ? 1 : 0; }) == 1;
  if (!chosen || room.loop.closing) return false;
  path = fromWide(buffer);
  return true;
}

// The whole file, or an error code.
std::string readPictureFile(const std::u16string& path, std::string& bytes) {
  HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "invalid-image-type";
  LARGE_INTEGER size{};
  std::string error;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    error = "invalid-image-type";
  } else {
    // The size is judged before any memory is reserved, so a refused file is never read.
    error = pictureSizeError(static_cast<uint64_t>(size.QuadPart));
  }
  if (error.empty()) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read counts as a failure too: if 5000 bytes were expected and 4096 arrived, the
    // partial data is wiped and no truncated picture goes out.
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
      secureWipe(bytes);
      bytes.clear();
      error = "invalid-image-type";
    }
  }
  CloseHandle(file);
  return error;
}

std::u16string preparingText() {
  return uiLanguage == 1 ? u"جارٍ تجهيز المحادثة المشفّرة. حاول مجددًا بعد لحظات."
                         : u"Preparing the encrypted chat. Try again in a moment.";
}

std::u16string encryptedFailedText() {
  return uiLanguage == 1 ? u"تعذّر إرسال الصورة المشفّرة. حاول مجددًا."
                         : u"The encrypted image could not be sent. Try again.";
}

// Takes the bytes by value, so the wipe at the end clears this function's own buffer along with
// the headers, which carry the media token.
void uploadPicture(RoomWin& room, const std::string& key, std::string bytes, const std::string& mime) {
  net::RequestOptions options;
  options.contentType = mime;
  options.extraHeaders = pictureUploadHeaders(room.session.sessionId, room.settings.msgColor, key,
                                              room.session.privateMediaAuthToken.view());
  RoomWin* window = &room;
  net::httpRequest(
      "POST", std::string(pictureUploadPath(key)), bytes, options,
      [window, sentSessionId = room.session.sessionId](const net::Reply& reply) {
        switch (roomPostOutcome(reply, window->loop.closing)) {
          case RoomPostOutcome::Dropped: break;
          case RoomPostOutcome::Ok:
            roomTestLog("picture sent");
            window->pollState();  // the picture comes back as an "image" event
            break;
          case RoomPostOutcome::Reconnect:
            // The window may have moved on to a new session while the request ran; a reconnect
            // asked for by a reply to the old one is then ignored.
            if (sentSessionId == window->session.sessionId) window->reconnectNow();
            break;
          case RoomPostOutcome::ShowError: showSendError(*window, reply.errorCode()); break;
        }
      },
      room.alive);
  secureWipe(bytes);
  secureWipe(options.extraHeaders);
}

}  // namespace

void sendChatPicture(RoomWin& room) {
  if (room.loop.closing) return;
  // Copied before any dialog opens, so switching tabs meanwhile does not redirect the picture.
  const std::string key = room.model.currentTab;
  if (!room.session.sendPhoto) {
    showSendError(room, "image-sending-disabled");
    return;
  }
  ChatPictures* pictures = room.pictures.get();
  const bool encrypted = pictures && pictures->encryptedSend && room.features.hasPrivateMedia();
  // Asked before the file dialog, so the user does not pick and edit a picture that cannot be
  // encrypted yet. An encryptedCanSend that is not set counts as not ready.
  if (!key.empty() && encrypted && !(pictures->encryptedCanSend && pictures->encryptedCanSend(key))) {
    room.showMessage(preparingText());
    return;
  }
  std::u16string path;
  const bool scripted = pictures && !pictures->testChoice.empty();
  if (!choosePictureFile(room, path)) return;
  // Judged from the path alone, before the file is opened.
  std::string mime = pictureContentType(path);
  if (mime.empty()) {
    showSendError(room, "invalid-image-type");
    return;
  }
  std::string bytes;
  if (std::string error = readPictureFile(path, bytes); !error.empty()) {
    showSendError(room, error);
    return;
  }
  // The user may edit the picture first (a test run's scripted choice goes as it is).
  if (!scripted) {
    // The editor gets its own copy and may change both the bytes and the type, so whatever it
    // leaves in them is what gets sent. The old buffer is wiped before the editor opens and the
    // copy after it closes.
    std::vector<uint8_t> edited(bytes.begin(), bytes.end());
    secureWipe(bytes);
    const bool send = room.showImageEditor(edited, mime);
    bytes.assign(edited.begin(), edited.end());
    secureWipe(edited.data(), edited.size());
    if (!send || room.loop.closing) {
      secureWipe(bytes);
      return;
    }
  }
  if (room.loop.closing) return;
  if (!key.empty()) {
    // Looked up only now, since the tab may have closed or the peer left during the dialogs. A
    // null tab gives tabExists and peerGone both false.
    const PrivateTab* tab = room.model.findPrivateTab(key);
    PictureRecipient recipient;
    recipient.tabExists = tab != nullptr;
    recipient.peerGone = tab && tab->peerGone;
    recipient.userInRoom = room.model.findUser(key) != nullptr;
    if (std::string error = pictureRecipientError(key, recipient); !error.empty()) {
      secureWipe(bytes);
      showSendError(room, error);
      return;
    }
    // The window may have dropped its private messaging while the dialog ran.
    if (pictures && pictures->encryptedSend && room.features.hasPrivateMedia()) {
      // The result can arrive after the window is gone. The callback therefore holds only a weak
      // reference to the alive flag and tests it before touching the raw window pointer; an
      // expired flag and a false one both end it.
      std::weak_ptr<bool> alive = room.alive;
      RoomWin* window = &room;
      pictures->encryptedSend(key, std::move(bytes), mime, [alive, window, key](bool ok) {
        if (auto live = alive.lock(); !live || !*live) return;
        roomTestLog(std::string("picture encrypted ") + (ok ? "sent " : "failed ") + key);
        // A failure is shown only while the private tab it belongs to still exists.
        if (!ok && !window->loop.closing && window->model.findPrivateTab(key))
          window->showMessage(encryptedFailedText());
      });
      return;
    }
  }
  uploadPicture(room, key, std::move(bytes), mime);
}

}  // namespace app
