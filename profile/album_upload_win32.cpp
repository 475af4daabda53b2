/*
 * Runs the modal dialog in which the user picks a picture, may edit it, adds a caption and uploads
 * it as a JPEG. showMyAlbum owns the dialog state on its stack and wires the controls; load fills
 * the picture, upload sends it and onReply closes the form or lets the user try again. Steps that
 * open another window run their own message loop, so the code checks afterwards whether the room
 * is closing. Test hooks can supply a file and send it without the user.
 */
#include "profile/album_upload_win32.h"

#include <commdlg.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "graphics/bitmap.h"
#include "profile/profile_test_hooks.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {
namespace {

constexpr char kUploadPath[] = "/api/v1/room/profile/photo";

std::string environment(const wchar_t* name) {
  // A result of 1024 or more is the size needed for a value that did not fit; such a value is
  // treated like an unset one.
  wchar_t buf[1024];
  const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n > 0 && n < 1024 ? wideToUtf8(std::wstring(buf, n)) : std::string();
}

// "tmp/album_test.out" under the working folder, one line at a time; dropped when it cannot open.
void albumTestLog(const std::string& line) {
  // Fails harmlessly when the folder exists already; whether the log can be written is decided by
  // opening the file.
  CreateDirectoryW(L"tmp", nullptr);
  FILE* f = _wfopen(L"tmp\\album_test.out", L"ab");
  if (!f) return;
  std::fputs((line + "\n").c_str(), f);
  std::fclose(f);
}

// State of one showing of the dialog. Callbacks hold a plain pointer to it, so those that may run
// later also carry the alive flag.
struct AlbumDialog {
  RoomWin& room;
  vcl::Form form;
  vcl::Image* image = nullptr;
  vcl::GlossyBtn *browse = nullptr, *ok = nullptr;
  // The image control just points at this bitmap; whoever deletes it must first point the control
  // elsewhere.
  vcl::Bitmap* preview = nullptr;  // owned
  // The bytes to upload, replaced together with the preview, so what is shown is what is sent.
  // Empty until a picture has loaded.
  std::vector<uint8_t> jpeg;
  bool busy = false, cancelled = false, expired = false, uploaded = false;
  AlbumTestHooks hooks;
  net::AliveFlag alive = std::make_shared<bool>(true);

  explicit AlbumDialog(RoomWin& r) : room(r) {}
  ~AlbumDialog() {
    // The form is a member and is destroyed after this body, so its control must not be left
    // pointing at the deleted bitmap.
    if (image) image->picture = nullptr;
    if (preview) vcl::deleteBitmap(preview);
  }

  void setButtons(bool enabled) {
    if (browse) browse->setEnabled(enabled);
    // OK stays disabled without a picture, even when the other controls are enabled.
    if (ok) ok->setEnabled(enabled && !jpeg.empty());
  }

  // The picture oriented, scaled to 640 at most and encoded as JPEG, edited in the room's picture
  // editor when asked (a cancel there marks cancelled and keeps the picture shown before), then
  // shown.
  bool load(const std::u16string& path, bool withEditor) {
    std::vector<uint8_t> bytes;
    int w = 0, h = 0;
    if (!vcl::loadPhotoFile(path, 640, 88, bytes, w, h) || bytes.size() < 4) return false;
    if (withEditor) {
      std::string type = "image/jpeg";
      if (!room.showImageEditor(bytes, type)) {
        cancelled = true;
        return false;
      }
      // The room may have begun closing while the editor was open; the dialog is then left as it
      // was.
      if (room.loop.closing) return false;
    }
    // Decoded before anything is replaced, so a picture that cannot be decoded leaves the old
    // preview and its bytes in place.
    vcl::Bitmap* b = vcl::decodeImage(bytes.data(), bytes.size(), false, 0);
    if (!b) return false;
    // The control gets the new bitmap before the old one is deleted.
    if (image) image->picture = b;
    if (preview) vcl::deleteBitmap(preview);
    preview = b;
    jpeg = std::move(bytes);
    setButtons(true);
    if (image) image->invalidate();
    return true;
  }

  void onBrowse() {
    if (busy) return;
    // The filter is a list of label and pattern pairs, each ended by a zero, with one more zero at
    // the end. The zeros are added as single characters because a string literal would stop at
    // them.
    const std::u16string filter = tr(u"Pictures") + u" (*.jpg;*.jpeg;*.png;*.bmp;*.gif)" + u'\0' +
                                  u"*.jpg;*.jpeg;*.png;*.bmp;*.gif" + u'\0' + tr(u"All files") + u" (*.*)" + u'\0' +
                                  u"*.*" + u'\0' + u'\0';
    std::wstring wfilter = toWide(filter);
    wchar_t file[520] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = form.hwnd;
    ofn.lpstrFilter = wfilter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = 520;
    // OFN_NOCHANGEDIR matters because the test log's path is relative to the working folder.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // The file dialog runs in the room's modal scope: a leave meanwhile waits for it.
    if (room.runModal([&ofn] { return GetOpenFileNameW(&ofn) ? 1 : 0; }) != 1 || room.loop.closing) return;
    // Cleared for each attempt, otherwise an earlier cancel in the editor would suppress the
    // message for a later unreadable file.
    cancelled = false;
    if (!load(fromWide(file), true) && !cancelled && !room.loop.closing)
      room.showMessage(tr(u"The image could not be opened."), {}, form.hwnd);
  }

