// The management design self-test. Everything runs on hidden windows: the room window's form
// without a session, and management windows whose requests go nowhere (a pending request is
// answered only when a check needs the page idle again).
#include "room_admin/manage_design_selftest_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "resources/language.h"
#include "room_admin/manage_model.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_admin/manage_times.h"
#include "room_admin/manage_window_win32.h"
#include "room_admin/room_settings_page.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"

namespace app {

namespace {

// Turns 0xRRGGBB into the 0x00BBGGRR order that Windows colours use. For 0x112233, the red byte
// 0x11 drops to the bottom, 0x2200 stays in place and 0x33 moves up to 0x330000, giving 0x332211.
// Expected values are written in the RRGGBB order of the snapshots and go through here before they
// are compared with a control's colour.
constexpr vcl::Color bgr(uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// The five desktopTheme entries of kReferenceSnapshot, in the same order. The theme checks compare
// controls with these constants, so the two must change together. The values are all different, so
// a control bound to the wrong palette slot fails its check.
constexpr uint32_t kBack = 0x112233, kFrame = 0x445566, kBorder = 0x778899, kFont = 0xAABBCC, kTitle = 0xDDEEFF;
// Highlight and shadow of kFrame, channel by channel: 0x44, 0x55, 0x66 plus 0x50 gives 0x94, 0xA5,
// 0xB6, and minus 0x40 gives 0x04, 0x15, 0x26. A change to kFrame means working both out again.
constexpr uint32_t kFrameLight = 0x94A5B6, kFrameDark = 0x041526;

// In a raw literal the \n stays two characters, so it reaches the parser as a JSON escape and
// becomes a single line feed. settingsPage relies on this to see the line break turned into CR LF
// for the edit and back to LF when saved.
const char kReferenceSnapshot[] = R"({"room":{"name":"Reference room","settings":{"title":"Reference title",
  "welcome":"First\nSecond","desktopTheme":["#112233","#445566","#778899","#AABBCC","#DDEEFF"],
  "desktopThemeFlat":true,"desktopTextStyle":"classic","designTheme":"3","mobileTheme":"11"}},
  "capabilities":{"canEditSettings":true}})";

// Each role has its own count and its own limit, so a label filled from the wrong role shows up.
// The two empty objects in activeUsers are enough for the live count of 2. Noon UTC falls on the
// same calendar date for local offsets from UTC-12 to just under UTC+12.
const char kGeneralSnapshot[] = R"({"room":{"name":"Windows room","owner":"Room owner",
  "expiresAt":"2030-11-10T12:00:00.000Z","capacity":150,
  "settings":{"roleAccountLimits":{"member":50,"admin":20,"superadmin":10,"master":8}}},
  "roleAccountCounts":{"member":3,"admin":4,"superadmin":5,"master":6},"activeUsers":[{},{}]})";

// Three pages of exit history, so that the search can be seen returning to page one; the
// capabilities let the exit-history menu offer its bans.
const char kBanHistorySnapshot[] = R"({"capabilities":{"canDeviceBan":true,"canUnban":true,"canLoginLog":true,
  "canAdminLog":true,"canClearLoginHistory":true},
  "bannedRecords":[{"kind":"ip","value":"wn1.long-authenticated-network-reference","ipDisplay":"8446A433",
    "username":"Clicked target","usernames":["Other device","Clicked target"]}],
  "loginHistory":[{"username":"Clicked target","clientId":"wn1.long-authenticated-device-reference",
    "ip":"wn1.long-authenticated-network-reference","ipDisplay":"8446A433"}],"loginHistoryCount":250})";

// The order matters: manageDesignSelfTest records one position per name in this order, and
// generalPage matches the two lists by index.
const char* const kGeneralLabels[] = {"Label36", "Label37",     "Label41",     "Label27",   "Label33",
                                      "Label1",  "Label34",     "lblRoomName", "lblCapacity", "lblonline",
                                      "lblT1",   "lblT2",       "lblT3",       "lblT4"};
// In palette order: settingsPage compares entry k with colour k of the preset.
const char* const kPalettePanels[] = {"pnlC1", "pnlC2", "pnlC3", "pnlC4", "PnlC5"};

// Passes on no parse status; a check on the result has to test that a member is present and of the
// right type before reading it.
JsonValue parsed(const std::string& text) {
  JsonValue v;
  parseJson(text, v);
  return v;
}

// Requests are kept and never sent; answer() ends the oldest with a failed transport.
struct HeldHttp : ManageHttp {
  // The alive flag is kept beside the callback, because whoever sent the request may have expired
  // by the time failAll answers it.
  struct Pending {
    net::AliveFlag alive;
    net::ReplyCallback done;
  };
  std::deque<Pending> pending;
  // Counts POSTs since construction and is never reset, so checks compare the value before and
  // after an action. GETs are not counted, which keeps reloads from disturbing those comparisons.
  int posts = 0;
  void get(std::string, net::AliveFlag alive, net::ReplyCallback done) override {
    pending.push_back({std::move(alive), std::move(done)});
  }
  void post(std::string, std::string, net::AliveFlag alive, net::ReplyCallback done) override {
    ++posts;
    pending.push_back({std::move(alive), std::move(done)});
  }
  // Each entry is moved out and popped before its callback runs, so a callback may send a new
  // request without touching the entry in use; the same loop then answers that one too. A callback
  // whose alive flag has expired is dropped, as the ManageHttp contract demands.
  void failAll() {
    while (!pending.empty()) {
      Pending p = std::move(pending.front());
      pending.pop_front();
      if (p.alive && *p.alive && p.done) p.done(net::Reply{});
    }
  }
};

