/*
 * Runs the ban, mute, broadcast and warning dialogs and shows user information in windows that
 * stay open beside the room. A dialog is a local form loaded from the pack: its buttons end the
 * modal loop with 1 or 0, and after a 1 its controls are read into the request builders and the
 * body is posted through the room. The closing flag is tested before the dialog and again after
 * it, because it can change while the modal loop runs. Information windows outlive the call that
 * opens them, so infoWindows_ owns them until they are pruned or closeInfoWindows destroys them.
 */
#include "room_admin/moderation_win32.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_admin/moderation_commands.h"
#include "room_admin/user_info.h"
#include "room_state/user_list.h"
#include "room_window/room_win32.h"
#include "shell/clipboard_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// Shows the target of a dialog: its avatar picture and display name.
void showDialogUser(vcl::Form& f, const RoomUser& user) {
  // The picture name is "U" and the avatar number, so avatar 7 uses "U7".
  if (vcl::Image* avatar = f.findImage("Avatar")) {
    avatar->picture = vcl::getPackBitmap("U" + std::to_string(user.avatar));
    avatar->invalidate();
  }
  if (vcl::Label* name = f.findLabel("lblUN")) name->setCaption(user.displayName);
}

void endWith(vcl::Form& f, const char* button, int result) {
  // The handler keeps a reference to the form, so the form must outlive its button's clicks; a
  // button absent from the form is skipped.
  if (vcl::Ctl* b = f.findByName(button)) b->onClick = [&f, result](vcl::Ctl*) { f.endModal(result); };
}

// The message edit of TFRMBROADCAST: at most 300 characters, Send enabled while the text as the
// dialog would send it is not empty, Send and Cancel ending the dialog with 1 and 0.
vcl::Edit* wireMessageEdit(vcl::Form& f, std::string (*sent)(std::u16string_view)) {
  vcl::Edit* message = f.findEdit("txtMessage");
  vcl::GlossyBtn* send = f.findGlossyBtn("btnOK");
  // Nothing has been typed yet and onChange runs only on an edit, so the disabled state is set by
  // hand first.
  if (send) send->setEnabled(false);
  if (message) {
    message->MaxLength = int(kModerationTextLimit);
    message->onChange = [message, send, sent](vcl::Ctl*) {
      // The check uses the same function that later produces the sent text, so a message of spaces
      // alone leaves Send disabled.
      if (send) send->setEnabled(!sent(message->text()).empty());
    };
  }
  endWith(f, "btnCancel", 0);
  endWith(f, "btnOK", 1);
  return message;
}

// Takes a text from the language resources and uses the fallback when the lookup gives an empty
// string.
std::u16string text(const char* name, std::u16string_view fallback) {
  std::u16string t = resourceString(name);
  return t.empty() ? std::u16string(fallback) : t;
}

// Copies the memo's selection without direction marks (the window shows each line embedded).
LRESULT CALLBACK copyWithoutBidiProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  if (msg == WM_COPY) {
    DWORD start = 0, end = 0;
    // Passing two pointers returns the full 32-bit positions; the message's own return value packs
    // them into 16 bits each. The end is the position after the last selected character, so equal
    // values mean no selection.
    SendMessageW(hwnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    if (end > start) {
      const int length = GetWindowTextLengthW(hwnd);
      std::wstring all(size_t(length) + 1, L'\0');
      GetWindowTextW(hwnd, all.data(), length + 1);
      all.resize(size_t(length));
      // Positions count from the start of the whole text, so all of it is read first. Clamping the
      // start keeps substr from throwing, and substr itself cuts a count that runs past the end.
      const std::wstring selected = all.substr(std::min<size_t>(start, all.size()), end - start);
      copyTextToClipboard(GetParent(hwnd), stripBidiControls(std::u16string(selected.begin(), selected.end())));
    }
    // The message is consumed even without a selection, so the edit's own copy never puts the
    // marked text on the clipboard.
    return 0;
  }
  // The subclass must be removed before the window handle is gone, and this is the last message
  // the window receives.
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, copyWithoutBidiProc, id);
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

RoomModeration::RoomModeration(RoomWin& room) : room_(room) {}

RoomModeration::~RoomModeration() { closeInfoWindows(); }

void RoomModeration::closeInfoWindows() {
  // The windows are destroyed explicitly before the list gives up the forms that own their
  // controls and handlers.
  for (auto& w : infoWindows_) w->destroy();
  infoWindows_.clear();
}

void RoomModeration::sendCommand(const std::string& code, const std::string& userId, int option) {
  // The reply's content is not examined; its arrival triggers a poll, which brings in the state
  // after the command.
  room_.postJson(std::string(kUserActionPath), userCommandBody(room_.session.sessionId, userId, code, option),
                 [this](const net::Reply&) { room_.pollState(); });
}

