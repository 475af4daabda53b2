// The room's modal dialogs: the runner that keeps the room live under them and runs a leave asked
// for meanwhile once the last one closes, and the settings, password, About and saved-messages
// dialogs.
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/service_site.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_dialogs/dialog_runner.h"
#include "room_dialogs/option_boxes.h"
#include "room_dialogs/password_change.h"
#include "room_window/room_dialogs_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// OK and Cancel end the run with 1 and 0; Escape on the form with 0.
void wireOkCancel(vcl::Form& f) {
  // The handlers hold the form by reference, so they must not outlive it. A pack form that lacks
  // one of the buttons loses just that way of closing.
  if (vcl::Ctl* ok = f.findByName("btnOK")) ok->onClick = [&f](vcl::Ctl*) { f.endModal(1); };
  if (vcl::Ctl* cancel = f.findByName("btnCancel")) cancel->onClick = [&f](vcl::Ctl*) { f.endModal(0); };
  f.onFormKeyDown = [&f](int key) {
    if (key != VK_ESCAPE) return false;
    f.endModal(0);
    return true;
  };
}

// The edit's password character, also on its window once it has one.
void setPasswordChar(vcl::Edit* e, char16_t ch) {
  // The field alone covers an edit whose window does not exist yet, as when a dialog is prepared
  // before it is shown. The message changes a live edit, where a ch of 0 shows the text as typed.
  e->PasswordChar = ch;
  if (!e->hwnd) return;
  SendMessageW(e->hwnd, EM_SETPASSWORDCHAR, ch, 0);
  // EM_SETPASSWORDCHAR does not redraw the control, so without this the old look would stay until
  // the next paint.
  InvalidateRect(e->hwnd, nullptr, TRUE);
}

// The limit binds what the user types; EM_LIMITTEXT does not shorten text that is already in the
// control or set by code.
void setMaxLength(vcl::Edit* e, int limit) {
  e->MaxLength = limit;
  if (e->hwnd) SendMessageW(e->hwnd, EM_LIMITTEXT, limit, 0);
}

// Replaces the click handler of an item looked up by menu and item name. A missing menu or item is
// passed over without a word, so a renamed resource shows up as a dead menu entry.
void setMenuClick(vcl::Form& form, const char* menu, const char* item, std::function<void()> fn) {
  vcl::PopupMenu* m = form.findPopupMenu(menu);
  vcl::MenuItem* it = m ? vcl::findMenuItem(m->items, item) : nullptr;
  if (it) it->onClick = [fn = std::move(fn)](vcl::MenuItem*) { fn(); };
}

}  // namespace

// Wraps the dialog's onShow while a snapshot is pending. Call it after the dialog has set its own
// onShow: that handler is copied and runs first, so the picture includes the focus it sets.
void hookPreviewPage(vcl::Form& dialog, bool endModal) {
  if (dialogSnapshotPath.empty()) return;
  auto previous = dialog.onShow;
  vcl::Form* f = &dialog;
  dialog.onShow = [previous, f, endModal] {
    if (previous) previous();
    runPendingPreviewPage(*f, endModal);
  };
}

// Takes the pending path, so one request gives one picture, and posts the snapshot instead of
// taking it inside onShow.
void runPendingPreviewPage(vcl::Form& dialog, bool endModal) {
  if (dialogSnapshotPath.empty()) return;
  std::u16string path = std::move(dialogSnapshotPath);
  // A moved-from string has no promised content, and the emptiness test above decides whether
  // another dialog takes a picture, so the path is cleared outright.
  dialogSnapshotPath.clear();
  vcl::Form* f = &dialog;
  HWND hwnd = dialog.hwnd;
  net::postToUi([f, hwnd, path, endModal] {
    // The posted closure holds a raw pointer to a form that is often a local of a dialog method
    // and may be gone by now. The handle must still be a window and still belong to the same form,
    // because Windows can reuse handles.
    if (!IsWindow(hwnd) || vcl::Form::fromWindow(hwnd) != f) return;
    f->snapshot(path);
    if (endModal)
      f->endModal(0);
    else
      f->hide();
    // Posted again so that the hook runs after this closure has returned; whether a hook is set is
    // read at that later moment.
    net::postToUi([] {
      if (dialogDoneHook) dialogDoneHook();
    });
  });
}