// Shown: the control and every parent up to the form visible.
bool shown(const vcl::Ctl* c) {
  // Walks the controls' own Visible properties instead of asking Windows, since IsWindowVisible
  // reports false for anything under a hidden top-level window.
  for (; c; c = c->parent)
    if (!c->Visible) return false;
  return true;
}

// True only when all the requested bits are set. WS_VISIBLE is the window's own bit, so it can be
// tested even though the parent form is hidden. A null handle counts as lacking the style.
bool hasStyle(HWND hwnd, LONG style) { return hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & style) == style; }

// An unset variable and an empty one both give an empty path, which the callers take as "no
// picture wanted". The text is copied because the pointer from getenv may not stay valid.
std::string snapPath(const char* variable) {
  const char* path = std::getenv(variable);
  return path && *path ? std::string(path) : std::string();
}

void snap(vcl::Form& form, const char* variable) {
  const std::string path = snapPath(variable);
  if (!path.empty()) form.snapshot(utf8ToUtf16(path));
}

// Gathers the tab set's colours so that callers can count how often one occurs without depending
// on which property carries it. A missing tab set gives an empty list, so every "at least one"
// count fails instead of crashing.
std::vector<vcl::Color> tabColours(const vcl::TabSet* t) {
  if (!t) return {};
  return {t->TabStartColor,         t->TabStopColor,          t->BackgroundStartColor,  t->BackgroundStopColor,
          t->SelectedTabStartColor, t->SelectedTabStopColor,  t->ModifiedTabStartColor, t->ModifiedTabStopColor,
          t->TabBorderColor};
}

// Appends to the caller's report, which must outlive this object. A failure is remembered for
// good: later passes do not clear it, and the remaining checks still run so that one report shows
// every result.
class Checks {
 public:
  explicit Checks(std::string& report) : report_(report) {}
  void operator()(bool pass, const std::string& caption) {
    report_ += (pass ? "PASS " : "FAIL ") + caption + "\n";
    if (!pass) failed_ = true;
  }
  // Adds information to the report without affecting the verdict.
  void line(const std::string& text) { report_ += text + "\n"; }
  bool failed() const { return failed_; }

 private:
  std::string& report_;
  bool failed_ = false;
};

// Only references, so everything here has to outlive the checks. The room, the window and the held
// requests are shared by all of them, and what one check leaves behind (palette, snapshot, page,
// pending requests) is what the next one finds.
struct Fixture {
  RoomWin& room;
  vcl::Form& roomForm;
  ManageWindow& window;
  HeldHttp& http;
  Checks& check;
  vcl::Form& f() { return window.form(); }
};

// Needs the reference palette with flat on, as manageDesignSelfTest applies it beforehand, so it
// has to run before roomGradients and roomPresets change the theme.
void roomFormTheme(Fixture& x) {
  vcl::Form& r = x.roomForm;
  const vcl::GlossyBtn* mute = r.findGlossyBtn("btnMute");
  // The expected shadow is the font colour 0xAABBCC raised by 0x50 per channel: 0xAA becomes 0xFA,
  // while 0xBB and 0xCC would pass 0xFF and are clamped there, giving 0xFAFFFF.
  x.check(mute && mute->Font.color == bgr(kFont) && mute->ColorShadow == bgr(0xFAFFFF),
          "Font picker follows the text and highlighted shadow assignments");
  const vcl::GlossyBtn* user = r.findGlossyBtn("btnUserName");
  x.check(user && user->ColorDisabled == bgr(kFont), "Disabled room title controls retain their independent text tint");
  // With flat on, at least two tab colours are the plain frame colour and at least one is its
  // highlight. roomGradients checks the same tab set with flat off, where highlight and shadow are
  // expected instead.
  const std::vector<vcl::Color> tabs = tabColours(r.findTabSet("PTab"));
  x.check(std::count(tabs.begin(), tabs.end(), bgr(kFrame)) >= 2 &&
              std::count(tabs.begin(), tabs.end(), bgr(kFrameLight)) >= 1,
          "Flat room tab colors follow the selected-tab branch");
  if (const std::string path = snapPath("IVRA_FLAT_SNAP"); !path.empty()) {
    const int width = r.width(), height = r.height();
    // The picture is taken at a fixed client size, so it does not depend on the size the form was
    // built with. The old bounds are put back and the tree is laid out again, so that later checks
    // see the same form whether or not a picture was asked for.
    r.setClientSize(1100, 640);
    r.realignTree();
    r.snapshot(utf8ToUtf16(path));
    r.setBounds(r.left(), r.top(), width, height);
    r.realignTree();
  }
}

