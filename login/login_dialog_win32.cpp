// The login dialog: opening, layout, modes, validation, submission, replies, the error overlay,
// keys, the language panel, the fade-in, the gate flow and closing.
#include "login/login_dialog_win32.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/service_site.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "login/login_drafts.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "login/login_rules.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"

namespace app {

// Null unless a test sets it. While set, feedback texts go to the hook instead of a message box,
// the error sound is silent, and a 200 ms timer calls the hook's step with the dialog.
LoginTestHook* loginTestHook = nullptr;

namespace {

constexpr int kFormWidth = 358;
constexpr unsigned kMarqueeStepTimer = 3;  // the toolkit's timer that steps the marquee bars

// True while a case file drives the dialog: handleShow fills and locks the fields, a timer submits
// them, and a failure ends the dialog instead of opening the error overlay.
bool casePresetRunning() { return loginPreset.caseFile; }

// Test hook of a run against a local test server: IVRA_TEST_LOGIN_LANGUAGE ("ar" or "en") presses
// that language's button of the language panel once the dialog has shown; a dialog already in that
// language with no panel shown (the restarted program, or one that needed no restart) cancels
// itself and ends the program. -1 in a normal run.
int languageTestHook() {
  wchar_t value[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"IVRA_TEST_LOGIN_LANGUAGE", value, 8);
  // When the value fits, n is its length without the terminator; when it doesn't, n is the size
  // needed, 8 or more here. Both an unset and an overlong value therefore count as no hook.
  if (n == 0 || n >= 8 || !isLocalTestServer(settings.apiBaseUrl)) return -1;
  const std::wstring v(value, n);
  return v == L"ar" ? 1 : v == L"en" ? 0 : -1;
}

// Removal comes after addition, so a bit named in both ends up cleared.
void setExStyle(HWND h, LONG add, LONG remove) {
  const LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  const LONG wanted = (ex | add) & ~remove;
  if (wanted != ex) SetWindowLongW(h, GWL_EXSTYLE, wanted);
}

// Like the other small helpers here, accepts null, so layout code can pass control members without
// testing each one.
void show(vcl::Ctl* c, bool on) {
  if (c) c->setVisible(on);
}

void enable(vcl::Ctl* c, bool on) {
  if (c) c->setEnabled(on);
}

// Leaves a control alone when its bounds are already right; relayout runs on every change of state
// and mostly asks for the same places again.
void placeCtl(vcl::Ctl* c, int left, int top, int width, int height) {
  if (!c) return;
  if (c->left() != left || c->top() != top || c->width() != width || c->height() != height)
    c->setBounds(left, top, width, height);
}

// Makes a control the first child of its parent (painted first, under its siblings).
void sendToBack(vcl::Ctl* c) {
  if (!c || !c->parent) return;
  auto& siblings = c->parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == c; });
  if (it == siblings.end() || it == siblings.begin()) return;
  // The pointer is moved out before the erase, which then removes an empty slot; erasing first
  // would destroy the control.
  std::unique_ptr<vcl::Ctl> self = std::move(*it);
  siblings.erase(it);
  siblings.insert(siblings.begin(), std::move(self));
}

std::u16string editText(const vcl::Edit* e) { return e ? e->text() : std::u16string(); }

void setEditText(vcl::Edit* e, const std::u16string& text) {
  if (e) e->setText(text);
}

}  // namespace

// Recognises the strip by its shape, the first child panel at left 0 that is exactly 5 wide, so
// the order of the children doesn't matter. Changing the strip's width on the form breaks the
// lookup, and the row then has no focus colour.
vcl::Panel* LoginCtx::findAccentStrip(vcl::Panel* inputPanel) {
  if (!inputPanel) return nullptr;
  for (auto& child : inputPanel->children) {
    auto* p = dynamic_cast<vcl::Panel*>(child.get());
    if (p && p->left() == 0 && p->width() == 5) return p;
  }
  return nullptr;
}

// Must run after the form is loaded and before anything that uses the members. These are plain
// pointers: the controls belong to the form's tree and the members are valid only as long as it
// is.
void LoginCtx::findControls() {
  titleBar = form.findPanel("pnlTT");
  titleLabel = form.findLabel("lblTitle");
  logoImage = form.findImage("Image2");
  closeImage = form.findImage("Image6");
  modePanel = form.findPanel("Panel1");
  guestRadio = form.findImage("chkGuest");
  memberRadio = form.findImage("chkMember");
  registeredRadio = form.findImage("chkReg");
  guestLabel = form.findLabel("Label1");
  memberLabel = form.findLabel("Label2");
  registeredLabel = form.findLabel("Label8");
  radioOnImage = form.findImage("chkd");
  radioOffImage = form.findImage("nchk");
  nameRow = {form.findLabel("lblname"), form.findPanel("pnl1"), form.findEdit("edtName"), nullptr};
  roomPasswordRow = {form.findLabel("lblpass"), form.findPanel("pnlPass"), form.findEdit("edtPass"), nullptr};
  namePasswordRow = {form.findLabel("lblpass2"), form.findPanel("pnlPass2"), form.findEdit("edtPass2"), nullptr};
  // Done once all three panels are known; the rows above start with a null strip.
  for (CredentialRow* r : {&nameRow, &roomPasswordRow, &namePasswordRow}) r->strip = findAccentStrip(r->panel);
  avatarPanel = form.findPanel("Panel3");
  avatarImage = form.findImage("Image3");
  previousAvatarButton = form.findGlossyBtn("btn1");
  nextAvatarButton = form.findGlossyBtn("btn2");
  avatarChooser = form.findListView("lstIcons");
  avatarChooserLine = form.findPanel("TL");
  savedLoginsList = form.findListView("UA");
  savedLoginsButton = form.findGlossyBtn("btnNames");
  buttonBar = form.findGradPanel("btnbar");
  cancelButton = form.findGlossyBtn("btnExit");
  loginButton = form.findGlossyBtn("btnLogin");
  saveLoginButton = form.findGlossyBtn("btnSaveLogin");
  deleteLoginButton = form.findGlossyBtn("btnDeleteLogin");
  buyNameButton = form.findGlossyBtn("btnBuyNick");
  statusLabel = form.findLabel("lblStat");
  busyMarquee = form.findProgressMarquee("vstprbr1");
  languagePanel = form.findPanel("PLNG");
  arabicButton = form.findGlossyBtn("btnArabic");
  englishButton = form.findGlossyBtn("btnEnglish");
  errorPicture = form.findImage("Image1");
  errorHeading = form.findLabel("lblError");
  errorMessage = form.findLabel("lblError2");
  errorOkButton = form.findGlossyBtn("btnOk");
  // White captions on the dark buttons: their faces are painted in their colour alone, so the
  // caption keeps its contrast over the pale form.
  for (vcl::GlossyBtn* b : {loginButton, arabicButton, englishButton, errorOkButton})
    if (b) b->solidFace = true;
}