// Returns 0, the same as a cancelled dialog, when the room is closing or there is nothing to run.
// The scope spans run(), and a leave held back meanwhile goes through leave(), which hides the
// form but posts the deletion. Callers can therefore still read members afterwards, and check
// loop.closing before they act.
int RoomWin::runModal(const std::function<int()>& run) {
  if (loop.closing || !form || !run) return 0;
  if (form->hwnd) vcl::setOwnerStaysEnabled(form->hwnd, true);
  ModalScope scope(loop, [this] { leave(); });
  return run();
}

// Shows a dialog over the given owner, or over the room when owner is null. A result of 0 means
// cancelled or not shown at all, so callers must treat any result but 1 as nothing to apply.
int RoomWin::runDialogModal(vcl::Form& dialog, HWND owner) {
  if (loop.closing || !form || !form->hwnd) return 0;
  HWND over = owner ? owner : form->hwnd;
  // The dialog is matched by resource name, so asking for a second About while one is open over
  // the same owner brings the open one forward and drops the new form unshown.
  if (vcl::Form* open = vcl::findModalForm(dialog.resourceName, over); open && open != &dialog) {
    if (open->hwnd) SetForegroundWindow(open->hwnd);
    return 0;
  }
  applyThemeColours(dialog);
  return runModal([&dialog, over] { return dialog.showModal(over); });
}

void RoomWin::wireRoomDialogs() {
  if (!form) return;
  setMenuClick(*form, "OptionsMenu", "Settings1", [this] { showSettingsDialog(); });
  setMenuClick(*form, "OptionsMenu", "mnuChangePW", [this] { showChangePasswordDialog(); });
  setMenuClick(*form, "HelpMenu", "MenuItem33", [this] { showAboutDialog(); });
  setMenuClick(*form, "STextPP", "MenuItem16", [this] { showSavedMessages(); });
  if (vcl::Ctl* q6 = form->findByName("btnQ6")) q6->onClick = [this](vcl::Ctl*) { showJoinRequests(); };
  updateJoinButton();
}

void RoomWin::previewDialogPage(const std::string& page) {
  if (loop.closing || !form || !form->hwnd) return;
  // Dialog previews belong to test runs against a local test server only.
  if (!isLocalTestServer(app::settings.apiBaseUrl)) return;
  // The timer must be set before a page is opened: the dialog methods below return only after
  // their dialog has closed, and this leave is meant to arrive while one is up.
  if (std::optional<int> ms = testLeaveDelayMs(std::getenv("IVRA_TEST_LEAVE_MS"), app::settings.apiBaseUrl))
    SetTimer(form->hwnd, kTestLeaveTimer, UINT(*ms), nullptr);
  // A made-up guest gives the ban and mute pages a target even when the room's list is empty.
  RoomUser fixture;
  fixture.id = "deadbeefdeadbeefdeadbeefdeadbeef";
  fixture.username = "TestUser";
  fixture.displayName = u"TestUser";
  fixture.role = "guest";
  fixture.avatar = 3;
  const int dialogPage = previewNumber(std::getenv("IVRA_DLG_PAGE"), 0);
  // The own user of the list, or one made from the session.
  RoomUser own;
  // A copy is taken, not a pointer into the list, because the room stays live under a dialog and
  // its users can change meanwhile.
  if (const RoomUser* listed = model.findUser(session.sessionId)) {
    own = *listed;
  } else {
    own.id = session.sessionId;
    own.username = session.username;
    own.displayName = utf8ToUtf16(session.username);
  }
  const char* wanted = std::getenv("IVRA_DLG_USER");
  const RoomUser* shown = previewUser(model.users, session.sessionId, utf8ToUtf16(wanted ? wanted : ""));
  // Page names are matched exactly, and a name not listed here falls through to the features' own
  // previews at the end. For profile1 to profile3 the last character gives the page number, so
  // "profile2" opens page 2.
  if (page == "toast")
    vcl::showToast(resourceString("UnitMain_rsRSUpdated"));
  else if (page == "settings")
    showSettingsDialog();
  else if (page == "pw")
    showChangePasswordDialog();
  else if (page == "emo" || page == "emoticons")
    showEmoticons();
  else if (page == "fav")
    showFavouritesManager();
  else if (page == "about")
    showAboutDialog();
  else if (page == "saved")
    showSavedMessages();
  else if (page == "joinrequests")
    showJoinRequests();
  else if (page == "manage")
    features.openManagement();
  else if (page == "upload" || page == "gotvote" || page == "voteresult")
    features.openPreviewDialog(page, nullptr, 0);
  else if (page == "ban")
    features.openBanDialog(fixture);
  else if (page == "mute")
    features.openMuteDialog(fixture);
  else if (page == "userinfo") {
    if (!model.users.empty()) features.requestUserInfo(model.users.front());
  } else if (page == "bcast")
    features.openBroadcastDialog();
  else if (page == "profile")
    features.openOwnProfile(dialogPage);
  else if (page == "profile1" || page == "profile2" || page == "profile3")
    features.openOwnProfile(page.back() - '0');
  else if (page == "photos")
    features.openPreviewDialog(page, &own, 1);
  else if (page == "userprofile" || page == "photo") {
    if (shown) features.openPreviewDialog(page, shown, page == "photo" ? 2 : dialogPage);
  } else if (page == "vote")
    features.openVoteComposer();
  else
    features.previewDialogPage(page);
}