bool RoomModeration::sendUserCommand(const std::string& code, const RoomUser& user) {
  sendCommand(code, user.id, 0);
  return true;
}

// The result is true on every path, including a cancelled dialog or a form that does not load, so
// it does not tell whether a ban was sent. The user is read again after the modal loop and must
// stay alive until then.
bool RoomModeration::openBanDialog(const RoomUser& user) {
  if (room_.loop.closing || !room_.form) return true;
  vcl::Form f;
  if (!f.loadFromPack("TFRMBANUSER", room_.form->hwnd)) return true;
  bindDialogTitleBar(&f, "Image2", "Image3");
  showDialogUser(f, user);

  // The kind of ban: device ("Machine ID") or address ("IP Address"), drawn as a radio pair.
  auto addressChosen = std::make_shared<bool>(false);
  vcl::Image *device = f.findImage("chkGuest"), *address = f.findImage("chkMember");
  vcl::Image *off = f.findImage("I1"), *on = f.findImage("I2");
  // The handlers hold copies of this lambda, and the shared flag lets them all write the one value
  // read after the dialog. I1 and I2 only supply the unselected and selected pictures for the
  // pair.
  auto choose = [=](bool byAddress) {
    *addressChosen = byAddress;
    if (device && on && off) device->picture = byAddress ? off->picture : on->picture;
    if (address && on && off) address->picture = byAddress ? on->picture : off->picture;
    if (device) device->invalidate();
    if (address) address->invalidate();
  };
  // The picture and its label both select the choice, so a click on either works.
  for (const char* name : {"chkGuest", "Label3"})
    if (vcl::Ctl* c = f.findByName(name)) c->onClick = [choose](vcl::Ctl*) { choose(false); };
  for (const char* name : {"chkMember", "Label4"})
    if (vcl::Ctl* c = f.findByName(name)) c->onClick = [choose](vcl::Ctl*) { choose(true); };
  // Sets the pictures to match the flag's initial value: device is chosen until the user picks
  // address.
  choose(false);

  vcl::Combo* time = f.findAs<vcl::Combo>("cmbTime");
  if (time) time->setItemIndex(0);
  vcl::CheckBox* server = f.findCheckBox("chkSvrBan");
  vcl::GlossyBtn* ban = f.findGlossyBtn("btnBan");
  if (server) {
    server->setCaption(uiLanguage == 1 ? u"حظر من السيرفر" : u"Server ban");
    server->setChecked(false, false);
    server->setVisible(showServerBan(room_.session.role, room_.model.caps.received, room_.model.caps.canServerBan));
    // The original caption is saved before any change so that unchecking the box can restore it.
    const std::u16string banCaption = ban ? ban->Caption : std::u16string();
    server->onCheckChanged = [server, ban, banCaption](vcl::Ctl*) {
      if (ban) ban->setCaption(server->checked ? u"Ban Server" : banCaption);
    };
  }
  endWith(f, "btnCancel", 0);
  endWith(f, "btnBan", 1);
  hookPreviewPage(f, true);
  const int result = room_.runDialogModal(f);
  if (result != 1 || room_.loop.closing) return true;
  // Visibility is tested as well as the check, so a hidden box can never lead to a server ban.
  const bool serverBan = server && server->Visible && server->checked;
  // The first item gives option 1, and so does a missing combo through -1.
  const BanChoice choice = banChoice(serverBan, time ? time->itemIndex() : -1);
  // A server ban passes an empty kind, which keeps "banKind" out of the body; otherwise the chosen
  // radio decides between "ip" and "pc".
  room_.postJson(std::string(kUserActionPath),
                 userCommandBody(room_.session.sessionId, user.id, choice.code, choice.option,
                                 serverBan ? "" : (*addressChosen ? "ip" : "pc")),
                 [this](const net::Reply&) { room_.pollState(); });
  return true;
}