void settingsTabs(Fixture& x) {
  vcl::Form& f = x.f();
  x.window.selectPage(2);
  const vcl::Panel* pvt = f.findPanel("PnlS4");
  const vcl::Panel* games = f.findPanel("pnlSGames");
  x.check(pvt && games && pvt->Color == games->Color && pvt->BevelKind == games->BevelKind &&
              pvt->BevelOuter == games->BevelOuter,
          "Games settings use the Private messages background and frame");
  const vcl::Ctl* heading = f.findByName("Label24");
  const vcl::Ctl* gamesHeading = f.findByName("lblSGamesPermission");
  x.check(heading && gamesHeading && heading->left() == gamesHeading->left() &&
              heading->top() == gamesHeading->top() && heading->Font.bold == gamesHeading->Font.bold,
          "Games permissions use the Private messages heading position and weight");
  vcl::TabSet* tabs = f.findTabSet("PTab");
  x.check(tabs && tabs->tabs.size() == 6 && tabs->tabs[4].imageIndex >= 0,
          "Games settings tab has its own icon before Advanced");
  // The games panel must appear and the private-message panel must go, which shows that the two
  // tabs do not share one page.
  if (tabs) tabs->setTabIndex(4, true);
  x.check(games && pvt && games->Visible && !pvt->Visible, "Games settings page is independent from Private messages");
  vcl::CheckBox* first = f.findCheckBox("GAME1");
  vcl::CheckBox* second = f.findCheckBox("GAME2");
  // Only the second policy is clicked; the first must be off afterwards without being touched.
  if (second) second->click();
  x.check(first && second && second->checked && !first->checked, "Game-start policies use exclusive radios");
  // Goes back to the first tab because settingsPage returns to this page later and expects its
  // controls visible without choosing a tab itself.
  if (tabs) tabs->setTabIndex(0, true);
}

// The position check comes first, against the positions read from the raw form resource, so it
// shows whether building the window moved any label. Only then is the general snapshot loaded and
// the page filled.
void generalPage(Fixture& x, const std::vector<std::pair<int, int>>& designed) {
  vcl::Form& f = x.f();
  bool kept = true;
  for (size_t i = 0; i < std::size(kGeneralLabels); ++i) {
    const vcl::Ctl* l = f.findByName(kGeneralLabels[i]);
    kept = kept && l && l->left() == designed[i].first && l->top() == designed[i].second;
  }
  x.check(kept, "General information preserves the Windows positions instead of the replacement two-column layout");

  x.window.controller().setSnapshot(parsed(kGeneralSnapshot));
  x.window.selectPage(0);
  // A missing control yields a marker text instead of a null access, so comparisons with an
  // expected value fail and the run goes on.
  auto text = [&f](const char* name) {
    const vcl::Ctl* c = f.findByName(name);
    return c ? c->Caption : std::u16string(u"<missing>");
  };
  auto visible = [&f](const char* name) { return shown(f.findByName(name)); };
  x.check(text("lblRoomName") == u"Windows room" && text("lblCapacity") == u"150" && text("lblonline") == u"2",
          "General room values use the same name, capacity and live-count data as the mobile client");
  x.check(text("lblT1") == u"3 / 50" && text("lblT2") == u"4 / 20" && text("lblT3") == u"5 / 10" &&
              text("lblT4") == u"6 / 8",
          "Windows role totals and limits remain sourced from the phone-compatible response");
  x.check(visible("lblRoomOwner") && text("lblRoomOwner") == u"Room owner" && visible("Label39"),
          "General information displays the real room owner and its caption");
  x.check(visible("lblexpiry") && text("lblexpiry") == u"2030-11-10" && visible("Label38"),
          "General information displays the room subscription expiry date");
  // The number of days depends on the date of the run, so only its presence is checked here. The
  // exact wording is tested below with a given date.
  x.check(visible("lblEmail") && !text("lblEmail").empty() && text("Label40") == tr(u"Remaining days :"),
          "Removed email row now displays remaining subscription days");

  // A fixed clock and an explicit today make the expiry results independent of the machine's date
  // and time zone.
  const ManageClock clock = ManageClock::fixed(0, 0);
  const CalendarTime today{2026, 11, 10};
  const std::u16string days = resourceString("UnitMain_rsDays");
  // Counted from 2026-11-10: the 12th is two days ahead and reads "2" plus the days word, the 10th
  // itself reads Today, and the 9th has passed and reads Expired.
  x.check(expiryInfo("2026-11-12", today, clock).remaining == u"2 " + days &&
              expiryInfo("2026-11-10", today, clock).remaining == tr(u"Today") &&
              expiryInfo("2026-11-09", today, clock).remaining == tr(u"Expired"),
          "Subscription days distinguish future, today and expired local calendar dates");
  x.check(expiryInfo("", today, clock).date == tr(u"Not specified") &&
              expiryInfo("invalid", today, clock).remaining == tr(u"Not specified"),
          "Missing or invalid subscription data never invents a date or days");
  // 1794484800 seconds is 2026-11-12 12:00 UTC, and the longer number is the same instant in
  // milliseconds. Both must give an identical result, date and remaining days alike.
  x.check(expiryInfo("1794484800", today, clock) == expiryInfo("1794484800000", today, clock),
          "Subscription expiry accepts epoch milliseconds and seconds consistently");
  snap(f, "IVRA_MANAGE_GENERAL_SNAP");
}

