// The login dialog's rules: name checks, modes, avatars, the saved-logins rows, saved names,
// drafts and the layout of every state.
#include "login/login_rules.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "login/login_drafts.h"

namespace {

// Pins the login dialog's rules by calling each function with literal inputs and comparing the
// results, often through a table of cases walked in a loop. Two helpers build the inputs: one
// makes names of a given length, the other SavedLogin records for saved rows and drafts. The
// layout tests fill a LoginState and check the sizes, places and flags that computeLoginLayout
// returns. The draft test works on the shared store app::loginDrafts, so it clears it when it
// starts and when it ends.
std::string repeat(const char* letter, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += letter;
  return s;
}

// An empty code means the name is accepted, which holds here for 2 to 30 code points. The Arabic
// letter takes two bytes in UTF-8, so one of them is still too short, and 30 of them pass although
// they are 60 bytes long.
TEST(LoginName, LocalChecksCountCodePoints) {
  struct Case {
    std::string name;
    const char* code;
  } cases[] = {{"", "empty-username"},
               {"a", "username-too-short"},
               {"\xd8\xb3", "username-too-short"},
               {"ab", ""},
               {repeat("س", 30), ""},
               {repeat("س", 31), "username-too-long"},
               {repeat("a", 30), ""},
               {repeat("a", 31), "username-too-long"}};
  for (const auto& c : cases) EXPECT_EQ(app::loginNameError(c.name), c.code) << c.name;
  // Blanks around the name do not count: the text has 34 code points, but 30 remain without the
  // two leading spaces and the trailing space and tab.
  EXPECT_FALSE(app::loginNameTooLong("  " + repeat("س", 30) + " \t"));
  EXPECT_TRUE(app::loginNameTooLong(repeat("س", 31)));
}

TEST(Avatar, StepsWrapAroundAndOutOfRangeValuesAreClamped) {
  EXPECT_EQ(app::previousAvatar(0), 44);
  EXPECT_EQ(app::nextAvatar(44), 0);
  EXPECT_EQ(app::previousAvatar(18), 17);
  EXPECT_EQ(app::nextAvatar(17), 18);
  EXPECT_EQ(app::clampAvatar(-3), 0);
  EXPECT_EQ(app::clampAvatar(99), 44);
  // The value is clamped before the step: 99 becomes 44, and the one after 44 wraps to 0.
  EXPECT_EQ(app::nextAvatar(99), 0);
}

// The defaults give a record of room "RK" without secrets; a mode of -1 stands for a record that
// does not say which mode it was saved in.
app::SavedLogin entry(const char16_t* name, int mode, const char16_t* roomSecret = u"",
                      const char16_t* nameSecret = u"", const char* room = "RK") {
  app::SavedLogin e;
  e.username = name;
  e.roomKey = room;
  e.mode = mode;
  e.roomSecret = roomSecret;
  e.nameSecret = nameSecret;
  return e;
}

// A stored mode of 0 to 2 is taken even when the secrets point elsewhere, as in {0, p, n}, which
// stays 0. Outside that range, as with -1 and 7, a room secret gives 1, a name secret gives 2 and
// no secret gives 0.
TEST(LoginMode, SavedModeWinsElseTheSecretsTell) {
  struct Case {
    int mode;
    const char16_t* roomSecret;
    const char16_t* nameSecret;
    int expected;
  } cases[] = {{1, u"", u"", 1},   {2, u"", u"", 2},   {0, u"p", u"n", 0}, {-1, u"", u"", 0},
               {-1, u"p", u"", 1}, {-1, u"", u"n", 2}, {7, u"p", u"", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(app::loginModeNumber(app::savedLoginMode(entry(u"a", c.mode, c.roomSecret, c.nameSecret))), c.expected)
        << c.mode;
}

// Room mode 2 forces mode 1 whatever the settings hold. Room modes 0 and 1 leave the settings'
// mode alone, and a settings mode out of range, such as 5, falls back to 0.
TEST(LoginMode, MembersOnlyRoomsOpenInMemberMode) {
  struct Case {
    int settingsMode, roomMode;
    int expected;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {0, 2, 1}, {2, 2, 1}, {1, 2, 1}, {0, 1, 0}, {5, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(app::loginModeNumber(app::allowedLoginMode(c.settingsMode, c.roomMode)), c.expected)
        << c.settingsMode << c.roomMode;
  using app::LoginMode;
  const app::SavedLogin draft = entry(u"a", 2, u"p", u"n");
  // The order of precedence is room, draft, settings: the draft's mode 2 beats the Guest passed
  // in, and in the next check room mode 2 beats that draft.
  EXPECT_EQ(app::initialLoginMode(LoginMode::Guest, 0, &draft), LoginMode::Registered);
  EXPECT_EQ(app::initialLoginMode(LoginMode::Guest, 2, &draft), LoginMode::Member);
  EXPECT_EQ(app::initialLoginMode(LoginMode::Registered, 2, nullptr), LoginMode::Member);
  EXPECT_EQ(app::initialLoginMode(LoginMode::Member, 0, nullptr), LoginMode::Member);
  // Neither a mode nor a secret is stored, so the draft reads as Guest, and that still outranks
  // the Registered from the settings.
  const app::SavedLogin guestDraft = entry(u"a", -1);
  EXPECT_EQ(app::initialLoginMode(LoginMode::Registered, 0, &guestDraft), LoginMode::Guest);
}

TEST(NameReading, FirstStrongCharacterDecides) {
  EXPECT_TRUE(app::readsRightToLeft(u"علي Ali"));
  EXPECT_FALSE(app::readsRightToLeft(u"Ali علي"));
  EXPECT_TRUE(app::readsRightToLeft(u"  123 ـعلي"));
  // Arabic-Indic digits are not strong characters, so the Latin Z decides. Text without a strong
  // character, empty or "2024!", counts as left to right.
  EXPECT_FALSE(app::readsRightToLeft(u"٣٤ Zed"));
  EXPECT_FALSE(app::readsRightToLeft(u""));
  EXPECT_FALSE(app::readsRightToLeft(u"2024!"));
  EXPECT_TRUE(app::readsRightToLeft(u"\u05D0x"));
}

// Names are compared without regard to case and whatever room a row belongs to: "ALI" and "royal"
// are already listed, the empty name is skipped and "zed" repeats "Zed". Of five saved names one
// row is added, after the choices, which keep their order.
TEST(SavedList, SavedNamesNotAlreadyListedFollowAsGuestRows) {
  std::vector<app::SavedLogin> choices = {entry(u"Ali", 1, u"p"), entry(u"Royal", 2, u"", u"n", "OTHER")};
  auto rows = app::savedListRows(choices, {u"ALI", u"Zed", u"", u"royal", u"zed"}, "RK");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].username, u"Ali");
  EXPECT_EQ(rows[1].username, u"Royal");
  EXPECT_EQ(rows[2].username, u"Zed");
  // An added row takes the room key passed in, with mode -1 and no secrets, which savedLoginMode
  // reads as a guest.
  EXPECT_EQ(rows[2].roomKey, "RK");
  EXPECT_EQ(rows[2].mode, -1);
  EXPECT_TRUE(rows[2].roomSecret.empty() && rows[2].nameSecret.empty());
}

TEST(SavedNames, MostRecentFirstWithoutDuplicatesAndAtMostThirty) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 30; ++i) names.push_back(u"n" + app::utf8ToUtf16(std::to_string(i)));
  // "N5" replaces "n5" because case is ignored, and the new spelling is kept. The count stays at
  // 30, so "n29" is still the last name.
  auto out = app::namesWithFirst(names, u"N5");
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(out[0], u"N5");
  EXPECT_EQ(std::count(out.begin(), out.end(), u"n5"), 0);
  EXPECT_EQ(out[29], u"n29");
  // A name not yet in the list makes 31, so the oldest, "n29", drops off the end.
  out = app::namesWithFirst(names, u"new");
  EXPECT_EQ(out.size(), 30u);
  EXPECT_EQ(out[29], u"n28");
  // Removal ignores case too, and takes out both "A" and "a".
  EXPECT_EQ(app::namesWithout({u"A", u"b", u"a"}, u"a"), std::vector<std::u16string>{u"b"});
}

// The two password rows trade places in mode 2: the name password moves up to 157 and the room
// password down to 187. Their tops are checked in each mode, even where the row itself is hidden.
TEST(LoginLayout, HeightsAndRowsOfEachMode) {
  struct Case {
    int mode;
    int height;
    bool roomPass, namePass, buyNick;
    int roomPassTop, namePassTop;
    app::LoginRect avatars;
  } cases[] = {{0, 240, false, false, false, 157, 187, {7, 195, 344, 127}},
               {1, 248, true, false, false, 157, 187, {7, 203, 344, 120}},
               {2, 277, true, true, true, 187, 157, {7, 233, 344, 90}}};
  for (const auto& c : cases) {
    app::LoginState s;
    s.mode = app::LoginMode(c.mode);
    auto l = app::computeLoginLayout(s);
    EXPECT_EQ(l.clientHeight, c.height);
    EXPECT_EQ(l.clientWidth, 358);
    EXPECT_TRUE(l.nameRow);
    EXPECT_EQ(l.nameRowTop, 129);
    EXPECT_EQ(l.nameLabelTop, 132);
    EXPECT_EQ(l.roomPassRow, c.roomPass);
    EXPECT_EQ(l.namePassRow, c.namePass);
    EXPECT_EQ(l.buyNick, c.buyNick);
    EXPECT_EQ(l.roomPassTop, c.roomPassTop);
    EXPECT_EQ(l.roomPassLabelTop, c.roomPassTop + 5);
    EXPECT_EQ(l.namePassTop, c.namePassTop);
    EXPECT_EQ(l.statusTop, c.height - 62);
    EXPECT_TRUE(l.status);
    // The chooser: 368 high, at the mode's place, the status line hidden.
    s.panel = app::LoginPanel::Avatars;
    l = app::computeLoginLayout(s);
    EXPECT_TRUE(l.pickerShown);
    EXPECT_EQ(l.clientHeight, 368);
    EXPECT_EQ(l.avatars, c.avatars);
    EXPECT_EQ(l.avatarLineTop, c.avatars.top - 1);
    EXPECT_FALSE(l.status);
    // The hidden status line keeps the place worked out from the mode's own height: in mode 0 that
    // is 240 - 62 = 178, not 368 - 62 = 306.
    EXPECT_EQ(l.statusTop, c.height - 62);
  }
}

TEST(LoginLayout, CoveringLayers) {
  app::LoginState s;
  s.mode = app::LoginMode::Guest;
  s.panel = app::LoginPanel::Error;
  auto l = app::computeLoginLayout(s);
  EXPECT_TRUE(l.overlay);
  // Joined with "or", so a single part left visible under the overlay fails the check.
  EXPECT_FALSE(l.nameRow || l.roomPassRow || l.bars || l.status || l.pickerShown || l.listShown);
  EXPECT_EQ(l.errorOverlay, (app::LoginRect{7, 90, 343, 143}));

  s.panel = app::LoginPanel::Language;
  s.languagePanelShown = true;
  l = app::computeLoginLayout(s);
  EXPECT_TRUE(l.overlay);
  EXPECT_EQ(l.languagePanel, (app::LoginRect{7, 90, 343, 142}));

  // The saved-logins list hides the password rows (so they never paint through it).
  s = {};
  s.mode = app::LoginMode::Registered;
  s.panel = app::LoginPanel::SavedList;
  l = app::computeLoginLayout(s);
  EXPECT_TRUE(l.listShown && l.nameRow);
  EXPECT_FALSE(l.roomPassRow || l.namePassRow || l.pickerShown);
  // The hidden password rows still count towards the height: 277 is what this mode has without the
  // list.
  EXPECT_EQ(l.clientHeight, 277);
}

// Round 0 sets no flag and is the one round with live inputs. Rounds 1 to 3 set one flag each,
// which shows that any of them is enough to freeze the dialog.
TEST(LoginLayout, InputsFreezeWhileBusyWaitingOrClosing) {
  for (int which = 0; which < 4; ++which) {
    app::LoginState s;
    s.busy = which == 1;
    s.gatePending = which == 2;
    s.closing = which == 3;
    auto l = app::computeLoginLayout(s);
    EXPECT_EQ(l.enabled, which == 0) << which;
    EXPECT_EQ(l.guestAndRegisteredEnabled, which == 0) << which;
  }
  // In a members-only room the inputs stay usable, but the other two modes cannot be chosen.
  app::LoginState members;
  members.roomLoginMode = 2;
  members.mode = app::LoginMode::Member;
  auto l = app::computeLoginLayout(members);
  EXPECT_TRUE(l.enabled);
  EXPECT_FALSE(l.guestAndRegisteredEnabled);
}

TEST(LoginDrafts, OnePerRoomReplacedAndTakenFromALeftSession) {
  app::loginDrafts.clear();
  // A draft without a room key is refused, since the key is what drafts are found by.
  EXPECT_FALSE(app::putLoginDraft(entry(u"a", 0, u"", u"", "")));
  EXPECT_TRUE(app::putLoginDraft(entry(u"A", 2, u"P1", u"P2", "ROOM")));
  // The second draft for "ROOM" takes the place of the first, which is why one draft is left at
  // the end although two were accepted.
  EXPECT_TRUE(app::putLoginDraft(entry(u"B", 1, u"P3", u"", "ROOM")));
  ASSERT_NE(app::findLoginDraft("ROOM"), nullptr);
  EXPECT_EQ(app::findLoginDraft("ROOM")->username, u"B");
  EXPECT_EQ(app::findLoginDraft("OTHER"), nullptr);
  EXPECT_EQ(app::loginDrafts.size(), 1u);

  app::Session s;
  s.roomKey = "ROOM";
  s.username = "\xd8\xb9\xd9\x84\xd9\x8a";
  s.roomSecret = "P3";
  s.nameSecret = "";
  s.avatar = 7;
  s.loginMode = app::LoginMode::Member;
  auto d = app::draftFromSession(s);
  EXPECT_EQ(d.roomKey, "ROOM");
  EXPECT_EQ(d.username, u"علي");
  EXPECT_EQ(d.roomSecret, u"P3");
  EXPECT_EQ(d.avatar, 7);
  EXPECT_EQ(d.mode, 1);
  // A session without a name yields a draft with an empty room key, the kind that putLoginDraft
  // refuses.
  s.username.clear();
  EXPECT_TRUE(app::draftFromSession(s).roomKey.empty());

  app::Settings settings;
  app::applyDraftToSettings(settings, entry(u"Last", 2));
  EXPECT_EQ(settings.username, u"Last");
  EXPECT_EQ(settings.loginMode, app::LoginMode::Registered);
  app::loginDrafts.clear();
}

}  // namespace