bool RoomModeration::openMuteDialog(const RoomUser& user) {
  if (room_.loop.closing || !room_.form) return true;
  vcl::Form f;
  if (!f.loadFromPack("TFRMMUTEUSER", room_.form->hwnd)) return true;
  bindDialogTitleBar(&f, "Image8", "Image7");
  showDialogUser(f, user);
  vcl::Combo* time = f.findAs<vcl::Combo>("cmbTime");
  if (time) time->setItemIndex(0);
  // The order matches the parameters of muteCode, which receives these boxes by position below.
  vcl::CheckBox* boxes[4] = {f.findCheckBox("chkText"), f.findCheckBox("chkPrivate"), f.findCheckBox("chkVoice"),
                             f.findCheckBox("chkWebcam")};
  vcl::GlossyBtn* mute = f.findGlossyBtn("btnBan");
  auto anyChecked = [boxes] {
    return std::any_of(std::begin(boxes), std::end(boxes), [](vcl::CheckBox* b) { return b && b->checked; });
  };
  auto update = [mute, anyChecked] {
    if (mute) mute->setEnabled(anyChecked());
  };
  for (vcl::CheckBox* b : boxes)
    if (b) {
      // All the boxes start checked, so accepting the dialog unchanged sends "SILENTTPVW". The
      // handlers are attached after that, and the button's first state comes from the direct
      // update call below.
      b->setChecked(true, false);
      b->onCheckChanged = [update](vcl::Ctl*) { update(); };
    }
  update();
  endWith(f, "btnCancel", 0);
  endWith(f, "btnBan", 1);
  hookPreviewPage(f, true);
  const int result = room_.runDialogModal(f);
  if (result != 1 || room_.loop.closing) return true;
  auto on = [](vcl::CheckBox* b) { return b && b->checked; };
  const std::string code = muteCode(on(boxes[0]), on(boxes[1]), on(boxes[2]), on(boxes[3]));
  // With no box checked the code is empty and no request goes out, even if the dialog ended with
  // 1.
  if (!code.empty()) sendCommand(code, user.id, durationOption(time ? time->itemIndex() : -1));
  return true;
}

bool RoomModeration::openBroadcastDialog() {
  if (room_.loop.closing || !room_.form) return true;
  vcl::Form f;
  if (!f.loadFromPack("TFRMBROADCAST", room_.form->hwnd)) return true;
  bindDialogTitleBar(&f, "Image2", "Image3");
  vcl::CheckBox *popup = f.findCheckBox("CheckBox1"), *admins = f.findCheckBox("CheckBox2");
  if (popup) {
    popup->setVisible(true);
    popup->setChecked(false, false);
  }
  if (admins) admins->setChecked(false, false);
  vcl::Edit* message = wireMessageEdit(f, broadcastText);
  hookPreviewPage(f, true);
  // Focus needs an existing window handle, so it is set when the form is shown and not while its
  // controls are being prepared.
  f.onShow = [message] {
    if (message && message->hwnd) SetFocus(message->hwnd);
  };
  const int result = room_.runDialogModal(f);
  if (result != 1 || room_.loop.closing || !message) return true;
  // The form is still in scope after the modal loop, so its edit and boxes can be read here.
  const std::string body = broadcastText(message->text());
  if (body.empty()) return true;
  room_.postJson(std::string(kBroadcastPath),
                 broadcastBody(room_.session.sessionId, body, popup && popup->checked, admins && admins->checked),
                 [this](const net::Reply&) { room_.pollState(); });
  return true;
}

bool RoomModeration::openWarningDialog(const RoomUser& user) {
  // The right to warn is checked before the dialog opens and again before sending.
  if (room_.loop.closing || !room_.form || !canWarn(room_.session, &user)) return true;
  vcl::Form f;
  if (!f.loadFromPack("TFRMBROADCAST", room_.form->hwnd)) return true;
  bindDialogTitleBar(&f, "Image2", "Image3");
  const std::u16string title = text("UnitMain_rsWarnTitle", u"Send Warning");
  f.Caption = title;
  if (vcl::Label* label = f.findLabel("lblTitle")) label->setCaption(title + u" - " + user.displayName);
  // Broadcast and warning share this form; the two boxes are broadcast options that a warning body
  // has no fields for.
  for (const char* name : {"CheckBox1", "CheckBox2"})
    if (vcl::Ctl* c = f.findByName(name)) c->setVisible(false);
  vcl::Edit* message = wireMessageEdit(f, warningText);
  const int result = room_.runDialogModal(f);
  if (result != 1 || room_.loop.closing || !message) return true;
  // The target may have left or changed rank while the dialog was open.
  const RoomUser* now = room_.model.findUser(user.id);
  if (!now || !canWarn(room_.session, now)) return true;
  const std::string warning = warningText(message->text());
  if (warning.empty()) return true;
  // Copied because the reply arrives after this function has returned, when the user reference may
  // no longer be valid.
  const std::u16string name = user.displayName;
  room_.postJson(std::string(kUserActionPath), warningBody(room_.session.sessionId, user.id, warning),
                 [this, name](const net::Reply&) { room_.showMessage(tr(u"Warning sent to") + u" " + name); });
  return true;
}

