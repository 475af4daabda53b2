// The management snapshot's parse and the rules the window applies to it.
#include "room_admin/manage_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/language.h"
#include "room_admin/text_table.h"

namespace {

// Parses small JSON literals into the management model and checks the plain values that come out:
// capabilities, role tables, ban rows, account rules, page choices and display texts. The literals
// pass through json(), and results that depend on the current time get a fixed ManageClock, so
// they do not change with the day or the machine's time zone. Several tests first set
// app::uiLanguage, which the whole process shares, to 0 because they compare English words. The
// ban snapshot serves two tests: one checks the rows built from it, the other reloads it over an
// older parse.
JsonValue json(std::string_view text) {
  JsonValue v;
  // ASSERT_TRUE cannot stand in a function that returns a value, so a malformed literal is
  // reported with its text and the test goes on with whatever v holds.
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// The text is the capabilities object itself, not a whole snapshot. parseManageCaps takes a
// pointer and accepts null, which the first test checks directly.
app::ManageCaps capsOf(std::string_view text) {
  JsonValue v = json(text);
  return app::parseManageCaps(&v);
}

// The result of calendarToMs1601 is dereferenced unchecked, so callers must pass a real calendar
// date. The last field, set to 0, is the milliseconds.
int64_t utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *app::calendarToMs1601({y, mo, d, h, mi, s, 0});
}

// Now is noon on 1 May 2026 with no offset from UTC. The remaining times expected below are
// counted from here, so moving it changes "3h 5m" and "2d 5h".
const app::ManageClock kClock = app::ManageClock::fixed(utcMs(2026, 5, 1, 12), 0);

// A permission is granted by the JSON value true alone. The string "true" and the number 1 leave
// it off, so a mistyped reply grants too little rather than too much.
TEST(ManageModel, CapabilitiesOnlyFromJsonTrue) {
  app::ManageCaps caps = capsOf((R"({"canAccounts":true,"canMute":"true","canKick":1,
      "canClearLoginHistory":true,"canManageRoles":{"admin":true,"master":false}})"));
  EXPECT_TRUE(caps.canAccounts);
  EXPECT_FALSE(caps.canMute);
  EXPECT_FALSE(caps.canKick);
  EXPECT_TRUE(caps.canClearLoginHistory);
  EXPECT_TRUE(caps.manageAdmin);
  EXPECT_FALSE(caps.manageMaster);
  // A missing object and one of the wrong type both give the default capabilities, with nothing
  // granted.
  EXPECT_EQ(app::parseManageCaps(nullptr), app::ManageCaps{});
  EXPECT_EQ(capsOf(("[true]")), app::ManageCaps{});
  // canManageRoles has to be an object with one member per role; a plain true there does not stand
  // for all roles.
  EXPECT_FALSE(capsOf((R"({"canManageRoles":true})")).manageMember);

  // Each letter follows exactly its own capability.
  const char* capNames[] = {"canDeviceBan", "canMute",  "canKick",     "canVoice",        "canClearText",
                            "canPublic",    "canUnban", "canLoginLog", "canAccounts",     nullptr,
                            nullptr,        nullptr,    nullptr,       "canEditSettings", "canAdminLog"};
  // These four belong to letters 'j' to 'm', the indexes 9 to 12 that are null in capNames because
  // the role rights sit inside canManageRoles.
  const char* roleNames[] = {"member", "admin", "superadmin", "master"};
  for (int j = 0; j < 15; ++j) {
    // The null names are never read, since indexes 9 to 12 take the first branch. With j = 9 the
    // text is {"canManageRoles":{"member":true}}, and of the fifteen letters just 'j' may be
    // allowed.
    std::string text = j >= 9 && j <= 12 ? std::string(R"({"canManageRoles":{")") + roleNames[j - 9] + R"(":true}})"
                                         : std::string(R"({")") + capNames[j] + R"(":true})";
    app::ManageCaps one = capsOf((text));
    // Checking all fifteen letters against one capability also catches two swapped letters, which
    // a test of the granted letter with everything switched on would miss.
    for (int k = 0; k < 15; ++k)
      EXPECT_EQ(app::capAllowsLetter(one, static_cast<char>('a' + k)), j == k) << text << " letter " << k;
  }
  app::ManageCaps all = capsOf((R"({"canDeviceBan":true})"));
  // 'p' is one past the last letter and 'A' lies below 'a'. Letters outside 'a' to 'o' are
  // refused.
  EXPECT_FALSE(app::capAllowsLetter(all, 'p'));
  EXPECT_FALSE(app::capAllowsLetter(all, 'A'));
  EXPECT_EQ(app::letterCheckBoxName('d'), "CheckBox6");
  EXPECT_EQ(app::letterCaption('o'), u"Admin Reports");
}

// Role codes come from replies, so the tables must answer for codes outside their range, negative
// ones included, with an empty text or colour 0.
TEST(ManageModel, RoleTables) {
  app::uiLanguage = 0;
  EXPECT_EQ(app::roleDisplayName(1), u"Member");
  EXPECT_EQ(app::roleDisplayName(5), u"Master (Girl)");
  for (int code : {0, 6, -1, 7, 1000}) EXPECT_EQ(app::roleDisplayName(code), u"") << code;
  EXPECT_EQ(app::roleDefaultLetters(3), "abcdefgh");
  EXPECT_EQ(app::roleDefaultLetters(99), "");
  EXPECT_EQ(app::roleDefaultLetters(-3), "");
  // Code 6 is known to the colour table although its display name is empty, so the two tables do
  // not cover the same codes.
  EXPECT_EQ(app::roleColour(6), 0xFF8000u);
  EXPECT_EQ(app::roleColour(7), 0u);
}

// A page holds 100 rows, the count is rounded up and there is at least one page: 100 rows give 1,
// 101 give 2, 250 give 3. Counts too large for an int are held at 2147483647, which gives 21474837
// pages and not a negative number from overflow.
TEST(ManageModel, IntegersAndHistoryPageCounts) {
  struct Case {
    const char* snapshot;
    int pages;
  } cases[] = {
      {R"({"loginHistoryCount":0})", 1},
      {R"({"loginHistoryCount":1})", 1},
      {R"({"loginHistoryCount":100})", 1},
      {R"({"loginHistoryCount":101})", 2},
      {R"({"loginHistoryCount":250})", 3},
      {R"({})", 1},
      {R"({"loginHistoryCount":-500})", 1},
      {R"({"loginHistoryCount":"250 rows"})", 3},
      {R"({"loginHistoryCount":250.9})", 3},
      {R"({"loginHistoryCount":true})", 1},
      {R"({"loginHistoryCount":1e300})", 21474837},
      {R"({"loginHistoryCount":"99999999999999999999"})", 21474837},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::historyPageCount(json(c.snapshot), "loginHistoryCount"), c.pages) << c.snapshot;
  // Text is read as a number up to the first character that does not fit: leading spaces are
  // skipped, the sign is kept and the "x" ends it. Null does not count as a number, so the
  // caller's default of 7 comes back.
  EXPECT_EQ(app::jsonInt(json(R"({"n":"  -42x"})"), "n", 7), -42);
  EXPECT_EQ(app::jsonInt(json(R"({"n":null})"), "n", 7), 7);
}

// A label has to be exactly eight characters from 0-9 and A-F; anything else is left blank. The
// last case has a plain ip and no ipDisplay, and the address must not be used in its place.
TEST(ManageModel, BanIpLabelShowsOnlyShortUpperHex) {
  struct Case {
    const char* entry;
    const char16_t* label;
  } cases[] = {
      {R"({"ipDisplay":"8446A433"})", u"8446A433"},
      {R"({"ipDisplay":"8446A43"})", u""},
      {R"({"ipDisplay":"8446A4330"})", u""},
      {R"({"ipDisplay":"8446a433"})", u""},
      {R"({"ipDisplay":"8446G433"})", u""},
      {R"({"ipDisplay":"8446 433"})", u""},
      {R"({"ip":"10.0.0.1"})", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::banIpLabel(json(c.entry)), c.label) << c.entry;
  // An empty username falls back to the first name in usernames that is not empty. A number in
  // that list is not taken as a name.
  EXPECT_EQ(app::banDisplayName(json(R"({"username":"","usernames":["","Nour","Sam"]})")), "Nour");
  EXPECT_EQ(app::banDisplayName(json(R"({"usernames":[3]})")), "");
}

// Five ban arrays that name some bans twice, and the admin history that says who banned.
constexpr char kBanSnapshot[] = R"({
  "bannedRecords":[
    {"kind":"ip","value":"opaque-address-reference-0123456789abcdef","ip":"ignored","ipDisplay":"8446A433",
     "usernames":["","Nour"],"location":"EG"},
    {"kind":"pc","value":"dev-1","ip":"addr-9","username":"Sam","usernames":["Sami"],"at":"2026-04-30T10:00:00Z",
     "location":"Nowhere land"},
    {"kind":"pc","value":"","username":"Ghost"},
    {"kind":"pc","value":"dev-2","by":"Boss"}
  ],
  "bannedClients":["dev-1","","dev-3"],
  "bannedUsers":[
    {"username":"Sam","by":"Mod","at":"2026-04-30T09:00:00Z","until":"2026-05-01T15:05:00Z"},
    {"username":"Sami","by":"Mod"},
    {"username":"Lina","by":"Mod","at":"2026-04-29T00:00:00Z","until":"2026-05-03T17:00:00Z"},
    {"username":""}
  ],
  "bannedIps":["opaque-address-reference-0123456789abcdef","addr-7"],
  "bannedIpUsers":[{"ip":"addr-7","username":"Omar","ipDisplay":"0A0B0C0D","country":"","location":"Somewhere",
                    "by":"Keeper","at":"2026-04-28T08:00:00Z"}],
  "adminHistory":[
    {"action":"kick","target":"dev-1","actor":"Nobody","at":"2026-04-01T00:00:00Z"},
    {"action":"ban-pc","target":"dev-1","actor":"Admin1","at":"2026-04-30T08:00:00Z"},
    {"action":"ban-ip","target":"opaque-address-reference-0123456789abcdef","actor":"Admin2"}
  ]
})";

// The same ban can appear in several arrays. It must make one row, filled with details from the
// other arrays, and the opaque reference used for requests must not reach a shown column.
TEST(ManageModel, BanRowsAreDeduplicatedAndNeverShowReferences) {
  app::uiLanguage = 0;
  std::vector<app::BanRow> devices, addresses;
  app::buildBanRows(json(kBanSnapshot), kClock, devices, addresses);

  // The ip record makes row 0 and its repeat in bannedIps adds nothing. addr-7 stands in both
  // bannedIps and bannedIpUsers and makes the single row 1.
  ASSERT_EQ(addresses.size(), 2u);
  const app::BanRow& a0 = addresses[0];
  EXPECT_EQ(a0.kind, 1);
  EXPECT_EQ(a0.ip, a0.value);  // sent back when unbanning, never shown
  EXPECT_EQ(a0.name, u"Nour");
  EXPECT_EQ(a0.ipDisplay, u"8446A433");
  // The record does not say who banned, so the name comes from the ban-ip entry in adminHistory
  // with the same target.
  EXPECT_EQ(a0.bannedBy, u"Admin2");
  EXPECT_EQ(a0.remaining, u"Permanent");
  for (const std::u16string* shown : {&a0.name, &a0.ipDisplay, &a0.location, &a0.bannedBy, &a0.bannedAt})
    EXPECT_EQ(shown->find(u"opaque"), std::u16string::npos);
  const app::BanRow& a1 = addresses[1];
  EXPECT_EQ(a1.value, "addr-7");
  EXPECT_EQ(a1.name, u"Omar");
  EXPECT_EQ(a1.ipDisplay, u"0A0B0C0D");
  // The country is empty here, so the column shows the location.
  EXPECT_EQ(a1.location, u"Somewhere");
  EXPECT_EQ(a1.bannedBy, u"Keeper");
  EXPECT_EQ(a1.bannedAt, u"2026-04-28 08:00:00");

  // dev-1 (record), dev-2 (record), dev-3 (client; dev-1 not again), Lina (user; Sam and Sami not again).
  ASSERT_EQ(devices.size(), 4u);
  // Entries without a value or name make no row: the Ghost record, the empty client and the last
  // user are dropped.
  EXPECT_EQ(devices[0].value, "dev-1");
  // The kind tells the rows apart: 0 is a device, 1 an address and 2 a user name. The unban
  // request is chosen by it.
  EXPECT_EQ(devices[0].kind, 0);
  EXPECT_EQ(devices[0].ip, "addr-9");
  EXPECT_EQ(devices[0].name, u"Sam");
  // The history also holds an earlier kick of dev-1 by Nobody, which is passed over because it is
  // not a ban.
  EXPECT_EQ(devices[0].bannedBy, u"Admin1");               // the admin history wins over "bannedUsers"
  EXPECT_EQ(devices[0].bannedAt, u"2026-04-30 10:00:00");  // the record's own time wins
  EXPECT_EQ(devices[0].remaining, u"3h 5m");               // the end comes from "bannedUsers"
  EXPECT_EQ(devices[0].location, u"Nowhere land");
  EXPECT_EQ(devices[1].value, "dev-2");
  EXPECT_EQ(devices[1].bannedBy, u"Boss");
  EXPECT_EQ(devices[2].value, "dev-3");
  EXPECT_EQ(devices[2].name, u"");
  // No device record names Lina, so her ban stays a row of its own, with the user name as its
  // value.
  EXPECT_EQ(devices[3].kind, 2);
  EXPECT_EQ(devices[3].value, "Lina");
  // From noon on 1 May to 17:00 on 3 May is 2 days and 5 hours.
  EXPECT_EQ(devices[3].remaining, u"2d 5h");
  EXPECT_EQ(devices[3].bannedAt, u"2026-04-29 00:00:00");

  // A number read where a text is expected reads as its decimal text, as the other getters do.
  app::buildBanRows(
      json(R"({"bannedRecords":[{"kind":"pc","value":42,"username":7}],"bannedUsers":[{"username":"7"}]})"), kClock,
      devices, addresses);
  // The username 7 becomes "7" and so matches the entry in bannedUsers, which then adds no second
  // row. A size of one also shows that the lists are replaced on each call and not appended to.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].value, "42");

  // Mistyped arrays are simply empty.
  app::buildBanRows(json(R"({"bannedRecords":{},"bannedClients":[1,null],"bannedIps":"x","bannedUsers":[[]]})"), kClock,
                    devices, addresses);
  // The elements' types count too: the 1 in bannedClients does not become a device, unlike the 42
  // read from a record's value above.
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(addresses.empty());
}

// The primary master has the exact role "master", the user name "master" in any case, and a
// protected account of that name in the snapshot. All three are needed: "Master" as a role or
// "nour" as a name fails.
TEST(ManageModel, AccountsAndThePrimaryMaster) {
  const char* snapshot = R"({"accounts":[{"username":"Master","protected":true,"roleCode":4},
      {"username":"nour","flags":"b","clientId":"c1","roleCode":2,"machineLock":true},{"roleCode":"x"},7]})";
  struct Case {
    const char* role;
    const char* user;
    bool primary;
  } cases[] = {{"master", "master", true},
               {"master", "MASTER", true},
               {"master", "nour", false},
               {"Master", "master", false},
               {"admin", "master", false}};
  for (const Case& c : cases) {
    app::ManageSnapshot s = app::parseManageSnapshot(json(snapshot), {c.user, c.role}, kClock);
    EXPECT_EQ(s.isPrimaryMaster, c.primary) << c.role << " " << c.user;
  }
  app::ManageSnapshot s = app::parseManageSnapshot(json(snapshot), {"master", "master"}, kClock);
  // The entry 7 is not an object but still makes a default account, so the list keeps its length
  // and the other accounts keep their positions.
  ASSERT_EQ(s.accounts.size(), 4u);
  EXPECT_EQ(s.accounts[1], (app::ManageAccount{"nour", "b", "c1", 2, true, false}));
  EXPECT_EQ(s.accounts[2].roleCode, 0);  // "x" reads as 0
  EXPECT_EQ(s.accounts[3], app::ManageAccount{});
  // Not protected: no primary master.
  EXPECT_FALSE(app::parseManageSnapshot(json(R"({"accounts":[{"username":"master"}]})"), {"master", "master"}, kClock)
                   .isPrimaryMaster);
  // A snapshot that is null gives an empty result instead of failing.
  EXPECT_TRUE(app::parseManageSnapshot(json("null"), {}, kClock).accounts.empty());
}