// The edits start at 11, clear of the 5 wide accent strip. A panel of width 200 gets an edit of
// 185, ending at 196, which leaves 4 on the right. The name edit has a fixed 127 because the
// saved-logins button takes the last 24 of its panel.
void LoginCtx::styleEdits() {
  for (CredentialRow* r : {&nameRow, &roomPasswordRow, &namePasswordRow}) {
    if (!r->edit || !r->panel) continue;
    const int width = r == &nameRow ? 127 : r->panel->width() - 15;
    placeCtl(r->edit, 11, 3, width, 18);
    r->edit->Color = RGB(255, 255, 255);
    if (r->edit->hwnd) SendMessageW(r->edit->hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  }
  if (savedLoginsButton && nameRow.panel)
    placeCtl(savedLoginsButton, nameRow.panel->width() - 24, 0, 24, nameRow.panel->height());
}

// Builds the dialog without showing it or sending anything. The order matters: window classes,
// form, control lookup, first values, mode, and events last. The pointer to the session is kept,
// so the record must outlive the dialog; null is accepted. False means only that the form could
// not be loaded.
bool LoginCtx::prepare(const RoomInfo& chosen, HWND owner, Session* out) {
  room = chosen;
  session = out;
  vcl::installControlClasses();
  if (!form.loadFromPack("TFRMLOGIN", owner)) return false;
  // These start hidden whatever the form resource says; relayout, showLoginError and
  // showLanguagePanel bring back the ones they need.
  for (const char* hidden : {"lstIcons", "PLNG", "pnlRequest", "UA", "LoginTab", "I1", "I2", "Image1", "lblError",
                             "lblError2", "txticon", "btnOk", "btnExit2", "btnBuyNick"})
    if (vcl::Ctl* c = form.findByName(hidden)) c->setVisible(false);
  findControls();

  // The drawn title and the window's own text (task bar, Alt+Tab) say the same.
  const std::u16string title = u"Ivra - " + tr(u"Login");
  form.Caption = title;
  if (form.hwnd) SetWindowTextW(form.hwnd, toWide(title).c_str());
  if (titleLabel) {
    titleLabel->setCaption(title);
    // A fixed width stops a long caption before it reaches the close image.
    titleLabel->resize(313, titleLabel->height());
  }
  if (logoImage) {
    logoImage->picture = vcl::getPackBitmap("IVRA_LOGO_WIDE");
    placeCtl(logoImage, 7, 32, kFormWidth - 14, 54);
  }
  if (avatarChooser) {
    vcl::ImageList* avatars = vcl::findImageList("ClassicAvatars");
    avatarChooser->setImageLists(avatars, avatars);
  }

  styleEdits();
  for (CredentialRow* r : {&nameRow, &roomPasswordRow, &namePasswordRow}) {
    if (r->strip) {
      r->strip->Color = kStripUnfocused;
      r->strip->invalidate();
    }
    if (!r->edit) continue;
    // The handlers hold this pointer by value, so the strip has to live as long as the edit.
    vcl::Panel* strip = r->strip;
    r->edit->onMouseEnter = [strip](vcl::Ctl*) {
      if (!strip) return;
      strip->Color = kStripFocused;
      strip->invalidate();
    };
    r->edit->onMouseLeave = [strip](vcl::Ctl*) {
      if (!strip) return;
      strip->Color = kStripUnfocused;
      strip->invalidate();
    };
  }
  if (nameRow.edit) {
    // MaxLength is the control's own property; the message passes the limit to the window that
    // already exists. EM_LIMITTEXT restrains typing and not text set by the program, so a longer
    // stored name still gets in and is dealt with below.
    nameRow.edit->MaxLength = 128;
    if (nameRow.edit->hwnd) SendMessageW(nameRow.edit->hwnd, EM_LIMITTEXT, 128, 0);
    // A stored name over the limit is shown as it is, without an alert at opening.
    nameWasTooLong = loginNameTooLong(utf16ToUtf8(settings.username));
    setNameText(settings.username);
  }

  avatar = clampAvatar(settings.avatar);
  showAvatar();
  setBusy(false);
  setStatus(tr(u"Ready."), false);

  if (guestLabel) guestLabel->setCaption(formText("TfrmLogin", "Panel1.Label1.Caption", u"Guest"));
  if (memberLabel) memberLabel->setCaption(formText("TfrmLogin", "Panel1.Label2.Caption", u"Member"));
  if (registeredLabel) registeredLabel->setCaption(formText("TfrmLogin", "Panel1.Label8.Caption", u"Registered"));
  const bool allOpen = guestAndRegisteredAllowed();
  // Whether the mode is allowed is fixed when the handler is made, while busy, the gate and the
  // overlay are looked at on each click.
  auto modeClick = [this](LoginMode m, bool allowed) {
    return [this, m, allowed](vcl::Ctl*) {
      if (!allowed || busy || gatePending || overlayVisible()) return;
      selectMode(m);
    };
  };
  // The element type is spelled out because an image and a label have different pointer types,
  // from which no common list type could be deduced.
  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{guestRadio, guestLabel})
    if (c) c->onClick = modeClick(LoginMode::Guest, allOpen);
  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{memberRadio, memberLabel})
    if (c) c->onClick = modeClick(LoginMode::Member, true);
  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{registeredRadio, registeredLabel})
    if (c) c->onClick = modeClick(LoginMode::Registered, allOpen);
  if (!allOpen) {
    enable(guestLabel, false);
    enable(registeredLabel, false);
  }

  // The last used mode, limited to what the room allows, is only the starting point: a draft kept
  // for this room replaces it.
  LoginMode m = allowedLoginMode(settings.loginMode, room.loginMode);
  if (const SavedLogin* draft = findLoginDraft(room.rkey)) {
    const SavedLogin copy = *draft;
    applySavedLogin(copy);
    showAvatar();
    // The draft has just set the mode, and it too has to pass the room's limit.
    m = allowedLoginMode(mode, room.loginMode);
  }
  selectMode(m);

  fillAvatarChooser();
  wireEvents();
  if (cancelButton) cancelButton->setCaption(tr(u"Cancel"));
  if (loginButton) loginButton->setCaption(tr(u"Login"));
  // The draft may have replaced the name before onChange was wired, so reading order and length
  // are brought up to date here.
  onNameChanged();
  return true;
}