// Builds a second window under another interface language, because the main window was already
// built in the saved one. It has its own HeldHttp, so its requests never mix with those that later
// checks count or answer.
void arabicGeneralPage(Fixture& x) {
  const int savedLanguage = uiLanguage;
  uiLanguage = 1;
  {
    HeldHttp http;
    ManageWindow arabic(x.room.port(), http);
    arabic.messageHook = [](const std::u16string&) {};
    arabic.confirmHook = [](const std::u16string&) { return false; };
    if (arabic.build(nullptr, parsed(kGeneralSnapshot))) {
      arabic.selectPage(0);
      vcl::Form& f = arabic.form();
      const vcl::Ctl* days = f.findByName("Label40");
      x.check(days && days->Caption == u"\u0627\u0644\u0623\u064A\u0627\u0645 \u0627\u0644\u0645\u062A\u0628\u0642\u064A\u0629 :" &&
                  shown(f.findByName("lblRoomOwner")) && shown(f.findByName("lblexpiry")),
              "Arabic room information keeps owner, expiry and localized remaining days visible");
      // These controls are reported one by one with text, bounds, font and colour, so that a
      // failure in the right-to-left text can be understood from the report alone. A missing
      // control is recorded as a failure and skipped.
      for (const char* name : {"lblRoomName", "lblRoomOwner", "lblexpiry", "lblCapacity", "lblonline", "lblEmail"}) {
        const vcl::Ctl* c = f.findByName(name);
        if (!c) {
          x.check(false, std::string("Arabic subscription value has visible nonzero text bounds: ") + name);
          continue;
        }
        x.check.line("VALUE " + std::string(name) + " " + utf16ToUtf8(c->Caption) + " x=" + std::to_string(c->left()) +
               " w=" + std::to_string(c->width()) + " h=" + std::to_string(c->height()) +
               " y=" + std::to_string(c->top()) + " font=" + std::to_string(c->Font.height) +
               " color=" + std::to_string(c->Font.color) + " visible=" + (shown(c) ? "1" : "0"));
        x.check(shown(c) && c->width() > 0 && !c->Caption.empty(),
                "Arabic subscription value has visible nonzero text bounds");
      }
      snap(f, "IVRA_MANAGE_GENERAL_AR_SNAP");
    } else {
      x.check(false, "Arabic management form loads for subscription fields");
    }
    arabic.closing = true;
  }
  // Restored only after the inner scope has destroyed the Arabic window. No path leaves the
  // function earlier, so the checks that follow always get the original language back.
  uiLanguage = savedLanguage;
}

// The edits go through the native control, so the path from the edit's change notification to the
// controller is tested too. No messages are pumped here: whatever is checked must have happened
// during SetWindowTextW, before the debounce could fire.
void exitHistorySearch(Fixture& x) {
  vcl::Form& f = x.f();
  ManageController& c = x.window.controller();
  c.setSnapshot(parsed(kBanHistorySnapshot));
  x.window.selectPage(kExitHistoryPage);
  vcl::Edit* search = f.findEdit("IvraLogSearch");
  const HWND editor = search ? search->hwnd : nullptr;
  x.check(editor && IsWindow(editor), "Exit-history search is a real native EDIT that accepts keyboard input");
  if (!editor) return;
  // Moves from page one to page three, so that the return to page one after typing is a real
  // change.
  c.nextLogPage();
  c.nextLogPage();
  const uint64_t before = c.requestSeq();
  const std::u16string arabicName = u"\u0644\u064A\u0644\u0649";
  // The cast is valid because wchar_t is a 16-bit UTF-16 unit on Windows, just like char16_t.
  SetWindowTextW(editor, reinterpret_cast<const wchar_t*>(arabicName.c_str()));
  // The sequence number must grow at once, not when the debounced reload starts. Otherwise a reply
  // to the old query that arrives in between could still be applied over the new search.
  x.check(c.loginPage() == 1 && c.searchText() == arabicName && c.requestSeq() > before && before > 0,
          "Native Arabic typing updates the query, returns to page one and invalidates stale requests");
  // Refreshing the results must not recreate the edit: a new window handle would cost the user the
  // focus and the caret while typing.
  x.window.applyExitLogPage();
  x.check(search->hwnd == editor && search->text() == arabicName,
          "Refreshing exit-history results preserves the same editor and typed text");
  SetWindowTextW(editor, L"Layla");
  x.check(c.searchText() == u"Layla", "The live history editor accepts Latin input as well as Arabic");
  SetWindowTextW(editor, L"");
  x.check(c.searchText().empty() && search->hwnd == editor,
          "Clearing the native search resets its query without reopening the window");
  // The edits above may have left the debounce armed; stopping it keeps a late reload from
  // disturbing the checks that follow.
  KillTimer(f.hwnd, kLogSearchTimerId);
  snap(f, "IVRA_MANAGE_LOG_SNAP");
}

