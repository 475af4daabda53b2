// --login-flow-selftest: the real login dialog driven through its stages by real clicks and key
// messages against a closed local port, then reopened in a series of draft and saved-login
// scenarios.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/protected_files_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/test_report.h"
#include "login/login_dialog_probe_win32.h"
#include "login/login_dialog_win32.h"
#include "login/login_drafts.h"
#include "login/login_protocol.h"
#include "login/login_selftests_win32.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

constexpr char kFlowRoom[] = "LOGIN_FLOW_OFFLINE_TEST";
constexpr char kDraftRoom[] = "LAST_USED_LOGIN_FIXTURE";
constexpr char kSeparateRoom[] = "SEPARATE_LOGIN_FIXTURE";
constexpr char kRoyalRoomA[] = "ROYAL_ROOT_ROOM_A";
constexpr char kRoyalRoomB[] = "ROYAL_PROFILE_ROOM_B";
// The forty seconds named in the time-out caption, spread over 200 ticks, come to 200 ms a tick.
constexpr int kMaxTicks = 200;

// Fixture secrets of the test's own throw-away accounts.
const std::u16string kFlowNameSecret = u"flow-name-pw";
// Differs from the name secret, so a save or restore that swapped the two password fields would
// fail the checks.
const std::u16string kFlowRoomSecret = u"flow-room-pw";
const std::u16string kDraftName = u"ليلى";

using login_probe::clientHeight;
using login_probe::showing;
using login_probe::textOf;
// A missing control counts as not enabled.
bool enabled(const vcl::Ctl* c) { return c && c->isEnabledInTree(); }

// A negative width or height is not compared: at(c, 7, 195, -1, 127) checks position and height
// and leaves the width open. A null control fails.
bool at(const vcl::Ctl* c, int left, int top, int width = -1, int height = -1) {
  return c && c->left() == left && c->top() == top && (width < 0 || c->width() == width) &&
         (height < 0 || c->height() == height);
}

RoomInfo fixtureRoom(const char* key, const char16_t* name) {
  RoomInfo r;
  r.rkey = key;
  r.name = name;
  return r;
}

// Matches names with sameUserName rather than by plain comparison, and returns copies, so callers
// can test for exactly one match before they read its fields.
std::vector<SavedLogin> savedIn(const char* roomKey, const std::u16string& name) {
  std::vector<SavedLogin> out;
  for (auto& e : savedLoginsForRoom(roomKey))
    if (sameUserName(e.username, name)) out.push_back(e);
  return out;
}

// The state of the scripted run, kept between hook calls because each call does a little work and
// returns to the dialog's message loop. loginFlowSelfTest fills it by position, so the order of
// the fields matters.
struct FlowTest {
  const TestReport& report;
  int ticks = 0;
  int stage = 0;
  // The report path; each screenshot adds its suffix, so "r.txt" gives "r.txt.01-language.png".
  std::u16string shotBase;

  void check(bool pass, const char* caption) { testCheck(report, pass, caption); }

  void snapshot(LoginCtx& ctx, const char16_t* suffix) {
    check(ctx.form.snapshot(shotBase + suffix), "Live login state screenshot saved");
  }

  // A control that is not found is recorded as a failure and the flow goes on, so one missing name
  // does not stop the later checks.
  vcl::Ctl* click(LoginCtx& ctx, const char* name) {
    vcl::Ctl* c = ctx.form.findByName(name);
    check(c != nullptr, "Control exists for real click dispatch");
    if (c) c->click();
    return c;
  }

  void step(LoginCtx& ctx);
  bool runStage(LoginCtx& ctx);
};

// Runs at most one stage per tick. A stage that returns false is tried again on the next tick; one
// that returns true moves on, and the value 8 left after stage 7 is what loginFlowSelfTest takes
// as completion.
void FlowTest::step(LoginCtx& ctx) {
  ++ticks;
  if (ticks > kMaxTicks) {
    check(false, "Login flow completes within forty seconds");
    ctx.form.endModal(0);
    return;
  }
  // The hook may still be called after stage 7 while the dialog is closing; the bound makes such
  // ticks do nothing but count.
  if (stage <= 7 && runStage(ctx)) ++stage;
}