  void onOk() {
    if (busy || jpeg.empty()) return;
    std::u16string caption;
    const bool given =
        room.runModal([&] { return vcl::inputBox(form.hwnd, tr(u"Upload photo"), tr(u"Caption"), caption) ? 1 : 0; });
    if (!given || room.loop.closing) return;
    upload(caption);
  }

  void upload(const std::u16string& caption) {
    // Checked here as well as in onOk, because the test mode calls this directly.
    if (busy || jpeg.empty()) return;
    busy = true;
    // Both buttons stay disabled until the reply, so the picture cannot change or be sent twice
    // meanwhile.
    setButtons(false);
    const Session& s = room.port().session();
    net::RequestOptions o;
    o.contentType = "image/jpeg";
    o.extraHeaders = albumUploadHeaders(s.sessionId, s.roomKey, caption);
    // The body is a copy of the JPEG bytes, so the picture remains available for another try after
    // a failure.
    net::httpRequest(
        "POST", kUploadPath, std::string(jpeg.begin(), jpeg.end()), o, [this](const net::Reply& r) { onReply(r); },
        alive);
  }

  void onReply(const net::Reply& r) {
    busy = false;
    // An expired session is just noted here; showMyAlbum reconnects after the dialog has closed.
    if (r.status == 401) {
      expired = true;
      form.endModal(0);
      return;
    }
    if (roomTestLogActive()) roomTestLog(r.ok() ? "album-upload ok" : "album-upload fail " + r.errorCode());
    if (r.ok()) {
      uploaded = true;
      if (hooks.upload) albumTestLog(uploadOkLine(r.body));
      form.endModal(1);
      return;
    }
    const std::string code = r.errorCode();
    // An upload test logs the error code and closes, since a message box would wait for a user.
    if (hooks.upload) {
      albumTestLog("upload-fail " + code);
      form.endModal(0);
      return;
    }
    room.showMessage(code == "registered-account-required"
                         ? tr(u"This feature is available for registered accounts only.")
                         : errorText(code),
                     {}, form.hwnd);
    // After an ordinary failure the form stays open and the same picture can be sent again.
    setButtons(true);
  }

  // The test file is loaded without the editor step; in test upload mode it is sent at once.
  void showTestFile() {
    if (hooks.file.empty()) return;
    const bool loaded = load(utf8ToUtf16(hooks.file), false);
    if (!hooks.upload) return;
    // The posted functions get copies of the flag and the pointer, and look at the flag before
    // they touch the dialog, which may have closed by then.
    net::AliveFlag flag = alive;
    AlbumDialog* dialog = this;
    if (!loaded) {
      albumTestLog("test-file-unreadable");
      net::postToUi([flag, dialog] {
        if (flag && *flag) dialog->form.endModal(0);
      });
    } else {
      net::postToUi([flag, dialog] {
        if (flag && *flag) dialog->upload(u"Desktop test");
      });
    }
  }
};

}  // namespace

// Returns true just when an upload succeeded. A closed form, an expired session and a room that
// has ended or is closing give false.
bool showMyAlbum(RoomWin& room, HWND owner) {
  if (room.port().closing() || room.port().ended() || !room.form) return false;
  if (!owner) owner = room.form->hwnd;
  AlbumDialog d(room);
  if (!d.form.loadFromPack("TFRMMYALBUM", owner)) return false;
  bindDialogTitleBar(&d.form, "Image1", "Image7");
  for (const char* name : {"Button1", "Edit1", "btnPerm"})
    if (vcl::Ctl* c = d.form.findByName(name)) c->setVisible(false);
  d.image = d.form.findImage("Image2");
  if (d.image) d.image->Center = d.image->Stretch = d.image->Proportional = true;
  d.browse = d.form.findGlossyBtn("btnBrowse");
  // The control named btnCancel serves as the OK button: it gets that caption and sends the
  // picture.
  d.ok = d.form.findGlossyBtn("btnCancel");
  if (d.ok) {
    d.ok->setCaption(tr(u"OK"));
    // Disabled until load has a picture and enables it through setButtons.
    d.ok->setEnabled(false);
    d.ok->onClick = [&d](vcl::Ctl*) { d.onOk(); };
  }
  if (d.browse) d.browse->onClick = [&d](vcl::Ctl*) { d.onBrowse(); };
  d.hooks = readAlbumTestHooks(environment(L"IVRA_ALBUM_TEST_FILE"), environment(L"IVRA_ALBUM_TEST_UPLOAD"),
                               net::baseIsLoopback());
  // A dialog preview pictures the dialog; it uploads nothing meanwhile.
  if (!dialogSnapshotPath.empty()) d.hooks.upload = false;
  d.form.onShow = [&d] {
    d.showTestFile();
    // The dialog's data is ready: a dialog preview pictures it now.
    runPendingPreviewPage(d.form, true);
  };
  hookPreviewPage(d.form, true);  // after onShow, which it chains: a preview run pictures it once shown
  room.runDialogModal(d.form, owner);
  // From here on d is about to go away, so a late reply or posted function must find the flag
  // expired.
  expireAliveFlag(d.alive);
  if (d.hooks.upload && dialogDoneHook)
    net::postToUi([] {
      // Tested again because the hook may have been cleared between posting and running.
      if (dialogDoneHook) dialogDoneHook();
    });
  if (d.image) d.image->picture = nullptr;
  // Checked before the expired case, so a room that has already ended is not reconnected.
  if (room.port().ended()) return false;
  if (d.expired) {
    room.reconnectNow();
    return false;
  }
  return d.uploaded;
}

}  // namespace app