// The item index is the avatar number; the selection handler stores it directly as the avatar, so
// nothing else may be added to this list.
void LoginCtx::fillAvatarChooser() {
  if (!avatarChooser) return;
  avatarChooser->clear();
  for (int i = 0; i < kAvatarCount; ++i) avatarChooser->addItem(u"", i);
  if (avatarChooser->hwnd) {
    const LONG style = GetWindowLongW(avatarChooser->hwnd, GWL_STYLE);
    SetWindowLongW(avatarChooser->hwnd, GWL_STYLE, style | LVS_AUTOARRANGE);
  }
  layoutAvatarChooser();
}

// Places the chooser and spreads its columns over the width. With 325 usable, 325 / 34 gives 9
// columns and 325 / 9 a cell of 36, so the spare pixels go between the icons rather than into a
// gap at the right.
void LoginCtx::layoutAvatarChooser() {
  const LoginLayout l =
      computeLoginLayout({mode, panel, languagePanelShown, busy, gatePending, closing, room.loginMode});
  placeCtl(avatarChooser, l.avatars.left, l.avatars.top, l.avatars.width, l.avatars.height);
  placeCtl(avatarChooserLine, 7, l.avatarLineTop, l.avatars.width, 1);
  if (avatarChooser && avatarChooser->hwnd) {
    RECT client{};
    GetClientRect(avatarChooser->hwnd, &client);
    // Falls back to the control's own width while the client area is still empty, which also keeps
    // the column count sensible.
    const int w = client.right - client.left > 0 ? int(client.right - client.left) : avatarChooser->width();
    const int columns = std::max(1, w / 34);
    const int cell = std::max(34, w / columns);
    SendMessageW(avatarChooser->hwnd, LVM_SETICONSPACING, 0, MAKELPARAM(cell, 34));
    // Items already placed keep their old positions until the list is arranged again with the new
    // spacing.
    SendMessageW(avatarChooser->hwnd, LVM_ARRANGE, LVA_DEFAULT, 0);
  }
}

// The handlers capture this, so the LoginCtx must stay at its address for as long as the form can
// raise events.
void LoginCtx::wireEvents() {
  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{titleBar, titleLabel, logoImage})
    if (c)
      c->onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton button) {
        if (button == vcl::MouseButton::Left) form.beginDragMove();
      };
  // Close image, Cancel and Escape share one way out; cancelGateRequest also serves when no gate
  // request exists.
  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{closeImage, cancelButton})
    if (c) c->onClick = [this](vcl::Ctl*) { cancelGateRequest(); };
  if (loginButton) loginButton->onClick = [this](vcl::Ctl*) { submitLogin(false); };
  if (nameRow.edit) nameRow.edit->onChange = [this](vcl::Ctl*) { onNameChanged(); };

  CredentialRow* rows[3] = {&nameRow, &namePasswordRow, &roomPasswordRow};  // the Tab order of Registered
  for (CredentialRow* r : {&nameRow, &roomPasswordRow, &namePasswordRow}) {
    if (!r->edit) continue;
    // The lambda holds its own copy of the rows array, whose pointers lead to members of this
    // object, so it stays usable after wireEvents returns.
    r->edit->onKeyDown = [this, r, rows](vcl::Ctl*, int key) {
      if (key == VK_RETURN) {
        submitLogin(false);
        return true;
      }
      if (key == VK_ESCAPE) {
        cancelGateRequest();
        return true;
      }
      if (key == VK_TAB && mode == LoginMode::Registered) {
        const bool back = GetKeyState(VK_SHIFT) < 0;
        int at = 0;
        for (int i = 0; i < 3; ++i)
          if (rows[i] == r) at = i;
        // Walks the ring of three and skips rows that are hidden or disabled. From the name (0),
        // Tab tries 1, the name password; Shift+Tab adds 3 - 1 = 2 and tries the room password.
        // The third step comes back to the starting row.
        for (int step = 1; step <= 3; ++step) {
          CredentialRow* next = rows[(at + (back ? 3 - step : step)) % 3];
          if (next->edit && next->edit->isShowing() && next->edit->isEnabledInTree()) {
            next->edit->setFocus();
            next->edit->selectAll();
            break;
          }
        }
        return true;
      }
      return false;
    };
  }

  form.onClick = [this](vcl::Ctl*) {
    if (panel == LoginPanel::SavedList) setPanel(LoginPanel::None);
  };
  // Handles keys when the form itself has the focus, as it does after showLoginError; there Enter
  // closes the overlay rather than submitting.
  form.onFormKeyDown = [this](int key) {
    if (key == VK_RETURN && overlayVisible()) {
      hideOverlay();
      return true;
    }
    if (key == VK_ESCAPE) {
      cancelGateRequest();
      return true;
    }
    return false;
  };
  form.onShow = [this] { handleShow(); };
  form.onMessage = [this](unsigned msg, vcl::WParam wParam, vcl::LParam lParam, vcl::LResult& result) {
    // The toolkit's result is handed on by reference under its Win32 type, so handleMessage writes
    // straight into it; the two types must have the same size.
    return handleMessage(msg, WPARAM(wParam), LPARAM(lParam), reinterpret_cast<LRESULT&>(result));
  };
  if (errorOkButton) errorOkButton->onClick = [this](vcl::Ctl*) { hideOverlay(); };
  if (arabicButton) arabicButton->onClick = [this](vcl::Ctl*) { pickLanguage(1); };
  if (englishButton) englishButton->onClick = [this](vcl::Ctl*) { pickLanguage(0); };
  if (buyNameButton)
    buyNameButton->onClick = [](vcl::Ctl*) {
      const std::wstring url = toWide(utf8ToUtf16(std::string(kServiceSiteUrl) + "/contact/"));
      ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };

  // Saved logins and avatars.
  if (savedLoginsButton)
    savedLoginsButton->onClick = [this](vcl::Ctl*) {
      if (!savedLoginsList || !inputAllowed()) return;
      if (panel == LoginPanel::SavedList) {
        setPanel(LoginPanel::None);
        return;
      }
      // The list is refilled on each opening, before it becomes visible, so logins saved or
      // deleted meanwhile are shown correctly.
      fillSavedList();
      setPanel(LoginPanel::SavedList);
    };
  if (savedLoginsList) savedLoginsList->onItemSelected = [this](vcl::ListView*, int row) { pickSavedRow(row); };
  if (saveLoginButton)
    saveLoginButton->onClick = [this](vcl::Ctl*) {
      if (inputAllowed()) showFeedback(saveCurrentLogin());
    };
  if (deleteLoginButton)
    deleteLoginButton->onClick = [this](vcl::Ctl*) {
      if (inputAllowed()) showFeedback(deleteCurrentLogin());
    };
  if (avatarImage)
    avatarImage->onClick = [this](vcl::Ctl*) {
      if (!avatarChooser || !inputAllowed()) return;
      setPanel(panel == LoginPanel::Avatars ? LoginPanel::None : LoginPanel::Avatars);
    };
  if (previousAvatarButton)
    previousAvatarButton->onClick = [this](vcl::Ctl*) {
      if (!inputAllowed()) return;
      avatar = previousAvatar(avatar);
      showAvatar();
    };
  if (nextAvatarButton)
    nextAvatarButton->onClick = [this](vcl::Ctl*) {
      if (!inputAllowed()) return;
      avatar = nextAvatar(avatar);
      showAvatar();
    };
  if (avatarChooser)
    avatarChooser->onItemSelected = [this](vcl::ListView*, int index) {
      // Selection events that arrive while the chooser is closed are ignored, so they can't change
      // the avatar.
      if (index < 0 || index >= kAvatarCount || panel != LoginPanel::Avatars) return;
      avatar = index;
      showAvatar();
      panel = LoginPanel::None;
      relayout();
    };
}

