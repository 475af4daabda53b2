// The account editor's roles, permission boxes, input checks and request bodies.
#include "room_admin/account_editor.h"

#include <gtest/gtest.h>

#include "resources/language.h"

namespace {

// Takes the boxes as the model first shows them, in letter order (0 is "a", 1 is "b"), so a test
// can change single entries before passing them to deniedToSend.
std::array<bool, 15> checkedFrom(const app::AccountEditorModel& m) {
  std::array<bool, 15> out{};
  auto boxes = m.boxes();
  for (size_t j = 0; j < 15; ++j) out[j] = boxes[j].checked;
  return out;
}

// Starts from an actor who may grant broadly, so a test can switch off one capability and see the
// effect of that one alone.
app::ManageCaps allLetterCaps() {
  app::ManageCaps c;
  c.canDeviceBan = c.canMute = c.canKick = c.canVoice = c.canClearText = c.canPublic = c.canUnban = true;
  c.canLoginLog = c.canAccounts = c.canEditSettings = c.canAdminLog = true;
  c.manageMember = c.manageAdmin = c.manageSuperadmin = c.manageMaster = true;
  return c;
}

// The offered roles follow the actor's manage flags. An edited account's own role is appended when
// the actor could not otherwise choose it, so opening the editor does not change the role: a
// member edited by a master-only actor gives 4, 5, 1 with 1 still selected. With no flags at all
// the list falls back to role 1.
TEST(AccountEditor, RoleList) {
  app::ManageCaps masterOnly;
  masterOnly.manageMaster = true;
  EXPECT_EQ(app::AccountEditorModel(masterOnly, std::nullopt).roles(), (std::vector<int>{4, 5}));
  app::AccountEditorModel editMember(masterOnly, app::ManageAccount{"nour", "", "", 1});
  EXPECT_EQ(editMember.roles(), (std::vector<int>{4, 5, 1}));
  EXPECT_EQ(editMember.role(), 1);
  app::AccountEditorModel none(app::ManageCaps{}, std::nullopt);
  EXPECT_EQ(none.roles(), (std::vector<int>{1}));
  EXPECT_EQ(none.role(), 1);
  app::ManageCaps adminsAndMembers;
  adminsAndMembers.manageMember = adminsAndMembers.manageAdmin = true;
  EXPECT_EQ(app::AccountEditorModel(adminsAndMembers, std::nullopt).role(), 1);
}

// Enabled and checked are separate: enabled means that the role can hold the letter and the actor
// may grant it, checked means that the account has it. The stored "b" is a denial, so box 1 stays
// enabled but loses its tick.
TEST(AccountEditor, BoxesFollowRoleCapsAndDeniedLetters) {
  app::AccountEditorModel m(allLetterCaps(), app::ManageAccount{"nour", "b", "", 2});
  auto boxes = m.boxes();
  EXPECT_TRUE(boxes[1].enabled);   // "Mute Users": enabled ...
  EXPECT_FALSE(boxes[1].checked);  // ... but unchecked
  EXPECT_TRUE(boxes[0].checked);
  EXPECT_FALSE(boxes[6].enabled);  // "g" is not an admin letter
  // Another role re-grants everything the new role can hold.
  m.chooseRole(2);  // role list 1, 2, 3, 4, 5 -> super admin
  EXPECT_EQ(m.role(), 3);
  EXPECT_TRUE(m.box('b').checked);
  EXPECT_TRUE(m.box('h').checked);
  EXPECT_FALSE(m.box('i').enabled);
  m.chooseRole(99);  // out of range: unchanged
  EXPECT_EQ(m.role(), 3);
}

// A letter is sent as denied when the chosen role can hold it and its box is either disabled or
// unchecked. With canKick off, "c" is therefore in the result for each admin case, whatever the
// account had before.
TEST(AccountEditor, LettersTheActorCannotGrantAreSentAsDenied) {
  app::ManageCaps noKick = allLetterCaps();
  noKick.canKick = false;
  struct Case {
    const char* what;
    std::optional<app::ManageAccount> account;
    int chooseRow;      // -1 keeps the account's role
    int uncheck;        // a box the user unchecks, -1 none
    bool tickDisabled;  // a disabled box reported checked is still denied
    const char* denied;
  } cases[] = {
      // An admin account ("abcdef") edited by an actor without canKick is saved with "c".
      {"granted c, actor lacks it", app::ManageAccount{"nour", "", "", 2}, -1, -1, false, "c"},
      {"earlier denials of grantable letters follow their boxes", app::ManageAccount{"nour", "b", "", 2}, -1, -1, false,
       "bc"},
      {"a box the user unchecks", app::ManageAccount{"nour", "c", "", 2}, -1, 0, false, "ac"},
      {"a disabled box never grants", app::ManageAccount{"nour", "", "", 2}, -1, -1, true, "c"},
      {"a new account", std::nullopt, 1, -1, false, "c"},
      {"a role change starts from the new role", app::ManageAccount{"nour", "", "", 1}, 1, -1, false, "c"},
      {"a member holds no letters", app::ManageAccount{"nour", "abc", "", 1}, -1, -1, false, ""},
  };
  // The third case, traced: the account already denies "c", the user clears box 0, and the result
  // is "ac", in letter order. The last case stores "abc" but sends nothing, because role 1 has no
  // letters to deny.
  for (const Case& c : cases) {
    app::AccountEditorModel m(noKick, c.account);
    // chooseRole takes a row of the role list, not a role code; row 1 is role 2 here.
    if (c.chooseRow >= 0) m.chooseRole(size_t(c.chooseRow));
    EXPECT_FALSE(m.box('c').enabled) << c.what;
    std::array<bool, 15> checked = checkedFrom(m);
    if (c.uncheck >= 0) checked[size_t(c.uncheck)] = false;
    // Passes a tick that the window should not be able to produce, to show that the model's own
    // enabled state decides and not the array.
    if (c.tickDisabled) checked[2] = true;
    EXPECT_EQ(m.deniedToSend(checked), c.denied) << c.what;
  }
}

// Pins both sides of the limits: 30 characters pass and 31 fail for the name, 4 pass and 3 fail
// for the password. An empty password is accepted only while editing; a password that is typed
// must meet the minimum in both modes.
TEST(AccountEditor, InputChecks) {
  // The texts compared below are the English ones.
  app::uiLanguage = 0;
  using E = app::AccountInputError;
  struct Case {
    std::u16string name, password;
    bool editing;
    E error;
  } cases[] = {
      {u"n", u"secret", false, E::NameTooShort},
      {std::u16string(31, u'n'), u"secret", false, E::NameTooLong},
      {std::u16string(30, u'n'), u"secret", false, E::None},
      {u"nour", u"", false, E::PasswordTooShort},
      {u"nour", u"abc", true, E::PasswordTooShort},
      {u"nour", u"", true, E::None},
      {u"nour", u"abcd", false, E::None},
  };
  for (const Case& c : cases) EXPECT_EQ(app::checkAccountInput(c.name, c.password, c.editing), c.error);
  EXPECT_EQ(app::accountInputErrorText(E::NameTooShort), u"Username must be 2 characters or more");
  EXPECT_EQ(app::accountInputErrorText(E::PasswordTooShort), u"Password must be 4 characters or more");
  EXPECT_FALSE(app::accountInputErrorText(E::NameTooLong).empty());
}

// Checks exact strings, so key order counts as well as content. The quote inside the password
// shows that values are JSON-escaped, and "NOUR" against "Nour" shows that the proposed name is
// matched without regard to case.
TEST(AccountEditor, SaveBody) {
  app::AccountSubmit s;
  s.sessionId = "S1";
  s.name = u"Nour";
  s.password = ivra::SecretString(std::string_view("p\"w1"));
  s.targetSessionId = "T9";
  s.proposedName = u"NOUR";
  s.roleCode = 2;
  s.denied = "bc";
  s.machineLock = true;
  EXPECT_EQ(app::accountSaveBody(s), R"({"sessionId":"S1","action":"add","username":"Nour","password":"p\"w1",)"
                                     R"("targetSessionId":"T9","roleCode":2,"flags":"bc","machineLock":true})");
  s.editing = true;
  // While editing, an empty password leaves the key out of the body altogether instead of sending
  // an empty string.
  s.password = ivra::SecretString();
  s.machineLock = false;  // the target session only with the machine lock
  EXPECT_EQ(app::accountSaveBody(s),
            R"({"sessionId":"S1","action":"edit","username":"Nour","roleCode":2,"flags":"bc","machineLock":false})");
  s.machineLock = true;
  s.proposedName = u"Other";  // ... and only for the proposed name
  EXPECT_EQ(app::accountSaveBody(s).find("targetSessionId"), std::string::npos);
}