// A reload parses into the lists of the last load: the result is the fresh parse's, whatever the
// last one held (more rows, a primary master).
TEST(ManageModel, ReloadIntoTheLastParseEqualsAFreshOne) {
  app::uiLanguage = 0;
  // Adding 1 skips the opening brace of kBanSnapshot, so its members continue the object begun
  // here and its closing brace ends it.
  const std::string bigger = std::string(R"({"accounts":[{"username":"Master","protected":true,"roleCode":4},)") +
                             R"({"username":"a"},{"username":"b"}],"loginHistoryCount":250,)" + (kBanSnapshot + 1);
  const char* smaller = R"({"accounts":[{"username":"nour","roleCode":2}],"bannedClients":["dev-9"],
                            "capabilities":{"canAccounts":true}})";
  for (const char* later : {smaller, kBanSnapshot, "null"}) {
    app::ManageSnapshot s = app::parseManageSnapshot(json(bigger), {"master", "master"}, kClock);
    // Without a primary master in the first parse, the comparison below could not show that the
    // reload clears the flag.
    ASSERT_TRUE(s.isPrimaryMaster);
    // This overload writes into s, which still holds the larger load. Whatever the later text
    // leaves out must be reset: "null" has to empty the accounts and both ban lists.
    app::parseManageSnapshot(json(later), {"master", "master"}, kClock, s);
    const app::ManageSnapshot fresh = app::parseManageSnapshot(json(later), {"master", "master"}, kClock);
    // The fields are compared one by one, so a field added to ManageSnapshot is covered here once
    // it gets its own line.
    EXPECT_EQ(s.caps, fresh.caps);
    EXPECT_EQ(s.accounts, fresh.accounts);
    EXPECT_EQ(s.isPrimaryMaster, fresh.isPrimaryMaster);
    EXPECT_EQ(s.deviceBans, fresh.deviceBans);
    EXPECT_EQ(s.addressBans, fresh.addressBans);
    EXPECT_EQ(s.loginPageCount, fresh.loginPageCount);
    EXPECT_EQ(s.adminPageCount, fresh.adminPageCount);
  }
}

