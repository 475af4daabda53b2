// The management window under Wine: the page buttons and the start page, the exit-history paging
// and its search debounce with a late reply ignored, the menus' enabling, the accounts list and
// its filters, pictures of every page in both languages, and, against the stand-in server, a
// master adding a moderator account through the window and its editor while a second client then
// logs in with that account's rights, and a delete that asks first.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "login/login_protocol.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_admin/manage_window_win32.h"
#include "room_state/tests/fake_room_port.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::pumpFor;

// Replies are delivered when the test says so, in any order.
struct ScriptedHttp : app::ManageHttp {
  struct Pending {
    std::string method, path, body;
    net::AliveFlag alive;
    net::ReplyCallback done;
  };
  std::deque<Pending> pending;
  std::vector<std::string> paths;
  void get(std::string path, net::AliveFlag alive, net::ReplyCallback done) override {
    paths.push_back(path);
    pending.push_back({"GET", std::move(path), {}, std::move(alive), std::move(done)});
  }
  void post(std::string path, std::string body, net::AliveFlag alive, net::ReplyCallback done) override {
    paths.push_back(path);
    pending.push_back({"POST", std::move(path), std::move(body), std::move(alive), std::move(done)});
  }
  // Answers request i (0 = the oldest still pending) with a JSON body.
  void answer(size_t i, const JsonValue& json, int status = 200) {
    ASSERT_LT(i, pending.size());
    Pending p = std::move(pending[i]);
    pending.erase(pending.begin() + long(i));
    net::Reply r;
    r.transportOk = true;
    r.status = status;
    r.json = json;
    r.jsonOk = true;
    if (p.alive && *p.alive) p.done(r);
  }
};

// A snapshot: a master with every capability, five accounts, two device bans, one address ban,
// 250 exit-history rows reported (three pages) with three on this page, and two admin rows.
std::string snapshotText(bool primary = true) {
  return std::string(R"({"ok":true,
    "capabilities":{"canAccounts":true,"canDeviceBan":true,"canMute":true,"canUnban":true,"canLoginLog":true,
      "canAdminLog":true,"canKick":true,"canVoice":true,"canClearText":true,"canPublic":true,
      "canEditSettings":true,"canClearLoginHistory":true,
      "canManageRoles":{"member":true,"admin":true,"superadmin":true,"master":true}},
    "room":{"name":"Members Club","owner":"Room owner","capacity":150,"expiresAt":"2030-11-10T12:00:00.000Z",
      "settings":{"roleAccountLimits":{"member":50,"admin":20,"superadmin":10,"master":8}}},
    "roleAccountCounts":{"member":3,"admin":4,"superadmin":5,"master":6},
    "activeUsers":[{"id":"u1"},{"id":"u2"}],
    "accounts":[
      {"username":"master","roleCode":4,"protected":)") +
         (primary ? "true" : "false") + R"(},
      {"username":"rami","roleCode":4},
      {"username":"nour","roleCode":1,"machineLock":true},
      {"username":"Salma","roleCode":2,"flags":"b"},
      {"username":"Huda","roleCode":5},
      {"username":"Karim","roleCode":3}],
    "bannedRecords":[{"kind":"pc","value":"dev-ref-1","username":"troll","ip":"addr-ref-1","ipDisplay":"8446A433",
      "location":"EG","by":"rami","at":"2030-01-01T10:00:00Z"}],
    "bannedClients":["dev-ref-2"],
    "bannedIps":["addr-ref-9"],
    "bannedIpUsers":[{"ip":"addr-ref-9","username":"spammer","ipDisplay":"0A0B0C0D","country":"SA"}],
    "loginHistoryCount":250,
    "loginHistory":[
      {"infoId":"1","username":"guest7","roleCode":0,"clientId":"c7","ip":"a7","ipDisplay":"11223344","at":"2030-01-02T08:00:00Z","durationSeconds":400},
      {"infoId":"2","username":"boss","role":"root","roleCode":6,"clientId":"c8","ip":"a8"},
      {"infoId":"3","username":"nour","roleCode":1,"clientId":"c9","ip":""}],
    "adminHistoryCount":2,
    "adminHistory":[{"actor":"rami","action":"ban-pc","target":"troll","at":"2030-01-01T10:00:00Z"},
      {"actor":"rami","action":"add","target":"nour","roleCode":1,"at":"2030-01-01T09:00:00Z"}]})";
}

std::string textMember(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v ? v->text() : std::string("<missing>");
}

constexpr const char* kBackupList =
    R"({"ok":true,"backups":[{"description":"","master":"master","id":"b1","createdAt":"2030-01-01T08:00:00Z"},)"
    R"({"description":"Before the party","master":"master","id":"b2","createdAt":"2030-01-01T09:30:00Z"}]})";

JsonValue parse(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v));
  return v;
}

app::Session masterSession() {
  app::Session s;
  s.sessionId = "S-master";
  s.username = "master";
  s.role = "master";
  return s;
}

std::string queryValue(const std::string& path, const std::string& key) {
  const size_t at = path.find(key + "=");
  if (at == std::string::npos) return {};
  const size_t end = path.find('&', at);
  return path.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

struct ManageWindowTest : ::testing::Test {
  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
    net::init();
  }
  void SetUp() override {
    app::uiLanguage = 0;
    _wputenv(L"IVRA_DLG_PAGE=");
  }
  std::unique_ptr<app::ManageWindow> open(room_test::FakeRoomPort& room, ScriptedHttp& http, const std::string& text) {
    // 2030-01-01 12:00 UTC, three hours east.
    const int64_t now = *app::calendarToMs1601(app::CalendarTime{2030, 1, 1, 12, 0, 0, 0});
    auto w = std::make_unique<app::ManageWindow>(room, http, app::ManageClock::fixed(now, 180));
    w->confirmHook = [this](const std::u16string& q) {
      questions.push_back(q);
      return answerYes;
    };
    w->messageHook = [this](const std::u16string& m) { messages.push_back(m); };
    EXPECT_TRUE(w->build(nullptr, parse(text)));
    w->show();
    pumpFor(50);
    return w;
  }
  std::vector<std::u16string> questions, messages;
  bool answerYes = true;
};