// The pointer comparisons require pickEditorAccount to return an element of the caller's vector,
// not a copy, so the result is valid only while that vector is unchanged. A typed name is looked
// up without regard to case; index 0 with an empty name picks nothing, although accounts[0]
// exists.
TEST(AccountEditor, OtherBodiesAndTheRoomEntry) {
  EXPECT_EQ(app::accountDeleteBody("S1", "nour"), R"({"sessionId":"S1","action":"delete","username":"nour"})");
  EXPECT_EQ(
      app::historyBanBody("S1", "ip", "ref", "Nour"),
      R"({"sessionId":"S1","action":"ban","kind":"ip","value":"ref","username":"Nour","source":"login-history"})");
  EXPECT_EQ(app::clearLoginHistoryBody("S1"), R"({"sessionId":"S1","action":"clear"})");

  std::vector<app::ManageAccount> accounts = {{"master", "", "", 4, false, true}, {"Nour"}, {"sam"}};
  EXPECT_EQ(app::pickEditorAccount(accounts, 1, u""), &accounts[1]);
  EXPECT_EQ(app::pickEditorAccount(accounts, 0, u"SAM"), &accounts[2]);
  EXPECT_EQ(app::pickEditorAccount(accounts, 0, u"MASTER"), &accounts[0]);  // the caller refuses it as protected
  EXPECT_EQ(app::pickEditorAccount(accounts, 0, u""), nullptr);
  EXPECT_EQ(app::pickEditorAccount(accounts, 0, u"nobody"), nullptr);
}