// The ban lists' lookups: the first value under a text stays, the table grows past its size.
TEST(ManageModel, TextTableKeepsTheFirstValue) {
  std::vector<std::string> texts;
  // Multiplying by 7919 keeps the 3000 texts distinct and spreads out their digits. It also leaves
  // "text-1" unused for the lookup of an absent text below.
  for (int i = 0; i < 3000; ++i) texts.push_back("text-" + std::to_string(i * 7919));
  app::TextTable<int> table;
  for (int i = 0; i < 3000; ++i) EXPECT_TRUE(table.put(texts[i], i));
  // The empty text is an ordinary key with a value of its own, and must not be confused with a
  // free slot.
  EXPECT_TRUE(table.put("", -1));
  // Putting a known text again returns false. The loop after this still expects i at those places,
  // so the -2 must not have been stored.
  for (int i = 0; i < 3000; i += 3) EXPECT_FALSE(table.put(texts[i], -2));
  for (int i = 0; i < 3000; ++i) {
    const int* v = table.find(texts[i]);
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(v) << texts[i];
    EXPECT_EQ(*v, i);
  }
  // A default string_view has a null data pointer and length zero, and must still find the entry
  // stored under "".
  EXPECT_EQ(*table.find(std::string_view()), -1);
  EXPECT_FALSE(table.contains("text-1"));
  // The trailing space makes this a different text, so a match on the first characters is not
  // enough.
  EXPECT_FALSE(table.contains("text-0 "));
}