void LoginCtx::showFeedback(const std::u16string& text) {
  if (text.empty()) return;
  // With a hook set the text is only recorded; a message box would wait for somebody to press its
  // button.
  if (loginTestHook) {
    loginTestHook->feedback = text;
    return;
  }
  vcl::messageBox(form.hwnd, text);
}

// The single place where mode, panel, busy, gate and closing state turn into visibility, position
// and enabling. Methods change those members first and then call this. It may run at any time
// after findControls, and repeating it without a change of state gives the same layout.
void LoginCtx::relayout() {
  const LoginLayout l =
      computeLoginLayout({mode, panel, languagePanelShown, busy, gatePending, closing, room.loginMode});
  pickerShown = l.pickerShown;

  show(nameRow.label, l.nameRow);
  show(nameRow.panel, l.nameRow);
  // placeCtl accepts null, but its width and height arguments are evaluated before the call and
  // need their own test.
  placeCtl(nameRow.panel, 103, l.nameRowTop, nameRow.panel ? nameRow.panel->width() : 0,
           nameRow.panel ? nameRow.panel->height() : 0);
  if (nameRow.label) placeCtl(nameRow.label, 15, l.nameLabelTop, nameRow.label->width(), nameRow.label->height());
  auto placeRow = [](CredentialRow& r, bool visible, int top, int labelTop) {
    show(r.label, visible);
    show(r.panel, visible);
    if (r.panel) placeCtl(r.panel, r.panel->left(), top, r.panel->width(), r.panel->height());
    if (r.label) placeCtl(r.label, r.label->left(), labelTop, r.label->width(), r.label->height());
  };
  placeRow(roomPasswordRow, l.roomPassRow, l.roomPassTop, l.roomPassLabelTop);
  placeRow(namePasswordRow, l.namePassRow, l.namePassTop, l.namePassLabelTop);

  show(modePanel, l.bars);
  show(avatarPanel, l.bars);
  show(buttonBar, l.bars);
  show(buyNameButton, l.buyNick);
  show(savedLoginsList, l.listShown);
  // The list lies over other controls, so it is raised each time it is shown.
  if (savedLoginsList && l.listShown) savedLoginsList->bringToFront();
  show(avatarChooser, l.pickerShown);
  show(avatarChooserLine, l.pickerShown);
  // Null until the first error has been shown.
  show(errorOverlay, panel == LoginPanel::Error);
  show(languagePanel, languagePanelShown);

  if (form.hwnd) {
    RECT client{};
    GetClientRect(form.hwnd, &client);
    if (client.right != kFormWidth || client.bottom != l.clientHeight) form.setClientSize(kFormWidth, l.clientHeight);
  }
  // Comes after the chooser is made visible and the form resized, because the column width is
  // measured from the chooser's client area.
  if (l.pickerShown) layoutAvatarChooser();
  if (statusLabel) {
    placeCtl(statusLabel, 13, l.statusTop, 330, statusLabel->height());
    show(statusLabel, l.status);
  }

  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{
           nameRow.edit, roomPasswordRow.edit, namePasswordRow.edit, previousAvatarButton, nextAvatarButton,
           savedLoginsButton, deleteLoginButton, saveLoginButton, buyNameButton, guestRadio, memberRadio,
           registeredRadio, guestLabel, memberLabel, registeredLabel, avatarImage, loginButton})
    enable(c, l.enabled);
  // Has to follow the loop above, which would otherwise enable the guest and registered choices
  // again in a room that doesn't allow them.
  if (!guestAndRegisteredAllowed())
    for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{guestRadio, registeredRadio, guestLabel, registeredLabel})
      enable(c, false);

  form.syncNatives();
  if (form.hwnd) InvalidateRect(form.hwnd, nullptr, FALSE);
}

// Keeps languagePanelShown in step with panel. Code that sets panel directly must look after both,
// since submitLogin and the layout read the flag on its own.
void LoginCtx::setPanel(LoginPanel p) {
  panel = p;
  languagePanelShown = p == LoginPanel::Language;
  relayout();
}