// Loads the settings into the boxes and writes them back only on OK. A box that the form lacks
// leaves its option untouched in both directions.
void RoomWin::showSettingsDialog() {
  if (loop.closing || !form) return;
  vcl::Form f;
  if (!f.loadFromPack("TFRMSETTINGS", form->hwnd)) return;
  bindDialogTitleBar(&f, "Image2", "Image3");
  loadSettings();
  for (const OptionBox& box : kOptionBoxes)
    if (vcl::CheckBox* c = f.findCheckBox(box.name)) c->setChecked(optionBoxChecked(box, settings), false);
  wireOkCancel(f);
  hookPreviewPage(f, true);
  // The room can be left while the dialog is up, so an OK is dropped if the loop is closing by the
  // time the call returns.
  if (runDialogModal(f) != 1 || loop.closing) return;
  // Read before the loop below overwrites settings. The server is told and the toast shown just
  // when this option really changed, not on each OK.
  const bool wasRejecting = settings.rejectPrivate;
  for (const OptionBox& box : kOptionBoxes)
    if (vcl::CheckBox* c = f.findCheckBox(box.name)) setOptionFromBox(box, settings, c->checked);
  saveSettings();
  if (settings.rejectPrivate != wasRejecting) {
    features.postPrivateState();
    vcl::showToast(resourceString(settings.rejectPrivate ? "UnitMain_rsPVTRJKT" : "UnitMain_rsPVTALW"));
  }
}