// Capabilities decide which pages are visible, and both the button order and the start page follow
// from that. The order is not numeric: 6 comes before 4.
TEST(ManageModel, PagesShownStackedAndStarted) {
  app::ManageCaps logOnly;
  logOnly.canLoginLog = true;
  auto visible = app::visiblePages(logOnly);
  EXPECT_EQ(app::stackedPageButtons(visible), (std::vector<int>{0, 6, 4}));
  // The requested page is used when it is a number of a visible page. A hidden page, an unknown
  // number, other text or null all lead to page 0.
  EXPECT_EQ(app::startPage("4", visible), 4);
  EXPECT_EQ(app::startPage("9", visible), 0);
  EXPECT_EQ(app::startPage("manage", visible), 0);
  EXPECT_EQ(app::startPage("-1", visible), 0);
  EXPECT_EQ(app::startPage(nullptr, visible), 0);
  EXPECT_EQ(app::startPage("4", app::visiblePages({})), 0);
  app::ManageCaps unbanOnly;
  unbanOnly.canUnban = true;
  EXPECT_EQ(app::stackedPageButtons(app::visiblePages(unbanOnly)), (std::vector<int>{0, 6, 3}));
}

// Editing needs canAccounts and the right to manage the account's role. The name "master" and the
// user's own name are refused without regard to case. The last case differs from the first in its
// final flag alone, and that is enough to refuse.
TEST(ManageModel, EditAndDeleteRule) {
  app::ManageCaps caps;
  caps.canAccounts = caps.manageMember = caps.manageAdmin = true;
  struct Case {
    app::ManageAccount account;
    bool editable;
  } cases[] = {
      {{"nour", "", "", 1}, true},
      {{"nour", "", "", 2}, true},
      {{"nour", "", "", 0}, true},     // 0 counts as member
      {{"nour", "", "", 3}, false},    // no manageSuperadmin
      {{"girl", "", "", 5}, false},    // master (girl) needs manageMaster
      {{"MASTER", "", "", 1}, false},  // the name "master" never
      {{"Me", "", "", 1}, false},      // the own account never
      {{"nour", "", "", 1, false, true}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::canEditAccount(caps, c.account, "me"), c.editable) << c.account.username << c.account.roleCode;
  caps.manageMaster = true;
  EXPECT_TRUE(app::canEditAccount(caps, {"girl", "", "", 5}, "me"));
  // The role rights are still on, so this shows that they give nothing without canAccounts.
  caps.canAccounts = false;
  EXPECT_FALSE(app::canEditAccount(caps, {"nour", "", "", 1}, "me"));
}

// The filter returns indexes into accounts, in list order. With no role box set all roles pass;
// otherwise the account's role must be set and, in find mode, the name must also contain the query
// in any case. So member plus "sam" finds nothing: both matching accounts have higher roles.
TEST(ManageModel, AccountFilterAndCounts) {
  std::vector<app::ManageAccount> accounts = {
      {"Nour"},           {"SAMira", "", "", 2}, {"sam", "", "", 3}, {"Omar", "", "", 4}, {"Lina", "", "", 5},
      {"root", "", "", 6}};
  struct Case {
    std::array<bool, 4> roles;
    bool find;
    const char16_t* query;
    std::vector<int> rows;
  } cases[] = {
      {{}, false, u"", {0, 1, 2, 3, 4, 5}},
      {{false, false, false, true}, false, u"", {3, 4}},
      {{true, true, false, false}, false, u"", {0, 1}},
      {{}, false, u"SAM", {0, 1, 2, 3, 4, 5}},  // the query counts only in find mode
      {{}, true, u"SAM", {1, 2}},
      {{}, true, u"MIR", {1}},
      {{true, false, false, false}, true, u"sam", {}},
      {{}, true, u"", {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    app::AccountFilter f{c.roles, c.find, c.query};
    EXPECT_EQ(app::filteredAccountRows(accounts, f), c.rows);
  }
  // The last text is the total. The fourth count takes in codes 4, 5 and 6, so root is counted
  // here although the master box above does not list it.
  auto counts = app::accountCountTexts(accounts);
  EXPECT_EQ(counts, (std::array<std::u16string, 5>{u"[1]", u"[1]", u"[1]", u"[3]", u"[6]"}));

  // The flags name letters taken away from the role: with "b" this admin lacks 'b' and still has
  // 'c'. The picture differs accordingly, 19 for the missing 'b' against 3 for the held 'a'.
  app::ManageAccount admin{"x", "b", "", 2};
  EXPECT_EQ(app::letterImage(admin, 'a'), 3);
  EXPECT_EQ(app::letterImage(admin, 'b'), 19);
  EXPECT_EQ(app::letterImage(admin, 'g'), -1);  // not an admin letter
  app::ManageAccount master{"y", "jklmo", "", 4};
  EXPECT_EQ(app::letterImage(master, 'm'), 27);
  EXPECT_EQ(app::letterImage(master, 'o'), 29);
  EXPECT_EQ(app::letterImage(master, 'n'), 16);
  EXPECT_EQ(app::lockImage(admin), 1);
  EXPECT_FALSE(app::accountHasLetter(admin, 'b'));
  EXPECT_TRUE(app::accountHasLetter(admin, 'c'));
}

TEST(ManageModel, GeneralPageTexts) {
  app::uiLanguage = 0;
  const app::CalendarTime today{2026, 11, 10};
  // An empty expiresAt falls back to the settings' expiryDate. With the clock two hours east, noon
  // UTC becomes 14:00 and stays on the same day.
  app::GeneralTexts g = app::generalTexts(json(R"({
      "room":{"name":"Cafe","owner":"Room owner","capacity":150,"expiresAt":"",
              "settings":{"expiryDate":"2030-11-10T12:00:00.000Z",
                          "roleAccountLimits":{"member":50,"admin":20,"superadmin":10,"master":0}}},
      "activeUsers":[{},{}],
      "roleAccountCounts":{"member":3,"admin":4,"superadmin":5,"master":6}})"),
                                          today, app::ManageClock::fixed(0, 120));
  EXPECT_EQ(g.roomName, u"Cafe");
  EXPECT_EQ(g.roomOwner, u"Room owner");
  EXPECT_EQ(g.capacity, u"150");
  EXPECT_EQ(g.expiry, u"2030-11-10");
  EXPECT_EQ(g.online, u"2");
  // A limit of 0 is not shown, so the masters read "6" and not "6 / 0".
  EXPECT_EQ(g.roleCounts, (std::vector<std::u16string>{u"3 / 50", u"4 / 20", u"5 / 10", u"6"}));

  // A capacity of 0 counts as not given, just like the missing names, and shows N/A.
  app::GeneralTexts empty = app::generalTexts(json(R"({"room":{"capacity":0}})"), today, app::ManageClock::fixed(0, 0));
  EXPECT_EQ(empty.roomName, u"N/A");
  EXPECT_EQ(empty.roomOwner, u"N/A");
  EXPECT_EQ(empty.capacity, u"N/A");
  EXPECT_EQ(empty.expiry, u"Not specified");
  EXPECT_EQ(empty.online, u"0");
  EXPECT_TRUE(empty.roleCounts.empty());  // the labels keep their text
  EXPECT_EQ(app::generalTexts(json(R"({"room":{"capacity":"abc"}})"), today, app::ManageClock::fixed(0, 0)).capacity,
            u"N/A");
}

}  // namespace