void settingsPage(Fixture& x) {
  vcl::Form& f = x.f();
  x.window.controller().setSnapshot(parsed(kReferenceSnapshot));
  x.window.selectPage(2);
  // Each control's name serves as its own caption, so the report tells which one is hidden.
  for (const char* name : {"Label13", "Label15", "Label17", "Label18", "pnlC1", "pnlC2", "pnlC3", "pnlC4", "PnlC5",
                           "Label46", "cmbTStyle", "chkFlat"})
    x.check(shown(f.findByName(name)), name);
  vcl::CheckBox* flat = f.findCheckBox("chkFlat");
  vcl::Combo* style = f.findCombo("cmbTStyle");
  x.check(flat && flat->checked && style && style->itemIndex() == 1,
          "Saved flat and Classic selection loads independently of palette");
  vcl::Edit* welcome = f.findEdit("txtWelcomeMSG");
  vcl::Edit* title = f.findEdit("txtRoomTitle");
  // A native multiline edit breaks lines only at CR LF, so the LF of the snapshot must be expanded
  // on loading. The save check further down expects the CR to be gone again.
  x.check(welcome && welcome->text() == u"First\r\nSecond", "Welcome text loads as native multiline text");
  x.check(welcome && title && welcome->MaxLength == 300 && title->MaxLength == 100,
          "Reference welcome/title limits remain 300/100");
  x.check(shown(f.findByName("imgClassic")) && !shown(f.findByName("imgModern")), "Classic preview uses the Classic image");

  // Remembers the live room's title colour before the presets are tried, to show afterwards that
  // previewing them left the room alone.
  const vcl::Ctl* roomTitle = x.roomForm.findByName("pnlTT");
  const vcl::Color roomTitleBefore = roomTitle ? roomTitle->Color : 0;
  // Each preset is applied to the preview only. Its colours are read by slot: 0 for the
  // background, 2 for the borders and 4 for the title, the same order as kBack to kTitle.
  for (int i = 0; i < kDesignPresetCount; ++i) {
    x.window.applyDesignPreset(i);
    const Palette preset = designPreset(i).value_or(Palette{});
    bool same = true;
    for (int k = 0; k < 5; ++k) {
      const vcl::Ctl* p = f.findByName(kPalettePanels[k]);
      same = same && p && p->Color == bgr(preset[size_t(k)]);
    }
    const vcl::Ctl* bar = f.findByName("PT1");
    const vcl::Ctl* back = f.findByName("pnlBG");
    const vcl::Ctl* line = f.findByName("PL1");
    x.check(same && bar && bar->Color == bgr(preset[4]) && back && back->Color == bgr(preset[0]) && line &&
                line->Color == bgr(preset[2]),
            "Preset " + std::to_string(i) + " updates title, background and borders in preview");
  }
  x.check(roomTitle && roomTitle->Color == roomTitleBefore, "Unsaved management preview never modifies the active room");

  // Changes both options away from the loaded snapshot (flat to off, Classic to index 0), so the
  // payload checks below cannot pass merely by echoing saved values.
  if (flat) flat->setChecked(false, true);
  if (style) style->setItemIndex(0);
  x.window.previewDesktopTheme();
  x.check(shown(f.findByName("imgModern")) && !shown(f.findByName("imgClassic")), "Modern preview restores the Modern image");
  const vcl::GradPanel* pf2 = f.findGradPanel("PF2");
  x.check(pf2 && pf2->Color1 == bgr(0xFFFFFF), "Unchecking flat restores the white gradient start");

  // The body is parsed back instead of being compared as text, so the order of members and the
  // spacing do not matter.
  const JsonValue body = parsed(x.window.buildSettingsBody());
  const JsonValue* settings = body.find("settings");
  // Gives null when the settings object itself is missing, so each check below can test one
  // pointer.
  auto member = [&settings](const char* key) { return settings ? settings->find(key) : nullptr; };
  const JsonValue* theme = member("desktopTheme");
  x.check(theme && theme->isArray() && theme->items().size() == 5, "Settings payload sends all five independent desktop colors");
  const JsonValue* flatMember = member("desktopThemeFlat");
  const JsonValue* textStyle = member("desktopTextStyle");
  x.check(flatMember && flatMember->isBool() && !flatMember->boolean() && textStyle && textStyle->isString() &&
              textStyle->text() == "modern",
          "Changed flat and text style are serialized independently");
  const JsonValue* welcomeMember = member("welcome");
  x.check(welcomeMember && welcomeMember->isString() && welcomeMember->text() == "First\nSecond",
          "Welcome save removes CR without losing line breaks");
  const JsonValue* lock = member("roomLockMode");
  x.check(lock && lock->isString() && lock->text() == "open" && !member("roomLockPassword"),
          "Open room settings do not invent a room password");
  // Has to stand before the phone theme is changed below, since that choice is what brings the
  // colour member into the body.
  x.check(body.isObject() && !body.find("color"), "Desktop palette changes never send the phone room color");

  const vcl::Image* colourIcon = f.findImage("imgMobColor");
  x.check(colourIcon && colourIcon->picture && f.findByName("pnlMobColor"),
          "Phone color has a free color-picker icon beside the theme list");
  // The change handler is called by hand, so the check does not depend on whether setting the
  // index from code notifies anyone.
  if (vcl::Combo* phone = f.findCombo("cmbMobTheme")) {
    phone->setItemIndex(3);
    if (phone->onChange) phone->onChange(phone);
  }
  const JsonValue phoneBody = parsed(x.window.buildSettingsBody());
  const JsonValue* colour = phoneBody.find("color");
  const JsonValue* phoneSettings = phoneBody.find("settings");
  const JsonValue* mobile = phoneSettings ? phoneSettings->find("mobileTheme") : nullptr;
  x.check(colour && colour->isString() && colour->text() == "#E2A944" && mobile && mobile->isString() &&
              mobile->text() == "3",
          "Phone theme choice sends the phone accent color with its index");
}