TEST_F(ManageWindowTest, PageButtonsStackAndTheStartPageFollowsTheHook) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  // Only the exit history: General, Backup and Log history from the top, Backup disabled.
  auto w = open(room, http, R"({"capabilities":{"canLoginLog":true},"loginHistoryCount":1})");
  vcl::Form& f = w->form();
  EXPECT_EQ(f.ClientWidth, 912);
  const char* shown[] = {"btnGeneral", "btnBackup", "btnlog"};
  for (int k = 0; k < 3; ++k) {
    vcl::Ctl* b = f.findByName(shown[k]);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Visible) << shown[k];
    EXPECT_EQ(b->top(), 4 + 44 * k) << shown[k];
    EXPECT_EQ(b->left(), -6);
  }
  for (const char* hidden : {"btnAccounts", "btnSettings", "btnBanned", "btnALog"})
    EXPECT_FALSE(f.findByName(hidden)->Visible) << hidden;
  EXPECT_FALSE(f.findByName("btnBackup")->Enabled);
  EXPECT_EQ(w->controller().currentPage(), 0);
  EXPECT_TRUE(f.findByName("pnlGeneral")->Visible);
  EXPECT_EQ(f.findByName("pnlLog")->left(), 191);
  EXPECT_EQ(f.findByName("pnlLog")->top(), 57);
  w.reset();

  struct Case {
    const wchar_t* env;
    const char* caps;
    int page;
  } cases[] = {{L"IVRA_DLG_PAGE=4", R"({"canLoginLog":true})", 4},
               {L"IVRA_DLG_PAGE=4", R"({"canAccounts":true})", 0},
               {L"IVRA_DLG_PAGE=9", R"({"canLoginLog":true})", 0},
               {L"IVRA_DLG_PAGE=manage", R"({"canLoginLog":true})", 0}};
  for (const Case& c : cases) {
    _wputenv(c.env);
    auto x = open(room, http, std::string(R"({"capabilities":)") + c.caps + "}");
    EXPECT_EQ(x->controller().currentPage(), c.page) << app::wideToUtf8(c.env) << " " << c.caps;
  }
  _wputenv(L"IVRA_DLG_PAGE=");
}

TEST_F(ManageWindowTest, ExitHistoryPagingAndTheDebouncedSearch) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  vcl::Form& f = w->form();
  w->selectPage(4);
  vcl::ListView* log = f.findListView("lvLog");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->count(), 3);
  EXPECT_EQ(f.findLabel("lblTotalPages")->Caption, u"3");
  EXPECT_FALSE(f.findByName("btnLogPerv")->Enabled);

  // "next" stops at page 3, "previous" at page 1.
  vcl::Ctl* next = f.findByName("btnLogNext");
  for (int i = 0; i < 4; ++i) {
    next->onClick(next);
    if (!http.pending.empty()) http.answer(0, parse(snapshotText()));
  }
  EXPECT_EQ(w->controller().loginPage(), 3);
  EXPECT_EQ(http.paths.size(), 2u);
  EXPECT_EQ(queryValue(http.paths.back(), "loginPage"), "3");
  EXPECT_EQ(f.findLabel("lbllogPage")->Caption, u"3");
  EXPECT_FALSE(f.findByName("btnLogNext")->Enabled);
  vcl::Ctl* prev = f.findByName("btnLogPerv");
  for (int i = 0; i < 3; ++i) {
    prev->onClick(prev);
    if (!http.pending.empty()) http.answer(0, parse(snapshotText()));
  }
  EXPECT_EQ(w->controller().loginPage(), 1);
  EXPECT_EQ(http.paths.size(), 4u);

  // Typing defers the reload until 220 ms after the last change, back on page 1.
  vcl::Edit* search = f.findEdit("IvraLogSearch");
  ASSERT_TRUE(search);
  ASSERT_TRUE(search->hwnd);
  EXPECT_EQ(f.findByName("IvraLogSearch"), search);
  http.paths.clear();
  search->setText(u"ن");
  pumpFor(100);
  search->setText(u"نور");
  pumpFor(120);
  EXPECT_TRUE(http.paths.empty()) << "reloaded before the debounce";
  ASSERT_TRUE(pumpFor(1500, [&] { return !http.paths.empty(); }));
  pumpFor(300);
  ASSERT_EQ(http.paths.size(), 1u);
  EXPECT_EQ(queryValue(http.paths[0], "logSearch"), "%D9%86%D9%88%D8%B1");
  EXPECT_EQ(queryValue(http.paths[0], "loginPage"), "1");

  // A reply to an earlier query that arrives after a newer one is ignored.
  search->setText(u"Nour");
  ASSERT_TRUE(pumpFor(1500, [&] { return http.pending.size() == 2; }));
  http.answer(1, parse(R"({"capabilities":{"canLoginLog":true},"loginHistory":[{"infoId":"x"}]})"));
  EXPECT_EQ(log->count(), 1);
  http.answer(0, parse(snapshotText()));  // the stale one
  EXPECT_EQ(log->count(), 1);
  EXPECT_EQ(search->text(), u"Nour");  // the refresh keeps the edit and its text

  // Enter searches at once; Escape clears the query, which reloads after the debounce.
  http.paths.clear();
  search->onKeyDown(search, VK_RETURN);
  EXPECT_EQ(http.paths.size(), 1u);
  http.answer(0, parse(snapshotText()));
  search->onKeyDown(search, VK_ESCAPE);
  EXPECT_EQ(search->text(), u"");
  ASSERT_TRUE(pumpFor(1500, [&] { return http.paths.size() == 2; }));
  EXPECT_EQ(queryValue(http.paths[1], "logSearch"), "");
  EXPECT_TRUE(w->form().hwnd && IsWindowVisible(w->form().hwnd));
}