// Returns 1 once the server has accepted the new password, otherwise 0. The dialog stays open
// while a request runs and after a refused entry, so the user can correct it; a 401 closes it and
// leads to a reconnect.
int RoomWin::showChangePasswordDialog() {
  if (loop.closing || !form) return 0;
  vcl::Form f;
  if (!f.loadFromPack("TFRMCHANGEPW", form->hwnd)) return 0;
  vcl::Edit* current = f.findEdit("txtcPass");
  vcl::Edit* next = f.findEdit("txtnPass");
  vcl::Edit* confirm = f.findEdit("txtnPass2");
  vcl::Edit* code = f.findEdit("txtRcode");
  vcl::Ctl* ok = f.findByName("btnOK");
  vcl::Ctl* cancel = f.findByName("btnCancel");
  // Unlike the other dialogs, this one gives up if a control is missing, since submit uses these
  // pointers unchecked.
  if (!current || !next || !confirm || !code || !ok || !cancel) return 0;
  bindDialogTitleBar(&f, "Image2", "Image3");
  const bool master = isMasterAccount(session.role, session.username);
  f.Caption = uiLanguage == 1 ? u"تغيير كلمة مرور اللون" : u"Change room account password";
  if (vcl::Label* title = f.findLabel("lblTitle")) title->Caption = f.Caption;
  vcl::CheckBox* show = f.findCheckBox("CheckBox1");
  if (vcl::Ctl* row = f.findByName("pnlRcode")) row->Visible = master;
  if (vcl::Ctl* label = f.findByName("lblRCode")) label->Visible = master;
  // The code row is shown for master accounts and needs 31 more pixels, so the form grows by 31
  // and the check box moves down by as much: a box at 100 goes to 131.
  if (master) {
    f.setClientSize(f.ClientWidth, f.ClientHeight + 31);
    if (show) show->setBounds(show->left(), show->top() + 31, show->width(), show->height());
  }
  code->setReadOnly(false);
  vcl::Edit* edits[] = {current, next, confirm, code};
  for (vcl::Edit* e : edits) {
    setPasswordChar(e, u'*');
    setMaxLength(e, kPasswordEditLimit);
  }
  if (show) {
    show->setChecked(false, false);
    show->onCheckChanged = [edits, show](vcl::Ctl*) {
      for (vcl::Edit* e : edits) setPasswordChar(e, show->checked ? 0 : u'*');
    };
  }

  // The reply handler refers to locals of this method. The flag goes with the request and turns
  // false as soon as the dialog ends, marking a late reply as having nothing left to reach.
  auto dialogAlive = std::make_shared<bool>(true);
  bool running = false;
  bool restore = false;
  // Enter in an edit also leads here, so disabling the button would not by itself stop a second
  // request; running does. It is captured by reference, so copies of submit share one flag.
  auto submit = [&, this] {
    if (running) return;
    PasswordChangeInput in;
    in.current = ivra::SecretU16String(current->text());
    in.next = ivra::SecretU16String(next->text());
    in.confirm = ivra::SecretU16String(confirm->text());
    in.masterCode = ivra::SecretU16String(code->text());
    if (std::string error = checkPasswordChange(in, master); !error.empty()) {
      showMessage(errorText(error), {}, f.hwnd);
      return;
    }
    running = true;
    ok->Enabled = false;
    ok->invalidate();
    // The request is built from in before the next line moves in away. The kept copy lets the
    // reply handler adopt the new password after submit has returned.
    PasswordChangeRequest request = passwordChangeRequest(in, master, session.sessionId);
    auto kept = std::make_shared<PasswordChangeInput>(std::move(in));
    net::postJson(
        request.path, request.body.str(),
        [&, kept, this](const net::Reply& reply) {
          // Reset before the outcome is looked at, so that a refused change can be sent again from
          // the same dialog.
          running = false;
          ok->Enabled = true;
          ok->invalidate();
          if (reply.ok()) {
            adoptChangedPassword(session, *kept);
            f.endModal(1);
          } else if (reply.status == 401) {
            // A 401 ends with 0 like a cancel; restore tells the two apart, so the reconnect
            // starts after the dialog has closed instead of under it.
            restore = true;
            f.endModal(0);
          } else {
            showMessage(errorText(reply.errorCode()), {}, f.hwnd);
          }
        },
        dialogAlive);
  };
  ok->onClick = [&](vcl::Ctl*) { submit(); };
  cancel->onClick = [&f](vcl::Ctl*) { f.endModal(0); };
  for (vcl::Edit* e : edits)
    setDialogCloseHandler(
        submit, [&f] { f.endModal(0); }, e);
  f.onFormKeyDown = [&f](int key) {
    if (key != VK_ESCAPE) return false;
    f.endModal(0);
    return true;
  };
  auto shown = f.onShow;
  f.onShow = [shown, current] {
    if (shown) shown();
    current->setFocus();
  };
  hookPreviewPage(f, true);
  const int result = runDialogModal(f);
  *dialogAlive = false;
  // Overwrites what was typed with as many spaces, so an entry of 8 characters becomes 8 blanks.
  // It comes before the closing check so that it also happens when the room is being left.
  for (vcl::Edit* e : edits) e->setText(std::u16string(e->text().size(), u' '));
  if (loop.closing) return result;
  if (restore)
    reconnectNow();
  else if (result == 1)
    vcl::showToast(resourceString("UnitMain_rsPWChg"));
  return result;
}

