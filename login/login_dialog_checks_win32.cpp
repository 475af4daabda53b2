// The login dialog checks of the lobby self-test: the dialog built offline (no request is sent),
// its title, accent strips, edits, clipboard and reading order, the layout of each mode and of
// the avatar chooser, saved logins, and the error texts in both languages.
#include <windows.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "core/net_reply.h"
#include "core/protected_files_win32.h"
#include "core/settings_win32.h"
#include "login/login_dialog_probe_win32.h"
#include "login/login_dialog_win32.h"
#include "login/login_protocol.h"
#include "login/login_selftests_win32.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// The room key under which the saved-login fixture is stored, found again and finally removed.
constexpr char kChecksRoom[] = "lobby-login-selftest-room";
// Fixture secrets of the check's own throw-away account.
const std::u16string kRoomFixture = u"checks-room-pw";
const std::u16string kNameFixture = u"checks-name-pw";

using login_probe::clientHeight;
using login_probe::showing;
using login_probe::textOf;

// A null window counts as lacking the style, so a negated call passes for it.
bool hasExStyle(HWND h, LONG bit) { return h && (GetWindowLongW(h, GWL_EXSTYLE) & bit) != 0; }

// The edit's window lies inside its panel's rectangle, with no margins eating into it.
bool editInsidePanel(const CredentialRow& r) {
  // A row with a missing control or no native window fails the check instead of being skipped.
  if (!r.edit || !r.panel || !r.edit->hwnd) return false;
  // The edit's position is relative to its panel, so it is compared with the panel's width and
  // height alone.
  if (r.edit->left() < 0 || r.edit->top() < 0 || r.edit->left() + r.edit->width() > r.panel->width() ||
      r.edit->top() + r.edit->height() > r.panel->height())
    return false;
  // The reply packs the left margin in the low word and the right one in the high word; zero means
  // that both are zero.
  const LRESULT margins = SendMessageW(r.edit->hwnd, EM_GETMARGINS, 0, 0);
  return margins == 0;
}

// A missing or empty file counts as holding plain text. The caller negates the result, so its
// check can't pass merely because nothing was written. The search is for the UTF-8 bytes of the
// secret.
bool savedFileHoldsPlainText(const std::u16string& secret) {
  const std::string bytes = readFile(dataDir() + L"\\saved-logins.dat");
  const std::string utf8 = utf16ToUtf8(secret);
  return bytes.empty() || bytes.find(utf8) != std::string::npos;
}

}  // namespace