TEST_F(ManageWindowTest, TheSearchTimerNeverReachesAReleasedWindow) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  w->selectPage(4);
  w->form().findEdit("IvraLogSearch")->setText(u"late");
  w.reset();  // destroyed with the timer armed
  pumpFor(400);
  EXPECT_TRUE(http.paths.empty());
}

TEST_F(ManageWindowTest, MenusFollowTheRowsAndTheRights) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  vcl::Form& f = w->form();

  // Exit history: no ban on the root session's row; a row without an address reference offers
  // no address block.
  w->selectPage(4);
  vcl::ListView* log = f.findListView("lvLog");
  vcl::PopupMenu* menu = f.findPopupMenu("PPLog");
  ASSERT_TRUE(menu && menu->onPopup);
  auto item = [](vcl::PopupMenu* m, const char* n) { return vcl::findMenuItem(m->items, n); };
  struct Row {
    int row;
    bool banVisible, banEnabled, blockEnabled;
  } rows[] = {{0, true, true, true}, {1, false, false, false}, {2, true, true, false}};
  for (const Row& r : rows) {
    log->selectItem(r.row);
    menu->onPopup();
    EXPECT_EQ(item(menu, "BanMachine1")->Visible, r.banVisible) << r.row;
    EXPECT_EQ(item(menu, "BanMachine1")->Enabled, r.banEnabled) << r.row;
    EXPECT_EQ(item(menu, "BlockIPAddress1")->Enabled, r.blockEnabled) << r.row;
    EXPECT_TRUE(item(menu, "Clear1")->Enabled);
  }
  // Banning the first row asks, then posts the device ban with its reference.
  log->selectItem(0);
  item(menu, "BanMachine1")->onClick(item(menu, "BanMachine1"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], u"guest7 Will be banned\r\nAre you sure ?");
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_EQ(http.pending[0].path, "/api/v1/room/manage/ban");
  EXPECT_NE(http.pending[0].body.find(R"("value":"c7")"), std::string::npos);
  // A second action while one is in flight is dropped without a word.
  item(menu, "Clear1")->onClick(item(menu, "Clear1"));
  EXPECT_EQ(http.pending.size(), 1u);
  EXPECT_TRUE(messages.empty());
  http.answer(0, parse(R"({"ok":true})"));

  // Accounts: Delete and Edit only for an account the actor may edit.
  w->selectPage(1);
  vcl::ListView* members = f.findListView("lvMembers");
  vcl::PopupMenu* accounts = f.findPopupMenu("PPMembers");
  ASSERT_EQ(members->count(), 6);
  struct Account {
    int row;
    bool editable;
  } cases[] = {{0, false} /* master */, {1, true}, {2, true}};
  for (const Account& a : cases) {
    members->selectItem(a.row);
    accounts->onPopup();
    EXPECT_EQ(item(accounts, "EDTAccount")->Visible, a.editable) << a.row;
    EXPECT_EQ(item(accounts, "DelAccount")->Visible, a.editable) << a.row;
    EXPECT_EQ(f.findByName("btnEdit")->Enabled, a.editable) << a.row;
    EXPECT_TRUE(item(accounts, "Addaccount1")->Enabled);
  }

  // Bans: Block IP only on a device row with an address.
  w->selectPage(3);
  vcl::ListView* devices = f.findListView("lvBanIDList");
  ASSERT_EQ(devices->count(), 2);
  EXPECT_EQ(devices->subItemText(0, 2), u"8446A433");
  vcl::PopupMenu* idMenu = f.findPopupMenu("BanIDMenu");
  devices->selectItem(0);
  idMenu->onPopup();
  EXPECT_TRUE(item(idMenu, "mnuBlockIP")->Enabled);
  devices->selectItem(1);
  idMenu->onPopup();
  EXPECT_FALSE(item(idMenu, "mnuBlockIP")->Enabled);
  EXPECT_TRUE(item(idMenu, "mnuUbnanID")->Enabled);
  EXPECT_EQ(f.findTabSet("BanTab")->tabs.size(), 2u);
}