// Runs the same lookup from a raw snapshot, with the refusals added: a protected account and a
// missing canAccounts each give an error code, while an unknown name is no error and just leaves
// account empty.
TEST(AccountEditor, EntryFromTheRoom) {
  auto parse = [](std::string_view text) {
    JsonValue v;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns one.
    EXPECT_TRUE(app::parseJson(text, v));
    return v;
  };
  const JsonValue snap = parse(R"({"capabilities":{"canAccounts":true},
      "accounts":[{"username":"master","protected":true},{"username":"Nour","roleCode":2}]})");
  EXPECT_EQ(app::accountEditorEntry(snap, 0, u"MASTER").error, "master-account-protected");
  app::AccountEditorEntry nour = app::accountEditorEntry(snap, 0, u"nour");
  EXPECT_EQ(nour.error, "");
  // Stops here on an empty optional, since the next line dereferences it.
  ASSERT_TRUE(nour.account.has_value());
  EXPECT_EQ(nour.account->roleCode, 2);
  EXPECT_FALSE(app::accountEditorEntry(snap, 0, u"stranger").account.has_value());  // adds a new one
  EXPECT_EQ(app::accountEditorEntry(snap, 1, u"").account->username, "Nour");
  EXPECT_EQ(app::accountEditorEntry(parse(R"({"accounts":[]})"), 1, u"").error, "account-management-not-allowed");
}

}  // namespace