// One stage; false while it waits.
bool FlowTest::runStage(LoginCtx& ctx) {
  // Each stage relies on what the one before left in the dialog: typed text, mode, open panel,
  // error. Several end with a click whose effect the next stage checks, so stages cannot be
  // reordered or dropped on their own. Waiting tests come before any check, so a retried stage
  // does not record results twice.
  switch (stage) {
    case 0: {
      // The window is still layered during the fade, so the style check below has to wait for full
      // opacity.
      if (ctx.alpha < 255) return false;
      // Without a window the style is taken as layered, which makes the check fail instead of
      // passing on nothing.
      const LONG ex = ctx.form.hwnd ? GetWindowLongW(ctx.form.hwnd, GWL_EXSTYLE) : WS_EX_LAYERED;
      check(!(ex & WS_EX_LAYERED), "Startup fade reaches opaque state and releases layered window style");
      check(ctx.languagePanelShown && showing(ctx.languagePanel) && at(ctx.languagePanel, 7, 90, 343, 142),
            "First-run language panel replaces the credential area at runtime bounds");
      check(ctx.saveLoginButton && ctx.saveLoginButton->ImageIdx == 4 && ctx.deleteLoginButton &&
                ctx.deleteLoginButton->ImageIdx == 5,
            "Floppy button is Save and trash button is Delete");
      check(ctx.arabicButton && ctx.arabicButton->Caption == u"العربية" && ctx.englishButton &&
                ctx.englishButton->Caption == u"English" && ctx.arabicButton->parent == ctx.languagePanel &&
                ctx.englishButton->parent == ctx.languagePanel,
            "Language choices and flag buttons remain in their own panel");
      snapshot(ctx, u".01-language.png");
      // Removes the panel directly, without choosing a language, to reach the credential fields.
      // The click on chkReg then sets up the mode and layout that stage 1 checks.
      ctx.languagePanelShown = false;
      if (ctx.languagePanel) ctx.languagePanel->setVisible(false);
      ctx.hideOverlay();
      click(ctx, "chkReg");
      return true;
    }
    case 1: {
      // 277 is the client height of Registered mode; stage 4 expects 240 for Guest.
      check(ctx.mode == LoginMode::Registered && clientHeight(ctx) == 277 && at(ctx.namePasswordRow.panel, 103, 157) &&
                at(ctx.roomPasswordRow.panel, 103, 187),
            "Real registered-mode radio click restores credential order and height");
      check(showing(ctx.buyNameButton), "Registered mode exposes Buy Nickname action in the bottom toolbar");
      ctx.nameRow.edit->setText(u"FlowProtected");
      ctx.namePasswordRow.edit->setText(kFlowNameSecret);
      ctx.roomPasswordRow.edit->setText(kFlowRoomSecret);
      // Sets the avatar without the chooser, which stage 4 tests by itself. 17 differs from the
      // starting 0, so the saved entry shows that the choice was stored.
      ctx.avatar = 17;
      ctx.showAvatar();
      // Passes through the other two modes and back, so the check below covers what each switch
      // does to the text in the password edits.
      click(ctx, "chkGuest");
      click(ctx, "chkMember");
      click(ctx, "chkReg");
      check(textOf(ctx.roomPasswordRow.edit) == kFlowRoomSecret &&
                textOf(ctx.namePasswordRow.edit) == kFlowNameSecret && ctx.mode == LoginMode::Registered,
            "Switching tabs never erases independently typed name and room passwords");
      // Cleared before the click so that text from an earlier action cannot satisfy the check
      // after it.
      loginTestHook->feedback.clear();
      click(ctx, "btnSaveLogin");
      const auto saved = savedIn(kFlowRoom, u"FlowProtected");
      // Both counts must be one: the room holds a single entry and it carries the typed name. The
      // size test also has to come before saved[0] is read.
      check(savedLoginsForRoom(kFlowRoom).size() == 1 && saved.size() == 1 && saved[0].roomSecret == kFlowRoomSecret &&
                saved[0].nameSecret == kFlowNameSecret && saved[0].avatar == 17,
            "Clicking real floppy saves both independent credentials and avatar through the DPAPI vault");
      check(loginTestHook->feedback == resourceString("UnitLogin_rsASVD"),
            "Real Save action selects Account saved feedback");
      loginTestHook->feedback.clear();
      // The same name and room again, so this save meets an existing entry and must give the other
      // message.
      click(ctx, "btnSaveLogin");
      check(loginTestHook->feedback == resourceString("UnitLogin_rsLAEDTD"),
            "Saving existing account selects Account edited feedback");
      snapshot(ctx, u".02-registered-saved.png");
      return true;
    }
    case 2: {
      click(ctx, "btnNames");
      check(showing(ctx.savedLoginsList) && ctx.savedLoginsList->count() >= 1,
            "Clicking dropdown exposes native UA account list");
      snapshot(ctx, u".03-saved-dropdown.png");
      click(ctx, "Image3");
      check(!showing(ctx.savedLoginsList) && showing(ctx.avatarChooser) && ctx.panel == LoginPanel::Avatars,
            "Opening avatars closes UA instead of stacking two native lists");
      click(ctx, "btnNames");
      check(showing(ctx.savedLoginsList) && !showing(ctx.avatarChooser) && clientHeight(ctx) == 277,
            "Reopening UA closes avatars and restores the original mode height");
      ctx.relayout();
      // Checks the toolkit's view of visibility and the native window's as well, since a layout
      // pass that showed the native edit again would paint it over the list.
      check(!showing(ctx.roomPasswordRow.edit) && !showing(ctx.namePasswordRow.edit) &&
                !IsWindowVisible(ctx.roomPasswordRow.edit->hwnd) && !IsWindowVisible(ctx.namePasswordRow.edit->hwnd),
            "Repeated layout cannot paint password fields through the saved-name dropdown");
      // Overwrites the name and both passwords, so when stage 3 finds the old values they must
      // have come from the selected row.
      ctx.nameRow.edit->setText(u"Other");
      ctx.roomPasswordRow.edit->setText(u"");
      ctx.namePasswordRow.edit->setText(u"");
      // Stays -1 when the list is missing or lacks the name, and then nothing is selected.
      int row = -1;
      for (int i = 0; ctx.savedLoginsList && i < ctx.savedLoginsList->count(); ++i)
        if (ctx.savedLoginsList->subItemText(i, 0) == u"FlowProtected") row = i;
      check(row >= 0, "Saved native list contains manually saved account");
      // The outcome of this selection is checked on the next tick, in stage 3.
      if (row >= 0) ctx.savedLoginsList->selectItem(row);
      return true;
    }
    case 3: {
      check(ctx.mode == LoginMode::Registered && textOf(ctx.nameRow.edit) == u"FlowProtected" &&
                textOf(ctx.roomPasswordRow.edit) == kFlowRoomSecret &&
                textOf(ctx.namePasswordRow.edit) == kFlowNameSecret && ctx.avatar == 17 &&
                !showing(ctx.savedLoginsList),
            "Actual native UA selection notification restores account and dismisses dropdown");
      loginTestHook->feedback.clear();
      click(ctx, "btnDeleteLogin");
      check(savedIn(kFlowRoom, u"FlowProtected").empty() && textOf(ctx.nameRow.edit).empty() &&
                textOf(ctx.roomPasswordRow.edit).empty() && textOf(ctx.namePasswordRow.edit).empty(),
            "Real Delete action removes vault entry and clears all three input fields");
      check(loginTestHook->feedback == resourceString("UnitLogin_rsLADeld"), "Delete selects Account deleted feedback");
      // Guest mode is needed by stage 4, whose heights of 368 with the chooser open and 240
      // without it belong to that mode.
      click(ctx, "chkGuest");
      return true;
    }
    case 4: {
      click(ctx, "Image3");
      check(ctx.panel == LoginPanel::Avatars && clientHeight(ctx) == 368 && at(ctx.avatarChooser, 7, 195, -1, 127),
            "Real avatar click expands guest list using the chooser geometry");
      vcl::ImageList* avatars = vcl::findImageList("ClassicAvatars");
      check(avatars && avatars->count() == 45 && ctx.avatarChooser && ctx.avatarChooser->largeImages == avatars &&
                ctx.avatarChooser->smallImages == avatars && ctx.avatarChooser->count() == 45,
            "Avatar chooser uses all forty-five classic avatar resources");
      snapshot(ctx, u".04-avatars.png");
      // The row index is the avatar number: selecting row 18 must leave ctx.avatar at 18.
      if (ctx.avatarChooser) ctx.avatarChooser->selectItem(18);
      check(ctx.panel == LoginPanel::None && clientHeight(ctx) == 240 && ctx.avatar == 18,
            "Real native avatar selection closes chooser and restores mode height");
      // The first click opens the chooser and the second closes it; the end state is what gets
      // checked.
      click(ctx, "Image3");
      click(ctx, "Image3");
      check(ctx.panel == LoginPanel::None && clientHeight(ctx) == 240, "Second avatar click restores guest height");
      // The delete in stage 3 emptied the name, so this submit is invalid and raises the alert
      // that stage 5 examines.
      click(ctx, "btnLogin");
      return true;
    }
    case 5: {
      check(ctx.panel == LoginPanel::Error && at(ctx.errorOverlay, 7, 90, 343, 143),
            "Invalid submit enters Alert overlay bounds");
      check(ctx.errorHeading && ctx.errorHeading->parent == ctx.errorOverlay && at(ctx.errorHeading, 10, 10) &&
                ctx.errorHeading->Font.color == kErrorHeadingColor && at(ctx.errorMessage, 15, 40) &&
                at(ctx.errorOkButton, 260, 110) && ctx.errorPicture && ctx.errorPicture->parent == ctx.errorOverlay &&
                showing(ctx.errorPicture),
            "Error reuses heading, detail, artwork and OK control at form coordinates");
      // True when none of the three rows shows its edit, by the toolkit or by the native window.
      // It is a lambda because it runs twice, before and after the forced layout.
      auto credentialsHidden = [&] {
        for (const CredentialRow* r : {&ctx.nameRow, &ctx.roomPasswordRow, &ctx.namePasswordRow})
          if (showing(r->edit) || (r->edit && IsWindowVisible(r->edit->hwnd))) return false;
        return true;
      };
      check(credentialsHidden(), "Error overlay hides underlying native credential controls");
      ctx.relayout();
      check(credentialsHidden() && !showing(ctx.avatarChooser) && !showing(ctx.savedLoginsList) &&
                !showing(ctx.avatarPanel),
            "Late layout updates cannot reveal credential or avatar controls behind the Alert");
      snapshot(ctx, u".05-source-error.png");
      click(ctx, "btnOk");
      return true;
    }
    case 6: {
      check(ctx.panel == LoginPanel::None && showing(ctx.nameRow.edit) && ctx.mode == LoginMode::Guest &&
                ctx.avatar == 18,
            "OK click restores credential controls without losing dialog state");
      // Language 1 makes loginErrorText return the Arabic message compared below. The old value is
      // put back before the network part.
      const int language = uiLanguage;
      uiLanguage = 1;
      // Exactly the limit. Each of these letters is one UTF-16 unit but two UTF-8 bytes, so a
      // limit counted in bytes would see 60 and raise the alert too early.
      std::u16string thirty(30, u'س');
      ctx.nameRow.edit->setText(thirty);
      check(ctx.panel == LoginPanel::None, "Thirty Arabic characters fit without an alert");
      // Puts the caret behind the last letter with nothing selected, so the typed character is
      // appended as number 31 instead of replacing text. SendMessageW returns after the edit has
      // handled the message, so the result can be checked at once.
      SendMessageW(ctx.nameRow.edit->hwnd, EM_SETSEL, 30, 30);
      SendMessageW(ctx.nameRow.edit->hwnd, WM_CHAR, WPARAM(L'س'), 1);
      check(ctx.panel == LoginPanel::Error && ctx.lastError == "username-too-long" && ctx.errorMessage &&
                ctx.errorMessage->Caption == u"الاسم يحتوي على أكثر من 30 حرف",
            "Typing character 31 shows the localized name-length alert immediately");
      click(ctx, "btnOk");
      check(textOf(ctx.nameRow.edit).size() == 31 && showing(ctx.nameRow.edit) && enabled(ctx.nameRow.edit),
            "Dismissing the name-length alert leaves the full name editable");
      // Stage 6 has just seen the same code from typing; clearing it proves that the submit sets
      // it again. The !ctx.busy test shows that no request was left running.
      ctx.lastError.clear();
      click(ctx, "btnLogin");
      check(ctx.panel == LoginPanel::Error && !ctx.busy && ctx.lastError == "username-too-long",
            "Submitting the overlong name is rejected locally");
      click(ctx, "btnOk");
      uiLanguage = language;
      ctx.nameRow.edit->setText(u"NetworkGuest");
      // A valid guest name this time, so a request really starts. It goes to the closed port set
      // in loginFlowSelfTest, and stage 7 waits for the failure.
      click(ctx, "btnLogin");
      check(
          ctx.busy && !enabled(ctx.nameRow.edit) && !enabled(ctx.savedLoginsButton) && !enabled(ctx.saveLoginButton) &&
              enabled(ctx.cancelButton),
          "Real asynchronous submit freezes identity, saved account and avatar actions while Cancel remains available");
      snapshot(ctx, u".06-connecting.png");
      return true;
    }
    case 7: {
      // Polls until the request has ended and its alert is up; kMaxTicks bounds the wait.
      if (ctx.busy || ctx.panel != LoginPanel::Error) return false;
      check(ctx.lastError == "network-error" && enabled(ctx.nameRow.edit),
            "Real local connection failure restores enabled fields and error state");
      snapshot(ctx, u".07-network-error.png");
      click(ctx, "btnOk");
      ctx.form.endModal(0);
      return true;
    }
    default: return false;
  }
}