TEST_F(ManageWindowTest, AccountsListFiltersAndFindMode) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  vcl::Form& f = w->form();
  w->selectPage(1);
  vcl::ListView* members = f.findListView("lvMembers");
  EXPECT_EQ(f.findLabel("lblT4C")->Caption, u"[3]");
  EXPECT_EQ(f.findLabel("lblTotal")->Caption, u"[6]");
  EXPECT_EQ(members->subItemText(2, 1), u"Member");
  f.findCheckBox("chkF4")->setChecked(true, true);
  EXPECT_EQ(members->count(), 3);  // master, rami and the girl master
  f.findCheckBox("chkF1")->setChecked(true, true);
  EXPECT_EQ(members->count(), 4);
  f.findCheckBox("chkF4")->setChecked(false, true);
  f.findCheckBox("chkF1")->setChecked(false, true);

  f.findByName("btnFind")->onClick(nullptr);
  EXPECT_TRUE(w->findMode());
  EXPECT_TRUE(f.findByName("lvFind")->Visible);
  EXPECT_FALSE(f.findByName("lvMembers")->Visible);
  vcl::Edit* find = f.findEdit("edtFind");
  find->setText(u"SAL");
  vcl::ListView* found = f.findListView("lvFind");
  ASSERT_EQ(found->count(), 1);
  EXPECT_EQ(found->subItemText(0, 0), u"Salma");
  found->selectItem(0);
  EXPECT_EQ(w->selectedAccount(), 3);
  find->onKeyDown(find, VK_ESCAPE);
  EXPECT_FALSE(w->findMode());

  // Delete asks with the account's name, then posts; the reload follows the reply.
  members->selectItem(1);
  f.findByName("btnDelete")->onClick(nullptr);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], u"Delete Account : rami\r\nAre you sure ?");
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_EQ(http.pending[0].body, R"({"sessionId":"S-master","action":"delete","username":"rami"})");
  http.answer(0, parse(R"({"ok":true})"));
  EXPECT_EQ(http.pending.size(), 1u);  // the reload
  // Declined: nothing is sent.
  http.answer(0, parse(snapshotText()));
  answerYes = false;
  members->selectItem(1);
  f.findByName("btnDelete")->onClick(nullptr);
  EXPECT_TRUE(http.pending.empty());
}

// The name column's picture: the pack's row picture appended to the list's images; without it
// nothing is appended and the column shows none.
TEST_F(ManageWindowTest, AMissingRowPictureIsNotAddedToTheImages) {
  int withPicture = -1;
  for (bool present : {true, false}) {
    room_test::FakeRoomPort room(masterSession());
    ScriptedHttp http;
    app::ManageWindow w(room, http, app::ManageClock::fixed(0, 0));
    vcl::Bitmap* picture = vcl::getPackBitmap("MEMBER_ROW");
    ASSERT_TRUE(picture);
    if (!present) w.memberRowPicture = [] { return static_cast<vcl::Bitmap*>(nullptr); };
    ASSERT_TRUE(w.build(nullptr, parse(snapshotText())));
    vcl::ImageList* images = w.form().findImageList("ImgMembers");
    ASSERT_TRUE(images);
    if (present) {
      ASSERT_GE(w.memberRowImage, 0);
      EXPECT_EQ(images->pictures[size_t(w.memberRowImage)], picture);
      withPicture = images->count();
    } else {
      EXPECT_EQ(w.memberRowImage, -1);
      EXPECT_EQ(images->count(), withPicture - 1);  // nothing appended
    }
    w.show();
    w.selectPage(1);
    vcl::ListView* members = w.form().findListView("lvMembers");
    ASSERT_TRUE(members && members->cellImage);
    EXPECT_EQ(members->cellImage(0, 0), present ? w.memberRowImage : -1);
  }
}

// The editor's strips beside its edits follow the keyboard focus (not the mouse).
TEST_F(ManageWindowTest, AccountEditorStripsFollowTheFocus) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  w->selectPage(1);
  const vcl::Color blue = vcl::rgb(0x37, 0x9A, 0xFF), grey = vcl::rgb(0xE2, 0xE2, 0xE2);
  bool ran = false;
  w->editorShown = [&](vcl::Form& editor) {
    ran = true;
    vcl::Ctl* nameStrip = editor.findByName("pnl2");
    vcl::Ctl* passStrip = editor.findByName("pnl4");
    ASSERT_TRUE(nameStrip && passStrip);
    vcl::Edit* name = editor.findEdit("txtName");
    vcl::Edit* pass = editor.findEdit("txtPass");
    SetFocus(name->hwnd);  // adding: the name has the focus
    EXPECT_EQ(nameStrip->Color, blue);
    SetFocus(pass->hwnd);
    EXPECT_EQ(passStrip->Color, blue);
    EXPECT_EQ(nameStrip->Color, grey);
    // The mouse over the name edit changes nothing.
    SendMessageW(name->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(nameStrip->Color, grey);
    EXPECT_EQ(passStrip->Color, blue);
    editor.endModal(0);
  };
  vcl::Ctl* add = w->form().findByName("btnAdd");
  add->onClick(add);
  EXPECT_TRUE(ran);
}

TEST_F(ManageWindowTest, AnExpiredSessionReleasesTheWindow) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  int released = 0;
  w->onRelease = [&] { ++released; };
  w->controller().reload();
  http.answer(0, parse(R"({"ok":false,"error":"room-session-expired"})"), 401);
  EXPECT_TRUE(w->controller().sessionExpired());
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(IsWindowVisible(w->form().hwnd));
}