// Choosing a mode closes whatever panel is open, the language panel included, so a panel that
// should stay has to be opened after this call.
void LoginCtx::selectMode(LoginMode m) {
  mode = m;
  panel = LoginPanel::None;
  languagePanelShown = false;
  vcl::Bitmap* on = radioOnImage ? radioOnImage->picture : nullptr;
  vcl::Bitmap* off = radioOffImage ? radioOffImage->picture : nullptr;
  // The form's hidden template images come first; the pack's bitmaps stand in when a template is
  // missing or has no picture.
  if (!on) on = vcl::getPackBitmap("LOGIN_RADIO_ON");
  if (!off) off = vcl::getPackBitmap("LOGIN_RADIO_OFF");
  vcl::Image* marks[3] = {guestRadio, memberRadio, registeredRadio};
  // The index is the mode number, so exactly one mark gets the "on" picture.
  for (int i = 0; i < 3; ++i)
    if (marks[i]) {
      marks[i]->picture = i == loginModeNumber(mode) ? on : off;
      marks[i]->invalidate();
    }
  relayout();
}

// The marquee's 30 ms timer exists only while a request is running. Going busy closes the saved
// list and the avatar chooser, but leaves an error or language panel open.
void LoginCtx::setBusy(bool b) {
  busy = b;
  if (busyMarquee) {
    busyMarquee->running = b;
    busyMarquee->setVisible(b);
    if (form.hwnd) {
      if (b)
        form.setTimer(kMarqueeStepTimer, 30);
      else
        KillTimer(form.hwnd, kMarqueeStepTimer);
    }
  }
  enable(loginButton, !b);
  if (b && panel != LoginPanel::Error && panel != LoginPanel::Language) panel = LoginPanel::None;
  relayout();
}

void LoginCtx::setStatus(const std::u16string& text, bool isError) {
  if (!statusLabel) return;
  // The label gets its own font before the colour is set, so the red of an error stays with this
  // label.
  statusLabel->ownFont = true;
  statusLabel->Font = form.effectiveFont();
  statusLabel->Font.color = isError ? kStatusErrorColor : RGB(0, 0, 0);
  // With automatic sizing off, the label keeps its 330 width whatever the text.
  statusLabel->AutoSize = false;
  statusLabel->resize(330, statusLabel->height());
  statusLabel->setText(text);
  statusLabel->invalidate();
}

void LoginCtx::setNameText(const std::u16string& text) {
  if (!nameRow.edit) return;
  nameRow.edit->setText(text);
  // Called explicitly because the text may be set before onChange has been wired, as prepare does.
  onNameChanged();
}

// Follows each change of the name: sets the edit's reading order from the text and watches the
// length. The style is rewritten only when it differs, which spares a repaint on each key.
void LoginCtx::onNameChanged() {
  if (nameRow.edit && nameRow.edit->hwnd) {
    const bool rtl = readsRightToLeft(editText(nameRow.edit));
    const LONG ex = GetWindowLongW(nameRow.edit->hwnd, GWL_EXSTYLE);
    const LONG wanted = rtl ? (ex | WS_EX_RTLREADING) : (ex & ~LONG(WS_EX_RTLREADING));
    if (wanted != ex) {
      SetWindowLongW(nameRow.edit->hwnd, GWL_EXSTYLE, wanted);
      InvalidateRect(nameRow.edit->hwnd, nullptr, TRUE);
    }
  }
  const bool tooLong = loginNameTooLong(utf16ToUtf8(editText(nameRow.edit)));
  const bool was = nameWasTooLong;
  nameWasTooLong = tooLong;
  // Alerts only on the step from acceptable to too long, so typing on past the limit doesn't
  // reopen the overlay at each key. While busy or with a panel open the new state is still
  // recorded, but without an alert.
  if (tooLong && !was && !busy && !closing && panel == LoginPanel::None && !casePresetRunning())
    failLogin("username-too-long", nullptr);
}

// Sends the login. poll is true for the gate timer's repeats, the only submissions let through
// while a gate request is pending. With an error showing, the first call merely closes the
// overlay, so Enter both dismisses the error and, pressed again, retries.
void LoginCtx::submitLogin(bool poll) {
  if (busy || closing || languagePanelShown || (gatePending && !poll)) return;
  if (overlayVisible()) {
    hideOverlay();
    return;
  }
  panel = LoginPanel::None;
  languagePanelShown = false;
  relayout();

  Submission sent;
  sent.name = trim(utf16ToUtf8(editText(nameRow.edit)));
  // The name is checked before the dialog goes busy, so a bad name costs no request and leaves
  // nothing to undo.
  const std::string nameError = loginNameError(sent.name);
  if (!nameError.empty()) {
    failLogin(nameError, nullptr);
    return;
  }
  sent.mode = mode;
  sent.avatar = avatar;
  // A secret goes along only in a mode that uses it; text left in a row that is now hidden is not
  // sent.
  sent.roomSecret = mode != LoginMode::Guest ? utf16ToUtf8(editText(roomPasswordRow.edit)) : std::string();
  sent.nameSecret = mode == LoginMode::Registered ? utf16ToUtf8(editText(namePasswordRow.edit)) : std::string();
  sent.clientId = settings.clientId;
  std::string body =
      buildLoginBody(room.rkey, sent.name, sent.mode, sent.avatar, sent.clientId, sent.roomSecret, sent.nameSecret, "");
  if (!gateRequestId.empty()) {
    std::string gated = withGateRequestId(body, gateRequestId);
    // The old body contains the secrets, and moving a new string over it would not clear its
    // characters.
    secureWipe(body);
    body = std::move(gated);
  }

  setBusy(true);
  setStatus(tr(u"Connecting..."), false);
  // Each request has its own flag. Expiring the former one keeps a late reply to an earlier
  // submission from being taken for the answer to this one.
  expireAliveFlag(loginAlive);
  loginAlive = std::make_shared<bool>(true);
  // The reply handler needs the values as they were sent, not what the edits hold by the time the
  // answer arrives.
  auto copy = std::make_shared<Submission>(sent);
  net::postJson(
      kLoginPath, body, [this, copy](const net::Reply& reply) { onLoginReply(reply, *copy); }, loginAlive);
  secureWipe(body);
}