void RoomWin::showAboutDialog() {
  if (loop.closing || !form) return;
  vcl::Form f;
  if (!f.loadFromPack("TFRMABOUT", form->hwnd)) return;
  bindDialogTitleBar(&f, "Image2", "Image3");
  if (vcl::Image* logo = f.findImage("Image1")) logo->picture = vcl::getPackBitmap("APPICON");
  if (vcl::Label* l = f.findLabel("Label1")) {
    l->Caption = u"Ivra - " + tr(u"Audio/Video Chat Rooms");
    l->ownFont = true;
    l->Font.bold = true;
  }
  if (vcl::Label* l = f.findLabel("Label2")) l->Caption = tr(u"Version") + u" : " + fromWide(appVersion());
  if (vcl::Label* l = f.findLabel("Label3")) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    // tm_year counts from 1900, so 125 is shown as 2025.
    l->Caption = (uiLanguage == 1 ? std::u16string(u"جميع الحقوق محفوظة") : std::u16string(u"All rights reserved")) +
                 u" \u00A9 " + utf8ToUtf16(std::to_string(local.tm_year + 1900));
  }
  if (vcl::Label* l = f.findLabel("Label4")) l->Caption = utf8ToUtf16(kServiceSiteUrl);
  wireOkCancel(f);
  // The Escape handler from wireOkCancel is copied before it is replaced. The new handler adds
  // Enter and passes other keys to the copy; calling through the field instead would call itself.
  auto keys = f.onFormKeyDown;
  f.onFormKeyDown = [keys, &f](int key) {
    if (key == VK_RETURN) {
      f.endModal(1);
      return true;
    }
    return keys && keys(key);
  };
  hookPreviewPage(f, true);
  runDialogModal(f);
}

void RoomWin::showSavedMessages() {
  if (loop.closing || !form) return;
  vcl::Form f;
  if (!f.loadFromPack("TFRMSMESSAGES", form->hwnd)) return;
  bindDialogTitleBar(&f, "Image2", "Image3");
  loadSettings();
  std::vector<vcl::Edit*> edits;
  // Edits are numbered from 1 and texts from 0, so Edit3 shows savedTexts[2]. Edits missing from
  // the form are skipped, and with fewer texts than edits the remaining ones keep what the form
  // gave them.
  for (int i = 1; i <= kMaxSavedTexts; ++i) {
    vcl::Edit* e = f.findEdit("Edit" + std::to_string(i));
    if (!e) continue;
    setMaxLength(e, 300);
    if (static_cast<size_t>(i) <= settings.savedTexts.size()) e->setText(settings.savedTexts[size_t(i) - 1]);
    setDialogCloseHandler([&f] { f.endModal(1); }, [&f] { f.endModal(0); }, e);
    edits.push_back(e);
  }
  if (vcl::Ctl* save = f.findByName("btnLogin")) save->onClick = [&f](vcl::Ctl*) { f.endModal(1); };
  if (vcl::Ctl* exit = f.findByName("btnExit")) exit->onClick = [&f](vcl::Ctl*) { f.endModal(0); };
  f.onFormKeyDown = [&f](int key) {
    if (key != VK_ESCAPE) return false;
    f.endModal(0);
    return true;
  };
  auto shown = f.onShow;
  f.onShow = [shown, &edits] {
    if (shown) shown();
    if (!edits.empty()) edits.front()->setFocus();
  };
  hookPreviewPage(f, true);
  if (runDialogModal(f) != 1 || loop.closing) return;
  std::vector<std::u16string> texts;
  for (vcl::Edit* e : edits) texts.push_back(e->text());
  settings.savedTexts = compactSavedMessages(texts);
  // The room window holds its own settings, so the list goes into the application's copy too,
  // before saving.
  app::settings.savedTexts = settings.savedTexts;
  saveSettings();
}

}  // namespace app

namespace app {

namespace {

// Passes the theme and the join requests on to the room window. It keeps a plain reference, so the
// room must outlive it.
class RoomDialogsFeature final : public RoomFeatures {
 public:
  explicit RoomDialogsFeature(RoomWin& room) : room_(room) {}
  void applyDesktopTheme(const JsonValue& room) override { room_.applyDesktopTheme(room); }
  void onGateRequests(const std::vector<std::string>& ids, bool newOnes) override {
    room_.onGateRequests(ids, newOnes);
  }

 private:
  RoomWin& room_;
};

}  // namespace

std::unique_ptr<RoomFeatures> makeRoomDialogsFeature(RoomWin& room) {
  return std::make_unique<RoomDialogsFeature>(room);
}

}  // namespace app