// Every page in both languages, as the window shows it.
TEST_F(ManageWindowTest, SnapshotsOfEveryPage) {
  const char* pages[] = {"general", "accounts", "settings", "banned", "exit_history", "admin_history", "backup"};
  for (int lang = 0; lang < 2; ++lang) {
    app::uiLanguage = lang;
    room_test::FakeRoomPort room(masterSession());
    ScriptedHttp http;
    auto w = open(room, http, snapshotText());
    for (int page = 0; page < app::kManagePageCount; ++page) {
      w->selectPage(page);
      if (page == 6) {  // the primary master's backups
        ASSERT_EQ(http.pending.size(), 1u);
        http.answer(0, parse(kBackupList));
      }
      pumpFor(60);
      const std::wstring path =
          vcltest::artifactDir() + L"manage_" + app::utf8ToWide(pages[page]) + (lang ? L"_ar.png" : L"_en.png");
      EXPECT_TRUE(w->form().snapshot(app::fromWide(path))) << pages[page];
      // Each page button's caption fits beside its picture.
      for (const char* name :
           {"btnGeneral", "btnBackup", "btnAccounts", "btnSettings", "btnBanned", "btnlog", "btnALog"}) {
        vcl::GlossyBtn* b = w->form().findGlossyBtn(name);
        ASSERT_NE(b, nullptr);
        const int text = vcl::measureText(b->Caption, b->effectiveFont().handle()).width;
        EXPECT_LE(text, b->width() - 2 * b->ImageOffset - b->images->Width - b->ImageSpacing) << name;
      }
      std::printf("manage snapshot: %ls\n", path.c_str());
    }
    // The account editor over the window, editing an administrator.
    w->selectPage(1);
    bool pictured = false;
    w->editorShown = [&](vcl::Form& editor) {
      pumpFor(60);
      const std::wstring path =
          vcltest::artifactDir() + (lang ? L"manage_account_editor_ar.png" : L"manage_account_editor_en.png");
      pictured = editor.snapshot(app::fromWide(path));
      // Every permission caption fits its box (the box and its gap take 18 pixels).
      for (auto& child : editor.findByName("Panel3")->children)
        if (auto* box = dynamic_cast<vcl::CheckBox*>(child.get())) {
          const int text = vcl::measureText(box->Caption, box->effectiveFont().handle()).width;
          EXPECT_LE(text + 18, box->width()) << app::utf16ToUtf8(box->Caption);
          EXPECT_LE(box->left() + box->width(), box->parent->width()) << app::utf16ToUtf8(box->Caption);
        }
      EXPECT_EQ(editor.findEdit("txtName")->text(), u"Salma");
      EXPECT_FALSE(editor.findCheckBox("CheckBox2")->checked);  // "b" is denied for this account
      EXPECT_TRUE(editor.findCheckBox("CheckBox2")->Enabled);
      editor.findGlossyBtn("btnCancel")->onClick(nullptr);
    };
    w->editAccount(3);
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(http.pending.empty());  // cancelled: nothing sent
  }
  app::uiLanguage = 0;
}

// The backup page: the editor covers the list, one request at a time, a page switch closes the
// editor, and a restore that asks nothing.
TEST_F(ManageWindowTest, BackupPageEditorCreateAndRestore) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText());
  vcl::Form& f = w->form();
  w->selectPage(6);
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_EQ(http.pending[0].body, R"({"sessionId":"S-master","action":"list"})");
  http.answer(0, parse(kBackupList));
  vcl::ListView* list = f.findListView("lvBackup");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->subItemText(0, 0), u"Untitled backup");
  EXPECT_FALSE(f.findByName("btnRestoreBackup")->Enabled);

  f.findByName("btnNewBackup")->onClick(nullptr);
  pumpFor(30);
  EXPECT_TRUE(f.findByName("pnlBK")->Visible);
  EXPECT_FALSE(IsWindowVisible(list->hwnd));  // the native list would cover the editor
  EXPECT_EQ(f.findEdit("txtbkname")->MaxLength, 50);
  f.findEdit("txtbkname")->setText(u"نسخة تجريبية Backup");
  f.findByName("btnOKBK")->onClick(nullptr);
  f.findByName("btnOKBK")->onClick(nullptr);  // pending: nothing more is sent
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_NE(http.pending[0].body.find(R"("action":"create")"), std::string::npos);
  f.findByName("btnCancel2")->onClick(nullptr);  // inert while pending
  EXPECT_TRUE(f.findByName("pnlBK")->Visible);
  http.answer(0, parse(R"({"ok":false,"error":"backup-daily-limit"})"), 429);
  EXPECT_TRUE(f.findByName("pnlBK")->Visible);
  EXPECT_EQ(f.findEdit("txtbkname")->text(), u"نسخة تجريبية Backup");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), u"Backup Error : Only 1 backup allowed per day");

  w->selectPage(0);  // leaving the page closes the editor
  EXPECT_FALSE(f.findByName("pnlBK")->Visible);
  w->selectPage(6);
  http.answer(0, parse(kBackupList));
  pumpFor(30);
  EXPECT_TRUE(IsWindowVisible(list->hwnd));
  list->selectItem(1);
  pumpFor(30);
  EXPECT_TRUE(f.findByName("btnRestoreBackup")->Enabled);
  answerYes = false;  // no question is asked: the restore goes at once
  f.findByName("btnRestoreBackup")->onClick(nullptr);
  EXPECT_TRUE(questions.empty());
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_EQ(http.pending[0].body, R"({"sessionId":"S-master","action":"restore","id":"b2"})");
  http.answer(0, parse(R"({"ok":true})"));
  ASSERT_EQ(http.pending.size(), 1u);  // the whole snapshot again
  EXPECT_EQ(http.pending[0].method, "GET");
}

// A master who is not the primary master sees an empty page and sends nothing.
TEST_F(ManageWindowTest, BackupPageOfAnotherMasterSendsNothing) {
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, snapshotText(false));
  w->selectPage(6);
  EXPECT_TRUE(http.pending.empty());
  EXPECT_EQ(w->form().findListView("lvBackup")->count(), 0);
  EXPECT_FALSE(w->form().findByName("btnNewBackup")->Enabled);
  w->backupPage()->create();
  EXPECT_TRUE(http.pending.empty());
}