// Busy is cleared first, whatever the outcome, since submitLogin refuses to run while it is set.
// An accepted login fills the session and closes the dialog, a pending one starts polling, and a
// failed one ends the wait and shows its error.
void LoginCtx::onLoginReply(const net::Reply& reply, const Submission& sent) {
  setBusy(false);
  switch (classifyLoginReply(reply)) {
    case LoginOutcome::Accepted: {
      Session filled = session ? *session : Session();
      fillSessionFromReply(reply.json, filled);
      filled.roomSecret = sent.roomSecret;
      filled.nameSecret = sent.nameSecret;
      filled.clientId = sent.clientId;
      filled.loginMode = sent.mode;
      filled.roomName = room.name;
      // A session without an id is unusable: the caller's record stays untouched.
      if (filled.sessionId.empty()) {
        failLogin("room-state-unavailable", &reply);
        return;
      }
      if (session) *session = std::move(filled);
      // Name, avatar and mode become the defaults for the next dialog only after an accepted
      // login.
      settings.username = utf8ToUtf16(sent.name);
      settings.avatar = sent.avatar;
      settings.loginMode = sent.mode;
      saveSettings();
      if (form.hwnd) KillTimer(form.hwnd, kLoginGatePollTimer);
      // Forgotten on success, because cancelGateRequest would send a cancellation for an id that
      // is still held.
      gateRequestId.clear();
      gatePending = false;
      // Set before the modal loop ends: runLoginDialog wants this flag as well as the result 1.
      accepted = true;
      form.endModal(1);
      return;
    }
    case LoginOutcome::GatePending: enterGate(reply); return;
    case LoginOutcome::Failed:
      if (form.hwnd) KillTimer(form.hwnd, kLoginGatePollTimer);
      gatePending = false;
      failLogin(reply.errorCode(), &reply);
      return;
  }
}

// Waits for the room's gate. Every second the timer calls submitLogin(true), which sends the login
// again with this id; another pending answer returns here, stores the id afresh and restarts the
// timer.
void LoginCtx::enterGate(const net::Reply& reply) {
  gateRequestId = reply.json.getString("gateRequestId");
  gatePending = true;
  // Busy is already off, but this call lays the dialog out again now that gatePending is set.
  setBusy(false);
  setStatus(resourceString("UnitMain_rsRequesting"), false);
  form.setTimer(kLoginGatePollTimer, 1000);
}

// Every failed login ends here, with a null reply when the error was found before sending.
// lastError is kept for the result file of a case run, which closes at this point instead of
// waiting at an overlay.
void LoginCtx::failLogin(const std::string& code, const net::Reply* reply) {
  lastError = code;
  const std::u16string text = loginErrorText(code, reply);
  setStatus(text, true);
  if (casePresetRunning()) {
    form.endModal(0);
    return;
  }
  showLoginError(text);
}

// Shows the error over the dialog's lower part. The overlay is built on the first error and
// reused; building it moves the form's picture, texts and button into it, so they are its children
// from then on.
void LoginCtx::showLoginError(const std::u16string& text) {
  panel = LoginPanel::Error;
  languagePanelShown = false;
  pickerShown = false;
  show(avatarChooser, false);
  show(savedLoginsList, false);
  relayout();

  if (!errorOverlay) {
    errorOverlay = vcl::addPanel(&form, 7, 90, 343, 143);
    errorOverlay->name = "loginErrorOverlay";
    errorOverlay->BevelOuter = vcl::BevelCut::None;
    errorOverlay->ShowCaption = false;
    errorOverlay->ParentColor = true;
    errorOverlay->Color = form.Color;
    // Entered by hand, as this panel doesn't come from the form resource that fills the other
    // names.
    form.nameMap[errorOverlay->name] = errorOverlay;
    // The artwork first, so the texts and the button paint over it.
    for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{errorPicture, errorOkButton, errorHeading, errorMessage})
      if (c) errorOverlay->addChild(c);
    sendToBack(errorPicture);
    if (errorOkButton) errorOkButton->onClick = [this](vcl::Ctl*) { hideOverlay(); };
  }
  // Read after the relayout above, which may have changed the form's height; the stored value
  // serves only when there is no window.
  int clientHeight = form.ClientHeight;
  if (form.hwnd) {
    RECT client{};
    GetClientRect(form.hwnd, &client);
    clientHeight = client.bottom;
  }
  // Leaves 7 below: a client height of 240 gives 240 - 97 = 143, and 90 + 143 = 233.
  placeCtl(errorOverlay, 7, 90, 343, clientHeight - 97);
  errorOverlay->setVisible(true);
  errorOverlay->bringToFront();

  for (vcl::Ctl* c : std::initializer_list<vcl::Ctl*>{modePanel, avatarPanel, buttonBar, nameRow.panel,
                                                      roomPasswordRow.panel, namePasswordRow.panel, nameRow.label,
                                                      roomPasswordRow.label, namePasswordRow.label})
    show(c, false);

  if (errorPicture) {
    errorPicture->Align = vcl::Align::Client;
    errorPicture->Stretch = true;
    errorPicture->setVisible(true);
  }
  if (errorHeading) {
    errorHeading->setCaption(resourceString("UnitLogin_rsLError"));
    errorHeading->ownFont = true;
    errorHeading->Font = form.effectiveFont();
    errorHeading->Font.bold = true;
    errorHeading->Font.height = -13;
    errorHeading->Font.color = kErrorHeadingColor;
    placeCtl(errorHeading, 10, 10, errorHeading->width(), errorHeading->height());
    errorHeading->setVisible(true);
  }
  if (errorMessage) {
    errorMessage->AutoSize = false;
    errorMessage->WordWrap = true;
    errorMessage->setCaption(text);
    // In an overlay of 343 by 143 the text gets 313 by 65 and ends at 105, just above the button
    // at 143 - 33 = 110.
    placeCtl(errorMessage, 15, 40, errorOverlay->width() - 30, errorOverlay->height() - 78);
    errorMessage->setVisible(true);
  }
  if (errorOkButton) {
    errorOkButton->setCaption(resourceString("UnitLogin_rsLOK"));
    placeCtl(errorOkButton, loginButton ? loginButton->left() : 260, errorOverlay->height() - 33,
             errorOkButton->width(), errorOkButton->height());
    errorOkButton->setVisible(true);
    errorOkButton->setEnabled(true);
  }

  relayout();
  errorOverlay->bringToFront();
  errorOverlay->realign();
  errorOverlay->invalidate();
  if (form.hwnd) {
    InvalidateRect(form.hwnd, nullptr, FALSE);
    UpdateWindow(form.hwnd);  // the answer shows now, not after the shake
    // With the focus on the form, Enter reaches onFormKeyDown and closes the overlay.
    SetFocus(form.hwnd);
  }
  playErrorSound();
  shakeWindow();
}