// Sends only the flat switch and still expects the kFrame colours, so the palette applied at the
// start must survive a theme that names no colours. It therefore has to run before roomPresets
// replaces that palette.
void roomGradients(Fixture& x) {
  x.room.applyDesktopTheme(parsed(R"({"settings":{"desktopThemeFlat":false}})"));
  const vcl::GradPanel* quick = x.roomForm.findGradPanel("QuickBar");
  x.check(quick && quick->Color1 == bgr(kFrame) && quick->Color2 == bgr(kFrameLight),
          "QuickBar preserves its highlight gradient after direct bindings");
  const std::vector<vcl::Color> tabs = tabColours(x.roomForm.findTabSet("PTab"));
  x.check(std::count(tabs.begin(), tabs.end(), bgr(kFrameLight)) >= 1 &&
              std::count(tabs.begin(), tabs.end(), bgr(kFrameDark)) >= 1,
          "Gradient room tabs restore the highlight/shadow branch");
}

// Loads the member editor as a bare form and colours it from the room, without opening it for an
// account. Like roomGradients it expects the reference palette, with flat now off, which is why
// the footer starts at white.
void accountEditorTheme(Fixture& x) {
  auto editor = std::make_unique<vcl::Form>();
  const bool loaded = editor->loadFromPack("TFRMADDUSER", nullptr);
  x.check(loaded, "Member editor loads for theme validation");
  if (loaded && editor->hwnd) {
    x.room.applyThemeColours(*editor);
    const vcl::Ctl* title = editor->findByName("pnlTT");
    const vcl::Ctl* frame = editor->findByName("TLine3");
    x.check(title && title->Color == bgr(kTitle) && frame && frame->Color == bgr(kBorder),
            "Member editor title and outer frame use the independent room palette slots");
    const vcl::GradPanel* bar = editor->findGradPanel("btnbar");
    x.check(bar && bar->Color1 == bgr(0xFFFFFF) && bar->Color2 == bgr(kFrame),
            "Member editor keeps the white-to-room footer gradient");
    const vcl::Ctl* name = editor->findByName("txtName");
    x.check(name && name->Font.name == u"Tahoma" && name->Font.height == -11, "Member input keeps the Tahoma font metrics");
  }
  editor->destroy();
}

// The primary rank is set before the button is pressed because creating a backup is refused
// without it, as the end of backupEditorBehaviour shows. The click goes through the button's own
// handler, so the editor opens the way a user opens it.
void openBackupEditor(Fixture& x) {
  x.window.selectPage(6);
  if (BackupPage* page = x.window.backupPage()) page->setPrimaryMaster(true);
  if (vcl::Ctl* button = x.f().findByName("btnNewBackup"); button && button->onClick) button->onClick(button);
}

void backupEditorLimit(Fixture& x) {
  vcl::Form& f = x.f();
  openBackupEditor(x);
  const vcl::Edit* name = f.findEdit("txtbkname");
  x.check(name && name->MaxLength == 50 && shown(f.findByName("pnlBK")),
          "Backup description uses the fifty-character limit and opens inside its page");
  // Leaving the page must close the editor, otherwise it would still be open when the user comes
  // back.
  x.window.selectPage(0);
  x.check(!shown(f.findByName("pnlBK")), "Leaving backup page dismisses the in-page description editor");
}