// The settings page: filled once from the snapshot, the previews, a preset and a phone theme, and
// the body Apply sends.
TEST_F(ManageWindowTest, SettingsPageFillsPreviewsAndApplies) {
  std::string text = snapshotText();
  const std::string settings =
      R"("settings":{"title":"Reference title","welcome":"First\nSecond","whoCanTalk":"members",)"
      R"("guestDuration":30,"roomLockMode":"password","desktopTheme":["#112233","#445566","#778899","#AABBCC","#DDEEFF"],)"
      R"("desktopThemeFlat":true,"desktopTextStyle":"classic","designTheme":"3","mobileTheme":"11",)"
      R"("roleAccountLimits":{"member":50,"admin":20,"superadmin":10,"master":8}})";
  const size_t at = text.find(R"("settings":{"roleAccountLimits")");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find("}}", at) + 2 - at, settings);
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w = open(room, http, text);
  vcl::Form& f = w->form();
  w->selectPage(2);
  pumpFor(30);
  EXPECT_EQ(f.findEdit("txtWelcomeMSG")->text(), u"First\r\nSecond");
  EXPECT_TRUE(f.findCheckBox("MF2")->checked);
  EXPECT_TRUE(f.findCheckBox("VQ2")->checked);  // "password" shows as members only
  EXPECT_TRUE(f.findCheckBox("chkFlat")->checked);
  EXPECT_TRUE(f.findByName("imgClassic")->Visible);
  EXPECT_FALSE(f.findByName("imgModern")->Visible);
  vcl::Image* phone = f.findImage("imgMobTheme");
  ASSERT_NE(phone->picture, nullptr);
  EXPECT_EQ(phone->picture, vcl::findImageList("ILMobThemes")->pictures[11]);

  // A reload while the user edits keeps the edits.
  f.findEdit("txtRoomTitle")->setText(u"Edited title");
  w->controller().reload();
  http.answer(0, parse(text));
  EXPECT_EQ(f.findEdit("txtRoomTitle")->text(), u"Edited title");

  vcl::Combo* style = f.findCombo("cmbTStyle");
  style->setItemIndex(0);
  style->onChange(style);
  EXPECT_TRUE(f.findByName("imgModern")->Visible);
  w->applyDesignPreset(6);
  vcl::Combo* mobile = f.findCombo("cmbMobTheme");
  mobile->setItemIndex(2);
  mobile->onChange(mobile);
  EXPECT_EQ(phone->picture, vcl::findImageList("ILMobThemes")->pictures[7]);
  f.findEdit("TM3")->setText(u"12a");

  f.findByName("btnApplyS")->onClick(nullptr);
  ASSERT_EQ(http.pending.size(), 1u);
  EXPECT_EQ(http.pending[0].path, "/api/v1/room/settings");
  JsonValue body = parse(http.pending[0].body);
  EXPECT_EQ(textMember(body, "color"), "#E05F5F");
  const JsonValue* sent = body.find("settings");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(textMember(*sent, "title"), "Edited title");
  EXPECT_EQ(textMember(*sent, "welcome"), "First\nSecond");
  EXPECT_EQ(textMember(*sent, "desktopTextStyle"), "modern");
  EXPECT_EQ(textMember(*sent, "mobileTheme"), "2");
  EXPECT_EQ(textMember(*sent, "roomLockMode"), "locked");
  EXPECT_EQ(app::jsonInt(*sent, "adminDuration", -1), 0);
  EXPECT_EQ(app::jsonInt(*sent, "guestDuration", -1), 30);
  const JsonValue* theme = sent->find("desktopTheme");
  ASSERT_TRUE(theme && theme->isArray() && theme->items().size() == 5);
  EXPECT_EQ(theme->items()[2].text(), "#0080C0");
  EXPECT_EQ(sent->find("desktopThemeFlat"), nullptr);  // unchanged
  http.answer(0, parse(R"({"ok":true})"));
  EXPECT_FALSE(w->settingsLoaded());
  ASSERT_EQ(http.pending.size(), 1u);  // reloaded
  EXPECT_EQ(http.pending[0].method, "GET");

  // An empty title sends nothing.
  http.answer(0, parse(text));
  f.findEdit("txtRoomTitle")->setText(u"");
  messages.clear();
  f.findByName("btnApplyS")->onClick(nullptr);
  EXPECT_TRUE(http.pending.empty());
  EXPECT_EQ(messages.size(), 1u);
}