// Reopens the dialog of a room, runs step once when it is fully shown and closes it.
void reopen(const TestReport& report, const char* key, const char16_t* name,
            const std::function<void(LoginCtx&)>& step) {
  // The hook can be called again after endModal, so this keeps the step to a single run. If the
  // dialog closes before it is opaque, it stays false and the last check fails.
  bool ran = false;
  LoginTestHook hook;
  hook.step = [&](LoginCtx& ctx) {
    if (ran || ctx.alpha < 255) return;
    ran = true;
    step(ctx);
    // The scenarios depend on this close: what the step left in the fields is expected as the
    // room's draft at the next reopen.
    ctx.form.endModal(0);
  };
  loginTestHook = &hook;
  Session session;
  runLoginDialog(fixtureRoom(key, name), nullptr, session);
  // The hook is a local variable, so the global pointer must be cleared before this function
  // returns.
  loginTestHook = nullptr;
  testCheck(report, ran, "A reopened real login dialog completed its input check");
}

// The order matters, because each reopening of the draft room checks the draft left by the step
// before it: typed input, then a left session, then cleared fields. The portable profile scenario
// at the end uses two rooms of its own.
void draftScenarios(const TestReport& report) {
  auto check = [&](bool pass, const char* caption) { testCheck(report, pass, caption); };
  SavedLogin old;
  old.username = kDraftName;
  old.roomKey = kDraftRoom;
  // The number tells the sources apart: 1 is the saved record, 2 the typed input and 3 the left
  // session.
  old.roomSecret = u"draft-room-pw-1";
  old.mode = 1;
  check(storeSavedLogin(old) && savedIn(kDraftRoom, kDraftName).size() == 1,
        "An explicitly saved old credential exists before editing the last input");

  reopen(report, kDraftRoom, u"Last input fixture", [](LoginCtx& ctx) {
    if (ctx.languagePanelShown) ctx.hideOverlay();
    ctx.nameRow.edit->setText(kDraftName);
    ctx.roomPasswordRow.edit->setText(u"draft-room-pw-2");
    ctx.namePasswordRow.edit->setText(u"draft-name-pw");
    ctx.selectMode(LoginMode::Registered);
    ctx.avatar = 18;
    ctx.showAvatar();
  });

  // Moves the global name and mode away from the draft, so the next dialog cannot pass by showing
  // the last settings.
  settings.username = u"Different global name";
  settings.loginMode = LoginMode::Guest;
  // Stored a second time as a rival to the draft. The check inside the dialog expects one entry,
  // so storing the same name and room must replace, not add.
  storeSavedLogin(old);

  reopen(report, kDraftRoom, u"Last input fixture", [&](LoginCtx& ctx) {
    check(textOf(ctx.nameRow.edit) == kDraftName && textOf(ctx.roomPasswordRow.edit) == u"draft-room-pw-2" &&
              textOf(ctx.namePasswordRow.edit) == u"draft-name-pw" && ctx.mode == LoginMode::Registered &&
              ctx.avatar == 18,
          "Reopening restores exact last input, both passwords, selected mode and avatar rather than the old same-name "
          "saved record");
    const auto saved = savedLoginsForRoom(kDraftRoom);
    check(saved.size() == 1 && saved[0].roomSecret == u"draft-room-pw-1",
          "Retaining a draft never overwrites explicitly saved credentials or adds a saved entry");
  });

  reopen(report, kSeparateRoom, u"Separate room", [&](LoginCtx& ctx) {
    check(textOf(ctx.roomPasswordRow.edit).empty() && textOf(ctx.namePasswordRow.edit).empty(),
          "Another room never inherits the retained passwords");
  });

  // nameSecret stays empty. putLoginDraft replaces the whole entry, so the name password typed
  // earlier must be gone at the next reopening.
  Session left;
  left.roomKey = kDraftRoom;
  left.username = utf16ToUtf8(kDraftName);
  left.loginMode = LoginMode::Member;
  left.avatar = 7;
  left.roomSecret = "draft-room-pw-3";
  rememberSessionLogin(left);
  reopen(report, kDraftRoom, u"Last input fixture", [&](LoginCtx& ctx) {
    check(ctx.mode == LoginMode::Member && textOf(ctx.roomPasswordRow.edit) == u"draft-room-pw-3" &&
              textOf(ctx.namePasswordRow.edit).empty() && ctx.avatar == 7,
          "Leaving a room retains its current session credentials including a changed room password");
    // The saved account of this room still exists, so the next reopening shows whether a cleared
    // draft wins over it. A draft without a name can be stored, because putLoginDraft refuses just
    // an empty room key.
    ctx.nameRow.edit->setText(u"");
    ctx.roomPasswordRow.edit->setText(u"");
  });

  reopen(report, kDraftRoom, u"Last input fixture", [&](LoginCtx& ctx) {
    check(textOf(ctx.nameRow.edit).empty() && textOf(ctx.roomPasswordRow.edit).empty(),
          "An explicitly cleared draft stays empty instead of selecting the first saved account");
  });

  SavedLogin royal;
  royal.username = u"PortableRoyal";
  royal.roomKey = kRoyalRoomA;
  // This number must map to Registered, which is checked after the selection in room B.
  royal.mode = 2;
  royal.avatar = 17;
  royal.roomSecret = u"royal-room-pw";
  royal.nameSecret = u"royal-name-pw";
  check(storeSavedLogin(royal) && savedIn(kRoyalRoomA, u"PortableRoyal").size() == 1 &&
            savedIn(kRoyalRoomA, u"PortableRoyal")[0].nameSecret == u"royal-name-pw",
        "Royal plus Root fixture is explicitly saved with two independent secrets in room A");

  reopen(report, kRoyalRoomB, u"Room B", [&](LoginCtx& ctx) {
    if (vcl::Ctl* c = ctx.form.findByName("btnNames")) c->click();
    int row = -1;
    // The index in savedEntries is used as the list row; the check below requires equal counts
    // before that is relied on.
    for (size_t i = 0; i < ctx.savedEntries.size(); ++i)
      if (ctx.savedEntries[i].username == u"PortableRoyal") row = int(i);
    check(row >= 0 && ctx.savedLoginsList && ctx.savedLoginsList->count() == int(ctx.savedEntries.size()),
          "Room B lists the globally saved Royal profile instead of downgrading it to a legacy Guest name");
    if (row >= 0 && ctx.savedLoginsList) ctx.savedLoginsList->selectItem(row);
    // The name password belongs to the profile and travels with it, while the room password
    // belongs to room A and must stay out of room B's field.
    check(ctx.mode == LoginMode::Registered && textOf(ctx.namePasswordRow.edit) == u"royal-name-pw" &&
              textOf(ctx.roomPasswordRow.edit).empty() && ctx.avatar == 17,
          "Selecting Royal in room B restores Registered and profile password, never room A Root password");
  });

  const auto roomA = savedLoginsForRoom(kRoyalRoomA);
  check(roomA.size() == 1 && roomA[0].roomSecret == u"royal-room-pw",
        "Using the portable profile leaves room A saved Root credentials intact");
}

}  // namespace