void LoginCtx::playErrorSound() {
  if (!settings.soundAlerts || loginTestHook) return;
  size_t size = 0;
  const uint8_t* wave = vcl::findAsset("W:ERROR", &size);
  // The call returns at once and the sound is read from this memory while it plays, so the asset
  // has to stay loaded until it ends.
  if (wave && size) PlaySoundW(reinterpret_cast<LPCWSTR>(wave), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
}

// Starts the shake and returns; the timer does the moving. A second error during a shake renews
// the number of steps but not the origin, which would otherwise be taken from a displaced window
// and leave it off its place.
void LoginCtx::shakeWindow() {
  if (!form.hwnd) return;
  if (shakeStepsLeft == 0) {  // a shake already running keeps its origin
    RECT r{};
    GetWindowRect(form.hwnd, &r);
    shakeOrigin = {r.left, r.top};
    shakeState = GetTickCount();
  }
  shakeStepsLeft = kLoginShakeSteps;
  form.setTimer(kLoginShakeTimer, kLoginShakeStepMs);
}

void LoginCtx::shakeStep() {
  const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  if (shakeStepsLeft > 0 && !closing) {
    shakeState = shakeState * 134775813u + 1u;
    // Scales the 32-bit state to a range of 20 by taking the upper half of the product: 0x80000000
    // gives 10. Less the 10 below, the window moves between 10 to the left and 9 to the right of
    // its origin.
    const int dx = int((uint64_t(shakeState) * 20u) >> 32);  // 0..19
    SetWindowPos(form.hwnd, nullptr, shakeOrigin.x - 10 + dx, shakeOrigin.y, 0, 0, flags);
    // The last step falls through, as does a dialog that is closing, so the window is put back
    // exactly and the timer stops.
    if (--shakeStepsLeft > 0) return;
  }
  shakeStepsLeft = 0;
  KillTimer(form.hwnd, kLoginShakeTimer);
  SetWindowPos(form.hwnd, nullptr, shakeOrigin.x, shakeOrigin.y, 0, 0, flags);
}

// Leaves the error or language panel and returns to the name. While a request or the gate is
// pending, the status line keeps its progress text.
void LoginCtx::hideOverlay() {
  panel = LoginPanel::None;
  languagePanelShown = false;
  // The failure's red line goes with its panel; a locked room keeps saying so.
  if (!busy && !gatePending) setStatus(roomLocked ? errorText("room-locked") : tr(u"Ready."), roomLocked);
  relayout();
  if (nameRow.edit) nameRow.edit->setFocus();
}

// The room's info is only advice for the status line, so it is dropped once the user has
// submitted, opened a panel or closed the dialog. A locked room is announced here, but submitting
// is not prevented.
void LoginCtx::onLoginInfo(const net::Reply& reply) {
  if (closing || busy || gatePending || panel != LoginPanel::None) return;
  if (reply.ok() && reply.jsonOk) {
    roomLocked = reply.json.getString("roomLockMode") == "locked";
    if (roomLocked) setStatus(errorText("room-locked"), true);
    relayout();
    return;
  }
  // A successful answer without readable JSON changes nothing.
  if (reply.ok()) return;
  // Status 0 means that no HTTP answer came, so there is no server code to look up.
  const std::string code = reply.status == 0 ? std::string("network-error") : reply.errorCode();
  setStatus(errorText(code), true);
}

// The way out for every kind of cancelling, with or without a gate request. closing makes a second
// call do nothing, and the flags are expired before the dialog ends so that replies still on their
// way don't reach it.
void LoginCtx::cancelGateRequest() {
  if (closing) return;
  closing = true;
  if (form.hwnd) KillTimer(form.hwnd, kLoginGatePollTimer);
  expireAliveFlag(loginAlive);
  expireAliveFlag(infoAlive);
  // Sent without an alive flag and with a callback that captures nothing, so the cancellation
  // doesn't depend on the dialog that is about to go.
  if (!gateRequestId.empty())
    net::postJson(kGateCancelPath, gateCancelBody(gateRequestId, room.rkey, settings.clientId),
                  [](const net::Reply&) {});
  form.endModal(0);
}

void LoginCtx::showLanguagePanel() {
  panel = LoginPanel::Language;
  languagePanelShown = true;
  // Comes before the measuring below, since it may change the client height.
  relayout();
  if (!languagePanel) return;
  int clientHeight = form.ClientHeight;
  if (form.hwnd) {
    RECT client{};
    GetClientRect(form.hwnd, &client);
    clientHeight = client.bottom;
  }
  placeCtl(languagePanel, 7, 90, kFormWidth - 15, clientHeight - 98);
  languagePanel->setVisible(true);
  languagePanel->bringToFront();
}

// chooseLanguage comes back with false when the interface already speaks that language; then the
// panel just closes. Otherwise the program restarts.
void LoginCtx::pickLanguage(int language) {
  if (!languagePanelShown || chooseLanguage(language, room.rkey)) return;
  setPanel(LoginPanel::None);
  if (nameRow.edit) nameRow.edit->setFocus();
}

// Runs once the form shows: starts the fade, puts the focus on the name and arms the timers of the
// test and snapshot runs. The language panel is opened after the presets, because their selectMode
// calls would close it.
void LoginCtx::handleShow() {
  alpha = 15;
  if (form.hwnd) {
    setExStyle(form.hwnd, WS_EX_LAYERED, 0);
    SetLayeredWindowAttributes(form.hwnd, 0, BYTE(alpha), LWA_ALPHA);
    form.setTimer(kLoginFadeTimer, 10);
  }
  if (nameRow.edit) {
    nameRow.edit->setFocus();
    nameRow.edit->selectAll();
  }
  if (!loginPreset.snapshotPath.empty()) {
    if (loginPreset.mode >= 0) selectMode(allowedLoginMode(loginPreset.mode, room.loginMode));
    if (loginPreset.picker && avatarChooser) setPanel(LoginPanel::Avatars);
    // The delay lets the fade, twelve ticks of 10 ms, finish before the picture is taken.
    form.setTimer(kLoginSnapshotTimer, 900);
  }
  if (casePresetRunning()) {
    selectMode(allowedLoginMode(loginPreset.mode, room.loginMode));
    setNameText(loginPreset.username);
    setEditText(roomPasswordRow.edit, loginPreset.roomSecret.str());
    setEditText(namePasswordRow.edit, loginPreset.nameSecret.str());
    // Locked so that nothing typed in the 150 ms before the submission changes the case.
    for (CredentialRow* r : {&nameRow, &roomPasswordRow, &namePasswordRow})
      if (r->edit) r->edit->setEnabled(false);
    form.setTimer(kLoginCaseTimer, 150);
  }
  // Not in a case run: submitLogin does nothing while the language panel is open, so the case
  // would never be sent.
  if (!settings.languageChosen && !casePresetRunning()) showLanguagePanel();
  if (loginTestHook) form.setTimer(kLoginTestHookTimer, 200);
  if (languageTestHook() >= 0) form.setTimer(kLoginLanguageTestTimer, 300);
}

// Returns true for messages dealt with here. Timers it doesn't know are left to the toolkit, whose
// marquee timer comes through the same message.
bool LoginCtx::handleMessage(unsigned msg, WPARAM wParam, LPARAM, LRESULT& result) {
  if (msg == WM_CLOSE) {
    if (cancelButton)
      cancelButton->click();
    else
      cancelGateRequest();
    result = 0;
    return true;
  }
  if (msg != WM_TIMER) return false;
  switch (wParam) {
    case kLoginSnapshotTimer:
      KillTimer(form.hwnd, kLoginSnapshotTimer);
      form.snapshot(loginPreset.snapshotPath);
      form.endModal(0);
      break;
    case kLoginGatePollTimer:
      // A tick that falls within a running request is skipped; the timer goes on and tries again a
      // second later.
      if (!busy) submitLogin(true);
      break;
    case kLoginCaseTimer:
      KillTimer(form.hwnd, kLoginCaseTimer);
      submitLogin(false);
      break;
    case kLoginTestHookTimer:
      // This timer is not stopped here, so step is called every 200 ms for as long as the dialog
      // and the hook exist.
      if (loginTestHook && loginTestHook->step) loginTestHook->step(*this);
      break;
    case kLoginLanguageTestTimer: {
      KillTimer(form.hwnd, kLoginLanguageTestTimer);
      const int wanted = languageTestHook();
      if (languagePanelShown) pickLanguage(wanted);  // another language restarts the program here
      // The dialog in the chosen language, no chooser shown: where the hook's run ends.
      if (!languagePanelShown && uiLanguage == wanted) {
        cancelGateRequest();
        // Ends the program's message loop as well, not just the dialog.
        PostQuitMessage(0);
      }
      break;
    }
    case kLoginShakeTimer: shakeStep(); break;
    case kLoginFadeTimer:
      // From 15 in steps of 20, full opacity is reached on the twelfth tick: 15 + 12 * 20 = 255.
      alpha = std::min(alpha + 20, 255);
      SetLayeredWindowAttributes(form.hwnd, 0, BYTE(alpha), LWA_ALPHA);
      if (alpha >= 255) {
        KillTimer(form.hwnd, kLoginFadeTimer);
        // The layered style is needed only for the fade; after its removal the window and its
        // children are painted afresh.
        setExStyle(form.hwnd, 0, WS_EX_LAYERED);
        RedrawWindow(form.hwnd, nullptr, nullptr, RDW_FRAME | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
      }
      break;
    default: return false;
  }
  result = 0;
  return true;
}

// Shows the prepared dialog until it ends and returns the modal result, 1 for an accepted login.
// The room's info is requested first, so it can arrive while the user is typing.
int LoginCtx::run(HWND owner) {
  infoAlive = std::make_shared<bool>(true);
  net::httpGet(
      loginInfoPath(room.rkey), [this](const net::Reply& reply) { onLoginInfo(reply); }, infoAlive);

  form.centerOver(owner);
  if (form.hwnd) {
    // Made nearly transparent before it is first shown, with the same 15 that handleShow starts
    // from, so the form doesn't flash up opaque.
    setExStyle(form.hwnd, WS_EX_LAYERED, 0);
    SetLayeredWindowAttributes(form.hwnd, 0, 15, LWA_ALPHA);
  }
  const int r = form.showModal(owner);

  // Kept whatever the result, so that prepare can restore the input when the same room is opened
  // again.
  storeLoginDraft(currentInput());
  if (casePresetRunning() && !loginPreset.resultFile.empty()) {
    loginPreset.accepted = r == 1 && accepted;
    const Session empty;
    // Stands in when the caller gave no session, so the result file can still be written.
    const Session& s = session ? *session : empty;
    std::string text =
        jsonObject({{"role", s.role}, {"sessionId", s.sessionId}, {"error", lastError}},
                   {{"accepted", loginPreset.accepted ? 1 : 0}, {"loginMode", loginModeNumber(s.loginMode)}});
    if (FILE* f = _wfopen(toWide(utf8ToUtf16(loginPreset.resultFile)).c_str(), L"wb")) {
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
  }
  // The callbacks hold a pointer to this object, which runLoginDialog keeps on its stack; no reply
  // may reach it after the return.
  expireAliveFlag(loginAlive);
  expireAliveFlag(infoAlive);
  return r;
}

// Both conditions are needed for true. On any other ending onLoginReply has left out as it was.
bool runLoginDialog(const RoomInfo& room, HWND owner, Session& out) {
  LoginCtx ctx;
  if (!ctx.prepare(room, owner, &out)) return false;
  const int r = ctx.run(owner);
  return r == 1 && ctx.accepted;
}

// Any value but 1 is stored as 0. The choice is saved before the restart, since the new process
// has to read it from the settings. False means that no restart was needed; after
// restartApplication control doesn't come back, so there is no further return value.
bool chooseLanguage(int language, std::string_view loginRoomKey) {
  settings.language = language == 1 ? 1 : 0;
  settings.languageChosen = true;
  saveSettings();
  if (settings.language == uiLanguage) return false;
  restartApplication(utf8ToUtf16(loginRoomKey));
}

}  // namespace app