// The page starts from the room's own colour and its active desktop colours; the snapshot's
// theme replaces the colours it gives.
TEST_F(ManageWindowTest, SettingsPageStartsFromTheRoomsColourAndDesktopColours) {
  std::string text = snapshotText();
  const size_t at = text.find(R"("settings":{"roleAccountLimits")");
  ASSERT_NE(at, std::string::npos);
  text.replace(
      at, text.find("}}", at) + 2 - at,
      R"("settings":{"title":"T","mobileTheme":"11","desktopTheme":["#010203","bad","#070809","#0A0B0C","#0D0E0F"]})");
  room_test::FakeRoomPort room(masterSession());
  room.colour = "#123456";
  room.themeColours = std::array<uint32_t, 5>{0x111111, 0x222222, 0x333333, 0x444444, 0x555555};
  ScriptedHttp http;
  auto w = open(room, http, text);
  vcl::Form& f = w->form();
  w->selectPage(2);
  pumpFor(30);
  EXPECT_EQ(f.findByName("pnlMobColor")->Color, vcl::rgb(0x12, 0x34, 0x56));  // not theme 11's #7DC4D4
  EXPECT_EQ(f.findByName("pnlC1")->Color, vcl::rgb(0x01, 0x02, 0x03));
  EXPECT_EQ(f.findByName("pnlC2")->Color, vcl::rgb(0x22, 0x22, 0x22));  // "bad": the room's own colour
  // Nothing changed: neither colour is sent.
  f.findByName("btnApplyS")->onClick(nullptr);
  ASSERT_EQ(http.pending.size(), 1u);
  const JsonValue body = parse(http.pending[0].body);
  EXPECT_EQ(body.find("color"), nullptr);
  EXPECT_EQ(body.find("settings")->find("desktopTheme"), nullptr);
  // The strip beside the phone themes opens the colour chooser like its picture.
  EXPECT_TRUE(f.findByName("pnlMobColor")->onClick);
  EXPECT_TRUE(f.findByName("imgMobColor")->onClick);
}

// The accounts page filled with 2,000 accounts and painted.
TEST_F(ManageWindowTest, AccountsPageOfTwoThousandAccounts) {
  std::string accounts;
  for (int i = 0; i < 2000; ++i) {
    if (i) accounts += ",";
    accounts += R"({"username":"user)" + std::to_string(i) + R"(","roleCode":)" + std::to_string(1 + i % 5) +
                R"(,"flags":"bc","machineLock":)" + (i % 3 ? "false" : "true") + "}";
  }
  room_test::FakeRoomPort room(masterSession());
  ScriptedHttp http;
  auto w =
      open(room, http,
           R"({"capabilities":{"canAccounts":true,"canManageRoles":{"member":true}},"accounts":[)" + accounts + "]}");
  double best = 1e9, fill = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    w->selectPage(1);
    const auto t1 = std::chrono::steady_clock::now();
    RedrawWindow(w->form().hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    fill = std::min(fill, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best = std::min(best, ms);
  }
  EXPECT_EQ(w->form().findListView("lvMembers")->count(), 2000);
  std::printf("BENCH manage-accounts-2000-fill-paint-ms %.1f (fill %.1f)\n", best, fill);
  // The 100 ms goal is the benchmark's figure (best of three); this bound only catches a fill that
  // went quadratic (a loaded CI machine took 624 ms before rows were styled once a row).
  EXPECT_LT(best, 3000.0);
}

// ---- Against the stand-in server ----

net::Reply blockingGet(const std::string& path) {
  net::Reply out;
  bool done = false;
  net::httpGet(path, [&](const net::Reply& r) {
    out = r;
    done = true;
  });
  EXPECT_TRUE(pumpFor(10000, [&] { return done; }));
  return out;
}

TEST_F(ManageWindowTest, MasterAddsAModeratorThroughTheWindowWhoLogsInFromASecondClient) {
  if (devserver::port("HTTP") == 0) GTEST_SKIP() << "no stand-in server";
  net::setBaseUrl(devserver::httpBase());
  devserver::reset();
  // The master logs in through the client under test.
  app::Session session;
  bool done = false;
  net::postJson(app::kLoginPath,
                app::buildLoginBody("members-club", "rami", app::LoginMode::Registered, 1, app::randomHexId(),
                                    "club-pass", "rami-pass", "", {}),
                [&](const net::Reply& r) {
                  done = true;
                  ASSERT_TRUE(r.ok()) << r.body;
                  app::fillSessionFromReply(r.json, session);
                });
  ASSERT_TRUE(pumpFor(10000, [&] { return done; }));
  session.username = "rami";
  room_test::FakeRoomPort room(session);
  net::Reply first = blockingGet(app::manageSnapshotPath(session.sessionId, 1, 1, u""));
  ASSERT_TRUE(first.ok()) << first.body;

  auto w = std::make_unique<app::ManageWindow>(room, app::netManageHttp());
  w->confirmHook = [this](const std::u16string& q) {
    questions.push_back(q);
    return true;
  };
  w->messageHook = [this](const std::u16string& m) { messages.push_back(m); };
  ASSERT_TRUE(w->build(nullptr, first.json));
  w->show();
  w->selectPage(1);

  // The editor: name, password, the administrator role, mute switched off, then Add.
  const std::string name = "Mod" + app::randomHexId().substr(0, 8);
  bool editorRan = false;
  w->editorShown = [&](vcl::Form& editor) {
    editorRan = true;
    editor.findEdit("txtName")->setText(app::utf8ToUtf16(name));
    editor.findEdit("txtPass")->setText(u"mod-pass");
    vcl::ListView* roles = editor.findListView("lstTPE");
    ASSERT_TRUE(roles);
    int admin = -1;
    for (int i = 0; i < roles->count(); ++i)
      if (roles->subItemText(i, 0) == u"Administrator") admin = i;
    ASSERT_GE(admin, 0);
    roles->onItemSelected(roles, admin);
    EXPECT_EQ(editor.findEdit("txtTPE")->text(), u"Administrator");
    vcl::CheckBox* mute = editor.findCheckBox("CheckBox2");
    EXPECT_TRUE(mute->Enabled && mute->checked);
    mute->setChecked(false, true);
    EXPECT_FALSE(editor.findCheckBox("CheckBox15")->Enabled);  // not a letter of the role
    editor.findGlossyBtn("btnOK")->onClick(nullptr);
  };
  w->form().findByName("btnAdd")->onClick(nullptr);
  ASSERT_TRUE(editorRan);
  // The saved account reloads the list.
  ASSERT_TRUE(pumpFor(10000, [&] {
    for (const auto& a : w->controller().accounts())
      if (a.username == name) return true;
    return false;
  })) << (messages.empty() ? "" : app::utf16ToUtf8(messages.back()));
  pumpFor(100);
  int row = -1;
  vcl::ListView* members = w->form().findListView("lvMembers");
  for (int i = 0; i < members->count(); ++i)
    if (members->subItemText(i, 0) == app::utf8ToUtf16(name)) row = i;
  ASSERT_GE(row, 0);
  EXPECT_EQ(members->subItemText(row, 1), u"Administrator");

  // The second client: the new account logs in as an administrator without the mute right.
  devserver::Answer second = devserver::call("POST", app::kLoginPath,
                                             app::buildLoginBody("members-club", name, app::LoginMode::Registered, 1,
                                                                 app::randomHexId(), "club-pass", "mod-pass", "", {}));
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json.getString("role"), "admin");
  devserver::Answer snap =
      devserver::call("GET", app::manageSnapshotPath(second.json.getString("sessionId"), 1, 1, u""));
  const app::ManageCaps caps = app::parseManageCaps(snap.json.find("capabilities"));
  EXPECT_TRUE(caps.canKick);
  EXPECT_FALSE(caps.canMute);

  // A delete asks first and removes the login.
  members->selectItem(row);
  w->form().findByName("btnDelete")->onClick(nullptr);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find(app::utf8ToUtf16(name)), std::u16string::npos);
  ASSERT_TRUE(pumpFor(10000, [&] {
    for (const auto& a : w->controller().accounts())
      if (a.username == name) return false;
    return true;
  }));
  EXPECT_EQ(devserver::call("POST", app::kLoginPath,
                            app::buildLoginBody("members-club", name, app::LoginMode::Registered, 1, app::randomHexId(),
                                                "club-pass", "mod-pass", "", {}))
                .json.getBool("ok"),
            false);
  devserver::reset();
}