// The value itself does not matter, so the buffer is tiny. The API returns 0 for an unset or empty
// variable and the needed size when the buffer is too small: a value of 7 characters gives 8,
// which still counts as set.
bool isolatedDataDir() {
  wchar_t buffer[4] = {};
  const DWORD n = GetEnvironmentVariableW(L"IVRA_DATA_DIR", buffer, 4);
  return n > 0;
}

// Returns 2 when the test could not run, 1 when a check failed and 0 when all passed. The data
// directory is tested before loadSettings because the run writes settings and saved logins.
int loginFlowSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  if (!isolatedDataDir()) {
    fputs("FAIL Requires isolated IVRA_DATA_DIR\n", file);
    fclose(file);
    return 2;
  }
  int passed = 0, failed = 0;
  const TestReport report{file, passed, failed};

  loadSettings();  // the isolated directory's file; a client id is made when there is none
  // The flow and the drafts overwrite these globals, so copies are kept and put back before the
  // final saveSettings.
  const Settings savedSettings = settings;
  const LoginPreset savedPreset = loginPreset;
  const int savedLanguage = uiLanguage;
  // Creates a first-run state: with no language chosen the dialog opens on the language panel, as
  // stage 0 requires, and in Guest mode with no name and avatar 0.
  settings.language = 0;
  settings.languageChosen = false;
  settings.loginMode = LoginMode::Guest;
  settings.avatar = 0;
  settings.username.clear();
  uiLanguage = 0;
  loginPreset = LoginPreset();

  const bool started = net::init();
  const std::string savedBase = net::baseUrl();
  testCheck(report, started && net::setBaseUrl("http://127.0.0.1:1"),
            "Real login UI test uses only a closed local network endpoint");

  FlowTest flow{report, 0, 0, fromWide(reportPath)};
  // The hook and the flow it refers to must outlive runLoginDialog; the global pointer is cleared
  // right after it returns.
  LoginTestHook hook;
  hook.step = [&flow](LoginCtx& ctx) { flow.step(ctx); };
  loginTestHook = &hook;
  Session session;
  runLoginDialog(fixtureRoom(kFlowRoom, u"UI flow fixture"), nullptr, session);
  loginTestHook = nullptr;
  testCheck(report, flow.stage > 7, "All actual login workflow stages completed");

  // The reopened dialogs should start at the credential fields, not at the language panel.
  settings.languageChosen = true;
  draftScenarios(report);

  // Removes what the run stored. The flow account is normally gone since stage 3, but remains if
  // the flow stopped earlier.
  forgetSavedLogin(kDraftRoom, kDraftName);
  forgetSavedLogin(kRoyalRoomA, u"PortableRoyal");
  forgetSavedLogin(kFlowRoom, u"FlowProtected");
  for (const char* key : {kFlowRoom, kDraftRoom, kSeparateRoom, kRoyalRoomA, kRoyalRoomB}) loginDrafts.erase(key);
  settings = savedSettings;
  loginPreset = savedPreset;
  uiLanguage = savedLanguage;
  // storeLoginDraft saves the settings during the run, so the restored values have to be written
  // over the test's.
  saveSettings();
  if (!savedBase.empty()) net::setBaseUrl(savedBase);
  net::shutdown();

  writeTestSummary(report);
  fclose(file);
  return failed ? 1 : 0;
}

}  // namespace app