// Runs every preset on the real room form, first with gradients and then flat. The four frame
// panels take slot 4 in both modes. The audio bar ends in slot 1 and starts in white for a
// gradient or in slot 1 itself when flat.
void roomPresets(Fixture& x) {
  for (bool flat : {false, true})
    for (int j = 0; j < kDesignPresetCount; ++j) {
      const Palette p = designPreset(j).value_or(Palette{});
      std::string colours;
      // Joins the quoted colours with commas; the first one gets no comma because the string is
      // still empty.
      for (uint32_t c : p) colours += (colours.empty() ? "\"" : ",\"") + colourText(c) + "\"";
      x.room.applyDesktopTheme(parsed(std::string(R"({"settings":{"desktopThemeFlat":)") + (flat ? "true" : "false") +
                                      R"(,"desktopTheme":[)" + colours + "]}}"));
      bool bars = true;
      for (const char* n : {"pnlTT", "pnlTR", "pnlTL", "pnlTB"}) {
        const vcl::Ctl* c = x.roomForm.findByName(n);
        bars = bars && c && c->Color == bgr(p[4]);
      }
      const vcl::GradPanel* audio = x.roomForm.findGradPanel("AudioBar");
      const vcl::Color start = flat ? bgr(p[1]) : bgr(0xFFFFFF);
      x.check(bars && audio && audio->Color1 == start && audio->Color2 == bgr(p[1]),
              "Actual room preset " + std::to_string(j) + (flat ? " flat" : " gradient") +
                  " retains independent frame and bar colors");
    }
}

void banRows(Fixture& x) {
  x.window.controller().setSnapshot(parsed(kBanHistorySnapshot));
  x.window.selectPage(3);
  const std::vector<BanRow>& rows = x.window.controller().parsed().addressBans;
  // The parsed row keeps the full reference, which is what a ban request has to send back, while
  // the list shows only the short ipDisplay label.
  x.check(rows.size() == 1 && rows[0].value == "wn1.long-authenticated-network-reference" &&
              rows[0].ip == "wn1.long-authenticated-network-reference",
          "Ban requests retain the authenticated network reference internally");
  const vcl::ListView* lv = x.f().findListView("lvBanIPList");
  // The record lists "Other device" first among its usernames, yet the row must show the username
  // field alone, so the name comes from the record's target and not from the list.
  x.check(lv && lv->count() >= 1 && lv->subItemText(0, 0) == u"8446A433" && lv->subItemText(0, 1) == u"Clicked target" &&
              lv->subItemText(0, 2) == u"8446A433",
          "IP ban rows show one target name and the eight-character connection label");
  // Without an ipDisplay the label stays empty; falling back to the value would put the internal
  // reference on screen.
  x.check(banIpLabel(parsed(R"({"kind":"ip","value":"wn1.reference"})")).empty(),
          "Missing display identifiers never fall back to exposing opaque references");
}

// Reads the row as displayed, column 0 being the item text. The list must not be null and the row
// must exist; callers check both first.
std::vector<std::u16string> rowTexts(const vcl::ListView* lv, int row, int columns) {
  std::vector<std::u16string> out;
  for (int c = 0; c < columns; ++c) out.push_back(lv->subItemText(row, c));
  return out;
}

// Uses the single history row of the snapshot that banRows loaded, so it has to run after it.
void historyClipboards(Fixture& x) {
  x.window.selectPage(kExitHistoryPage);
  const vcl::ListView* log = x.f().findListView("lvLog");
  const std::u16string exit = log && log->count() > 0 ? logRowClipboardText(rowTexts(log, 0, 8), false) : u"";
  x.check(exit.rfind(u"UserName : ", 0) == 0 && exit.find(u"\r\nLocation : ") != std::u16string::npos &&
              exit.find(u"\r\nLogout Date : ") != std::u16string::npos && exit.find(u'\t') == std::u16string::npos,
          "Exit-history clipboard uses the mobile client's labels on separate lines");
  // The snapshot carries no moderator log, so a row is added by hand to have something to copy.
  vcl::ListView* admin = x.f().findListView("lvALog");
  std::u16string report;
  if (admin) {
    const int row = admin->addItem(u"Moderator", -1);
    admin->setSubItemText(row, 1, u"Action");
    admin->setSubItemText(row, 2, u"User");
    admin->setSubItemText(row, 3, u"Date");
    report = logRowClipboardText(rowTexts(admin, row, 4), true);
  }
  // Four labelled lines are joined by three line breaks, with none after the last.
  x.check(std::count(report.begin(), report.end(), u'\n') == 3 && report.find(u'\t') == std::u16string::npos,
          "Moderator report clipboard uses four labelled lines");
}

// Works on the exit-history page that historyClipboards leaves selected, with its first row
// picked. The popup handler is called directly, as it decides from the selected row which items
// are offered and no menu is ever opened.
void historyBanMenu(Fixture& x) {
  vcl::ListView* log = x.f().findListView("lvLog");
  vcl::PopupMenu* menu = x.f().findPopupMenu("PPLog");
  if (log && log->count() > 0) log->selectItem(0);
  auto item = [menu](const char* name) -> const vcl::MenuItem* {
    return menu ? vcl::findMenuItem(menu->items, name) : nullptr;
  };
  if (menu && menu->onPopup) menu->onPopup();
  const vcl::MenuItem* machine = item("BanMachine1");
  x.check(machine && machine->Enabled,
          "Logout device-ban accepts server-issued authenticated device references of variable length");
  // The same row as a protected session's: the row data the window keeps for it.
  if (LogRowData* row = const_cast<LogRowData*>(x.window.selectedLogRow())) row->bannable = false;
  // Run again so that the items are judged anew from the row that is now not bannable. The
  // device-ban item found earlier is read again afterwards, so the handler must update the items
  // in place and not rebuild the menu.
  if (menu && menu->onPopup) menu->onPopup();
  const vcl::MenuItem* address = item("BlockIPAddress1");
  x.check(machine && !machine->Enabled && !machine->Visible && address && !address->Visible,
          "Protected Root/Master history cannot offer or execute device or IP bans");
}