// Uses prepare alone and calls handlers and methods directly; run, which starts the room request
// and the modal loop, is left out. The steps share one LoginCtx, so each begins from the mode,
// panel and texts that the step before left behind.
void loginDialogChecks(const LoginCheck& check) {
  RoomInfo fixture;
  fixture.rkey = kChecksRoom;
  // A name of 150 letters makes it obvious if the title ever takes in the room name.
  fixture.name = std::u16string(150, u'م');
  LoginCtx ctx;
  Session session;
  const bool loaded = ctx.prepare(fixture, nullptr, &session);
  check(loaded && ctx.form.hwnd, "Credential dialog loads without contacting the server");
  // What follows works on the form's window and controls, so a failed load ends the checks here,
  // already reported.
  if (!loaded || !ctx.form.hwnd) return;

  check(ctx.titleLabel && ctx.closeImage && ctx.titleLabel->parent == ctx.closeImage->parent &&
            ctx.titleLabel->left() + ctx.titleLabel->width() <= ctx.closeImage->left(),
        "Long decorated login title retains the close-button gutter");
  check(ctx.titleLabel && ctx.titleLabel->Caption == u"Ivra - " + tr(u"Login"),
        "Login title retains fixed service/login structure without appending a room name");

  // findControls stored the strip; the lookup is repeated here and must arrive at the same panel.
  for (CredentialRow* r : {&ctx.nameRow, &ctx.roomPasswordRow, &ctx.namePasswordRow}) {
    check(r->strip != nullptr && r->strip == LoginCtx::findAccentStrip(r->panel),
          "Credential focus resolves the narrow panel despite differing form child order");
    // The strip's colour hangs on the mouse handlers, so they are called directly, with no pointer
    // movement or focus change.
    if (r->edit && r->edit->onMouseEnter) r->edit->onMouseEnter(r->edit);
    check(r->strip && r->strip->Color == kStripFocused, "Focused credential displays blue strip");
    if (r->edit && r->edit->onMouseLeave) r->edit->onMouseLeave(r->edit);
    check(r->strip && r->strip->Color == kStripUnfocused, "Unfocused credential restores gray strip");
  }

  // Registered is the mode that shows all three credential rows, so each edit is measured while in
  // use.
  ctx.selectMode(LoginMode::Registered);
  ctx.styleEdits();
  for (const CredentialRow* r : {&ctx.nameRow, &ctx.roomPasswordRow, &ctx.namePasswordRow})
    check(editInsidePanel(*r), "Native credential text and caret stay inside panel bounds without clipped bevels");

  vcl::Edit* name = ctx.nameRow.edit;
  // Begins with Arabic and ends with English: the reading order is expected to follow the
  // beginning of the text, which the later "Hello ..." text turns round.
  const std::u16string mixed = u"مرحبا Hello";
  if (name && name->hwnd) {
    name->setText(mixed);
    // Copy and cut act on the selection and go through the real clipboard, whose former content is
    // lost. The cut empties the edit, so the text found after the paste can only have come from
    // the clipboard.
    name->selectAll();
    SendMessageW(name->hwnd, WM_COPY, 0, 0);
    SendMessageW(name->hwnd, WM_CUT, 0, 0);
    check(textOf(name).empty(), "Native username EDIT supports select-all, copy and cut");
    SendMessageW(name->hwnd, WM_PASTE, 0, 0);
    check(textOf(name) == mixed, "Unicode paste preserves mixed Arabic and English username text");
    // Only the edit may carry a right-to-left style. WS_EX_LAYOUTRTL on the form would mirror the
    // coordinates of its children.
    check(hasExStyle(name->hwnd, WS_EX_RTLREADING) && !hasExStyle(ctx.form.hwnd, WS_EX_LAYOUTRTL),
          "Arabic-first username uses RTL reading without mirroring the form geometry");
    // Typed text reaches the dialog as a change notification of the native edit.
    SetWindowTextW(name->hwnd, L"Hello \u0645\u0631\u062D\u0628\u0627");
    check(!hasExStyle(name->hwnd, WS_EX_RTLREADING),
          "English-first username restores LTR reading after editing Arabic text");
  } else {
    // A missing edit is reported as a failure, so this block is never passed over in silence.
    check(false, "Native username EDIT supports select-all, copy and cut");
  }

  // The three tables are indexed by mode number: 0 guest, 1 member, 2 registered. The chooser
  // starts lower as rows are added and shrinks to match: 195 + 127 = 322, 203 + 120 = 323 and 233
  // + 90 = 323.
  static constexpr int kHeights[3] = {240, 248, 277};
  static constexpr int kChooserTop[3] = {195, 203, 233};
  static constexpr int kChooserHeight[3] = {127, 120, 90};
  for (int m = 0; m < 3; ++m) {
    // selectMode also closes an open panel, so the height is measured without the avatar chooser.
    ctx.selectMode(LoginMode(m));
    ctx.relayout();
    check(clientHeight(ctx) == kHeights[m], "Login mode uses the guest240/member248/registered277 height");
    check(ctx.nameRow.panel && ctx.nameRow.panel->top() == 129 && ctx.nameRow.label &&
              ctx.nameRow.label->top() == 132 && showing(ctx.roomPasswordRow.panel) == (m >= 1) &&
              showing(ctx.namePasswordRow.panel) == (m == 2),
          "Credential visibility and username position follow the selected mode");
    if (m == 2)
      check(ctx.namePasswordRow.panel->top() == 157 && ctx.namePasswordRow.label->top() == 162 &&
                ctx.roomPasswordRow.panel->top() == 187 && ctx.roomPasswordRow.label->top() == 192,
            "Registered mode places name credential above the independent room credential");
    ctx.setPanel(LoginPanel::Avatars);
    check(clientHeight(ctx) == 368 && ctx.avatarChooser && ctx.avatarChooser->top() == kChooserTop[m] &&
              ctx.avatarChooser->height() == kChooserHeight[m] && !showing(ctx.statusLabel),
          "Avatar chooser uses mode-specific origin and height without painting status through it");
    ctx.setPanel(LoginPanel::None);
  }

  // Carries both secrets and mode 2, so that every field has something to restore. It goes into
  // the real saved-login store and has to be forgotten again below.
  SavedLogin fixtureLogin;
  fixtureLogin.username = u"SavedProtected";
  fixtureLogin.roomKey = kChecksRoom;
  fixtureLogin.mode = 2;
  fixtureLogin.avatar = 17;
  fixtureLogin.roomSecret = kRoomFixture;
  fixtureLogin.nameSecret = kNameFixture;
  const bool stored = storeSavedLogin(fixtureLogin);
  const auto roomLogins = savedLoginsForRoom(kChecksRoom);
  check(stored &&
            std::any_of(roomLogins.begin(), roomLogins.end(),
                        [](const SavedLogin& e) { return e.username == u"SavedProtected"; }) &&
            !savedFileHoldsPlainText(kNameFixture) && !savedFileHoldsPlainText(kRoomFixture),
        "Saved-name fixture uses protected per-user credential storage");
  // fillSavedList builds savedEntries and the list together; row i of one is row i of the other,
  // which is why an index found in the entries can be used on the list.
  ctx.fillSavedList();
  // Stays -1 when the entry is absent, which fails the checks below without indexing anything.
  int row = -1;
  for (size_t i = 0; i < ctx.savedEntries.size(); ++i)
    if (ctx.savedEntries[i].username == u"SavedProtected") row = int(i);
  check(ctx.savedLoginsList && ctx.savedLoginsList->count() == int(ctx.savedEntries.size()) && row >= 0 &&
            ctx.savedLoginsList->subItemText(row, 0) == u"SavedProtected",
        "Inline UA list exposes saved accounts instead of a replacement popup menu");
  check(ctx.savedLoginsList && row >= 0 && ctx.savedLoginsList->subItemText(row, 1).empty() &&
            ctx.savedLoginsList->subItemText(row, 2).empty(),
        "Saved credential secrets are absent from native list hidden text columns");
  if (row >= 0) ctx.applySavedLogin(ctx.savedEntries[size_t(row)]);
  check(textOf(ctx.nameRow.edit) == u"SavedProtected" && textOf(ctx.roomPasswordRow.edit) == kRoomFixture &&
            textOf(ctx.namePasswordRow.edit) == kNameFixture && ctx.mode == LoginMode::Registered && ctx.avatar == 17,
        "Selecting saved account restores independent name and room credentials, mode and avatar");

  // Has no secrets at all, so the mode can only come from the saved number.
  SavedLogin member;
  member.username = u"SavedMember";
  member.roomKey = kChecksRoom;
  member.mode = 1;
  ctx.applySavedLogin(member);
  check(ctx.mode == LoginMode::Member && showing(ctx.roomPasswordRow.panel) && !showing(ctx.namePasswordRow.panel),
        "An explicitly saved member mode survives empty credentials");
  member.mode = 2;
  ctx.applySavedLogin(member);
  check(ctx.mode == LoginMode::Registered && showing(ctx.roomPasswordRow.panel) && showing(ctx.namePasswordRow.panel),
        "An explicitly saved registered mode retains both independent credential rows");
  // Text is put in both rows first; otherwise empty edits after the guest login would prove
  // nothing.
  ctx.roomPasswordRow.edit->setText(u"left-over");
  ctx.namePasswordRow.edit->setText(u"left-over");
  SavedLogin guest;
  guest.username = u"LegacyGuest";
  guest.roomKey = kChecksRoom;
  // None of the mode numbers 0 to 2; with both secrets empty the dialog is expected to settle on
  // Guest.
  guest.mode = -1;
  ctx.applySavedLogin(guest);
  check(ctx.mode == LoginMode::Guest && textOf(ctx.roomPasswordRow.edit).empty() &&
            textOf(ctx.namePasswordRow.edit).empty(),
        "Selecting a guest clears previous account secrets");
  // Only this entry was stored; the member and guest entries were just applied.
  forgetSavedLogin(kChecksRoom, u"SavedProtected");

  // uiLanguage is global, so the loop's changes are undone after it.
  const int language = uiLanguage;
  net::Reply detailed;
  detailed.transportOk = true;
  detailed.status = 200;
  // 2400 seconds are 40 minutes, the "40" that the ban text must contain.
  detailed.body = R"({"reason":"Closed fixture","banRemainingSeconds":2400})";
  detailed.jsonOk = parseJson(detailed.body, detailed.json);
  for (int lang : {0, 1}) {
    uiLanguage = lang;
    check(loginErrorText("empty-username", nullptr) == resourceString("UnitLogin_rsErrUN") &&
              !resourceString("UnitLogin_rsErrUN").empty(),
          "Empty-name validation uses the UnitLogin resource in each language");
    check(loginErrorText("invalid-member-credentials", nullptr) != loginErrorText("invalid-name-credentials", nullptr),
          "Room-password and protected-name-password failures stay distinct in each language");
    check(loginErrorText("registered-account-required", nullptr).find(u'\n') != std::u16string::npos,
          "Protected identity login explains the required password instead of a generic feature error");
    check(loginErrorText("gate-rejected", nullptr) != loginErrorText("gate-no-masters", nullptr),
          "Rejected gate requests and absent moderators have separate localized errors");
    check(loginErrorText("room-locked", &detailed).find(u"Closed fixture") != std::u16string::npos,
          "Room-lock reason survives the server reply and reaches the Alert detail");
    check(loginErrorText("ip-banned-from-room", &detailed).find(u"40") != std::u16string::npos,
          "Temporary login ban includes its actual remaining time");
  }
  uiLanguage = language;
  ctx.form.destroy();
}

}  // namespace app