// The room's part: its management button opens the window over the room (one per room, gone with
// the room), and the own send restrictions show their countdown beside the glyphs.
TEST_F(ManageWindowTest, TheRoomsButtonOpensTheWindowAndTheMuteCountdownRuns) {
  if (devserver::port("HTTP") == 0) GTEST_SKIP() << "no stand-in server";
  net::setBaseUrl(devserver::httpBase());
  devserver::reset();
  app::settings.clientId = "0123456789abcdef0123456789abcdef";
  app::settings.apiBaseUrl = devserver::httpBase();
  static app::ManageRoomPart* part = nullptr;
  static bool registered = false;
  if (!registered) {
    registered = true;
    app::registerRoomFeature([](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> {
      auto p = std::make_unique<app::ManageRoomPart>(r);
      part = p.get();
      return p;
    });
  }
  app::Session session;
  bool done = false;
  net::postJson(app::kLoginPath,
                app::buildLoginBody("members-club", "rami", app::LoginMode::Registered, 1, app::settings.clientId,
                                    "club-pass", "rami-pass", "", {}),
                [&](const net::Reply& r) {
                  done = true;
                  ASSERT_TRUE(r.ok()) << r.body;
                  app::fillSessionFromReply(r.json, session);
                });
  ASSERT_TRUE(pumpFor(10000, [&] { return done; }));
  session.clientId = app::settings.clientId;
  int closed = 0;
  app::RoomWin* room = app::enterRoom(std::move(session), [&] { ++closed; });
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(pumpFor(10000, [&] { return room->model.haveSnapshot; }));
  ASSERT_TRUE(part);

  vcl::Ctl* button = room->form->findByName("btnSettings");
  ASSERT_TRUE(button && button->onClick);
  button->onClick(button);
  ASSERT_TRUE(pumpFor(10000, [&] { return app::findManageWindow(room->port()) != nullptr; }));
  app::ManageWindow* w = app::findManageWindow(room->port());
  EXPECT_TRUE(IsWindowVisible(w->form().hwnd));
  EXPECT_TRUE(w->controller().caps().canAccounts);
  // A second click shows the same window and reloads it.
  button->onClick(button);
  pumpFor(300);
  EXPECT_EQ(app::findManageWindow(room->port()), w);

  // A timed mute from the snapshot: the countdown of 90 s; an event without an end: forever.
  JsonValue muteUntil = parse(R"({"sendPublic":"2030-01-01T00:01:30Z"})");
  JsonValue serverTime = parse(R"("2030-01-01T00:00:00Z")");
  room->session.sendPublic = false;
  room->features.applySendRestrictions(muteUntil, &serverTime);
  EXPECT_EQ(room->muteKinds, 1);
  EXPECT_TRUE(room->muteTimed);
  room->updatePermissionGlyphs();
  room->onHousekeepingTick();
  ASSERT_TRUE(room->lblMuteTime);
  EXPECT_TRUE(room->lblMuteTime->Caption == u"01:30" || room->lblMuteTime->Caption == u"01:29")
      << app::utf16ToUtf8(room->lblMuteTime->Caption);
  room->features.onOwnMuteEvent(parse(R"({"kinds":"P"})"), true);
  EXPECT_EQ(room->muteKinds, 3);
  EXPECT_EQ(room->lblMuteTime->Caption, u"Forever");
  // An automatic unmute leaves it; a moderator's lifts it.
  room->features.onOwnMuteEvent(parse(R"({"auto":true})"), false);
  EXPECT_TRUE(part->restrictions().active);
  room->features.onOwnMuteEvent(parse(R"({})"), false);
  EXPECT_FALSE(part->restrictions().active);

  // Leaving the room releases its window.
  room->leave();
  ASSERT_TRUE(pumpFor(5000, [&] { return closed > 0; }));
  pumpFor(200);
  part = nullptr;
  devserver::reset();
}

}  // namespace