void backupEditorBehaviour(Fixture& x) {
  vcl::Form& f = x.f();
  openBackupEditor(x);
  vcl::Edit* name = f.findEdit("txtbkname");
  const vcl::ListView* list = f.findListView("lvBackup");
  // Native child windows can paint over one another whatever the form's own drawing order, so the
  // list's window has to be really hidden while the editor is open.
  x.check(list && name && !hasStyle(list->hwnd, WS_VISIBLE) && hasStyle(name->hwnd, WS_VISIBLE),
          "Backup description editor cannot be covered by the native backup list");
  snap(f, "IVRA_MANAGE_BACKUP_SNAP");
  BackupPage* page = x.window.backupPage();
  const std::u16string description = u"\u0646\u0633\u062E\u0629 \u062A\u062C\u0631\u064A\u0628\u064A\u0629 Backup";
  if (name) name->setText(description);
  // The first request stays pending, so the second finds the page busy.
  if (page) page->create();
  // Taken after the first request went out, so an equal count later proves that the second attempt
  // sent nothing.
  const int posts = x.http.posts;
  const bool second = page && page->create();
  x.check(page && page->busy() && !second && x.http.posts == posts && name && name->text() == description &&
              shown(f.findByName("pnlBK")),
          "Pending backup creation cannot duplicate requests or erase its description");
  // Answers the pending request first, because the page has to be idle again for the later attempt
  // to be refused for its rank and not for being busy.
  x.http.failAll();
  if (page) page->closeEditor(true);
  x.check(list && shown(list) && !shown(f.findByName("pnlBK")), "Closing the backup editor restores the full backup list");
  // Calls create directly with the editor closed and the rank withdrawn: the refusal must sit in
  // the action itself, not only in a hidden button.
  if (page) page->setPrimaryMaster(false);
  const int before = x.http.posts;
  const bool sent = page && page->create();
  x.check(page && !sent && x.http.posts == before,
          "Non-primary ranks cannot submit backup creation even through its hidden editor");
}

}  // namespace

// Sets up the room form, the raw form design and the management window, then runs the checks in a
// fixed order on that shared state. Returns true only if none failed. When a form cannot be loaded
// or built it records one failure and stops, since nothing after that could be judged.
bool manageDesignSelfTest(std::string& report) {
  Checks check(report);
  auto room = std::make_unique<RoomWin>();
  room->chatBrowserAllowed = false;  // offline: no browser for the chat
  const bool roomBuilt = room->buildFromForm(false) && room->form && room->form->hwnd;
  auto design = std::make_unique<vcl::Form>();
  const bool manageLoaded = design->loadFromPack("TFRMMANAGE", nullptr);
  if (!roomBuilt || !manageLoaded) {
    check(false, "Management and room resources load");
    design->destroy();
    return false;
  }
  // Read from an untouched copy of the form, before a ManageWindow can rearrange anything. A
  // missing label is stored as -1, -1 to keep the list in step with kGeneralLabels.
  std::vector<std::pair<int, int>> designed;
  for (const char* n : kGeneralLabels) {
    const vcl::Ctl* l = design->findByName(n);
    designed.emplace_back(l ? l->left() : -1, l ? l->top() : -1);
  }
  design->destroy();

  const JsonValue reference = parsed(kReferenceSnapshot);
  // Applied before the window is built, so the room already has the reference palette that the
  // first theme checks expect.
  if (const JsonValue* r = reference.find("room")) room->applyDesktopTheme(*r);

  // Declared outside the window's scope because the window keeps using it until it is destroyed.
  HeldHttp http;
  {
    ManageWindow window(room->port(), http);
    window.messageHook = [](const std::u16string&) {};
    window.confirmHook = [](const std::u16string&) { return false; };
    if (!window.build(nullptr, reference)) {
      check(false, "Management and room resources load");
      return false;
    }
    Fixture x{*room, *room->form, window, http, check};
    // The order is part of the test: the reference palette is checked before roomPresets
    // overwrites it, and banRows loads the history that the clipboard and menu checks read.
    roomFormTheme(x);
    settingsTabs(x);
    generalPage(x, designed);
    arabicGeneralPage(x);
    exitHistorySearch(x);
    settingsPage(x);
    roomGradients(x);
    accountEditorTheme(x);
    backupEditorLimit(x);
    roomPresets(x);
    banRows(x);
    historyClipboards(x);
    historyBanMenu(x);
    backupEditorBehaviour(x);
    window.closing = true;
    // Requests may still be held at this point; expiring the controller first makes sure that none
    // of their callbacks can reach a window being torn down.
    window.controller().expire();
  }
  // The room goes last because the management window was built on its port and is destroyed at the
  // end of the scope above.
  room.reset();
  return !check.failed();
}

}  // namespace app