bool RoomModeration::requestUserInfo(const RoomUser& user) {
  if (room_.loop.closing) return true;
  const std::u16string fallback = user.displayName;
  // "GUIF" goes out without an option or ban kind, and its reply carries the data to show instead
  // of triggering a poll.
  room_.postJson(
      std::string(kUserActionPath), userCommandBody(room_.session.sessionId, user.id, "GUIF"),
      [this, fallback](const net::Reply& reply) {
        std::vector<InfoLine> lines;
        // A reply that is not JSON and one that yields no usable lines end in the same error
        // message. The root role is passed on to the line builder.
        if (!reply.jsonOk || !userInfoLines(reply.json, fallback, room_.session.role == "root", uiLanguage, lines)) {
          room_.showMessage(errorText("invalid-user-action"));
          return;
        }
        // The lines are captured by value because the vector is local to this reply handler.
        room_.deferCall([this, lines] { showUserInfoWindow(lines); });
      });
  return true;
}

void RoomModeration::showUserInfoWindow(const std::vector<InfoLine>& lines) {
  if (room_.loop.closing || lines.empty() || !room_.form) return;
  // Closing a window leaves its form in the list, so dead entries are removed here, before the
  // limit is checked; otherwise closed windows would still count towards it.
  infoWindows_.erase(std::remove_if(infoWindows_.begin(), infoWindows_.end(),
                                    [](const std::unique_ptr<vcl::Form>& w) { return !w->hwnd || !IsWindow(w->hwnd); }),
                     infoWindows_.end());
  if (infoWindows_.size() >= kMaxUserInfoWindows) {
    // At the limit no new window opens and the new lines are dropped; the most recently added
    // window comes to the front instead.
    if (infoWindows_.back()->hwnd) SetForegroundWindow(infoWindows_.back()->hwnd);
    return;
  }
  auto window = std::make_unique<vcl::Form>();
  if (!window->loadFromPack("TFRMALERT", room_.form->hwnd)) return;
  // The handlers capture this raw pointer. It stays valid when the unique_ptr moves into the list,
  // since the form itself does not move; an earlier return destroys the form.
  vcl::Form* w = window.get();
  if (!w->createWindow(room_.form->hwnd)) return;
  bindDialogTitleBar(w, "Image2", "Image3");
  w->onFormKeyDown = [w](int key) {
    if (key != VK_ESCAPE) return false;
    w->close();
    return true;
  };
  if (vcl::Label* title = w->findLabel("lblTitle")) title->setCaption(u"Ivra");
  // Of the form's five icons only I2 is left visible.
  for (int i = 1; i <= 5; ++i)
    if (vcl::Ctl* icon = w->findByName("I" + std::to_string(i))) icon->setVisible(i == 2);
  if (vcl::Ctl* heading = w->findByName("btnTitle")) heading->setCaption(text("UnitMain_rsUNF", u"User Information"));
  // The copy text is built separately from the displayed text, so the Copy button does not depend
  // on what the memo holds or has selected.
  const std::u16string copyText = userInfoCopyText(lines);
  if (vcl::Edit* memo = w->findEdit("mmoMsg")) {
    memo->setText(userInfoDisplayText(lines));
    if (memo->hwnd) {
      LONG style = GetWindowLongW(memo->hwnd, GWL_STYLE);
      // With the centre and right bits cleared the edit is left-aligned, which is the style's zero
      // value.
      SetWindowLongW(memo->hwnd, GWL_STYLE, style & ~LONG(ES_CENTER | ES_RIGHT));
      SendMessageW(memo->hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
      // Puts the caret at the start with nothing selected.
      SendMessageW(memo->hwnd, EM_SETSEL, 0, 0);
      SetWindowSubclass(memo->hwnd, copyWithoutBidiProc, 1, 0);
    }
  }
  if (vcl::GlossyBtn* ok = w->findGlossyBtn("btnCancel")) {
    ok->setCaption(formText("TfrmAlert", "btnbar.btnCancel.Caption", u"OK"));
    ok->onClick = [w](vcl::Ctl*) { w->close(); };
    // Copy goes to the left of OK with a gap of 8: an OK button at 200 that is 80 wide puts it at
    // 112.
    vcl::GlossyBtn* copy = vcl::cloneGlossyButton(ok, ok->parent, ok->left() - ok->width() - 8, tr(u"Copy"));
    if (copy) copy->onClick = [w, copyText](vcl::Ctl*) { copyTextToClipboard(w->hwnd, copyText); };
  }
  if (vcl::Ctl* close = w->findByName("Image2")) close->onClick = [w](vcl::Ctl*) { w->close(); };
  room_.applyThemeColours(*w);
  hookPreviewPage(*w, false);
  w->centerOver(room_.form->hwnd);
  w->show(SW_SHOWNORMAL);
  // Ownership passes to the list last, once the window is fully set up; without this the form
  // would be destroyed on return.
  infoWindows_.push_back(std::move(window));
}

}  // namespace app
