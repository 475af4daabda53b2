// The management controller and the account editor's body against the stand-in server: a master
// adds a moderator account, which then logs in with its rights; a delete and an expired session.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "core/tests/devserver_client.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_admin/account_editor.h"
#include "room_admin/manage_controller.h"
#include "room_state/tests/fake_room_port.h"

namespace {

// Maps a devserver answer to the form the controller gets from the real client: status 0 stands
// for a transport failure, and an empty body counts as no JSON. After a failed parse json is set
// back to an empty value, so nothing half read is left in it.
net::Reply toReply(const devserver::Answer& a) {
  net::Reply r;
  r.transportOk = a.status != 0;
  r.status = a.status;
  r.body = a.body;
  r.jsonOk = !a.body.empty() && app::parseJson(a.body, r.json);
  if (!r.jsonOk) r.json = JsonValue();
  return r;
}

// Blocking requests, each reply delivered at once (and never once the flag has expired).
struct BlockingHttp : app::ManageHttp {
  // Runs done before returning, so the effects of reload() or postManage() can be checked on the
  // next line without waiting. The flag is tested after the request, and a null flag also drops
  // the reply.
  void get(std::string path, net::AliveFlag alive, net::ReplyCallback done) override {
    net::Reply r = toReply(devserver::call("GET", path));
    if (alive && *alive) done(r);
  }
  void post(std::string path, std::string body, net::AliveFlag alive, net::ReplyCallback done) override {
    net::Reply r = toReply(devserver::call("POST", path, body));
    if (alive && *alive) done(r);
  }
};

// Discards the callback, so a delayed search would never run; this test does no searching.
struct NoTimer : app::ManageTimer {
  void start(int, std::function<void()>) override {}
  void stop() override {}
};

// Agrees to each question, so deleteAccount goes straight on to its request. Messages are kept to
// explain a failed assertion.
struct View : app::ManageView {
  int applied = 0, hidden = 0;
  std::vector<std::u16string> messages;
  void snapshotApplied() override { ++applied; }
  void showMessage(std::u16string t) override { messages.push_back(std::move(t)); }
  bool confirm(std::u16string) override { return true; }
  void showToast(std::u16string) override {}
  void hideForExpiredSession() override { ++hidden; }
};

// Varies only the account name and password. It returns the raw answer without checking it,
// because the last login in the test is meant to fail.
devserver::Answer registeredLogin(const std::string& name, const std::string& password) {
  return devserver::call("POST", app::kLoginPath,
                         app::buildLoginBody("members-club", name, app::LoginMode::Registered, 1, app::randomHexId(),
                                             "club-pass", password, "", {}));
}

// Follows one account through its life, with each step using the result of the one before. ASSERT
// guards the steps without which the rest has no meaning, such as the login, the save and the
// index of the new account.
TEST(ManageAgainstServer, MasterAddsAModeratorWhoLogsInWithItsRights) {
  app::uiLanguage = 0;
  devserver::reset();
  devserver::Answer login = registeredLogin("rami", "rami-pass");
  ASSERT_EQ(login.status, 200) << login.body;
  app::Session session;
  app::fillSessionFromReply(login.json, session);
  session.username = "rami";
  room_test::FakeRoomPort room(session);
  BlockingHttp http;
  NoTimer timer;
  View view;
  app::ManageController c(room, http, timer, view);
  c.reload();
  // Prints the first message only if there is one; indexing an empty vector would be undefined.
  ASSERT_EQ(view.applied, 1) << (view.messages.empty() ? "" : app::utf16ToUtf8(view.messages[0]));
  EXPECT_TRUE(c.caps().canAccounts);
  EXPECT_TRUE(c.caps().manageAdmin);

  // Random digits make a clash with an existing account unlikely.
  const std::string name = "Mod" + app::randomHexId().substr(0, 8);
  app::AccountEditorModel editor(c.caps(), std::nullopt);
  editor.chooseRole(1);  // admin
  ASSERT_EQ(editor.role(), 2);
  std::array<bool, 15> checked{};
  for (size_t j = 0; j < 15; ++j) checked[j] = editor.box(app::kPermissionLetters[j]).checked;
  // Clears "b", the only change to the boxes offered, so the server should store exactly "b" as
  // denied.
  checked[1] = false;  // no muting
  app::AccountSubmit submit;
  submit.sessionId = session.sessionId;
  submit.name = app::utf8ToUtf16(name);
  submit.password = ivra::SecretString(std::string_view("mod-pass"));
  submit.roleCode = editor.role();
  submit.denied = editor.deniedToSend(checked);
  bool saved = false;
  // The true result says only that the request was sent; saved shows that the server accepted it.
  // BlockingHttp has already run the callback by then.
  ASSERT_TRUE(c.postManage(app::kManageAccountsPath, app::accountSaveBody(submit), [&] { saved = true; }));
  ASSERT_TRUE(saved) << (view.messages.empty() ? "" : app::utf16ToUtf8(view.messages.back()));
  // Saving does not refresh the list, so the new account appears only after this reload.
  c.reload();
  int index = -1;
  for (size_t i = 0; i < c.accounts().size(); ++i)
    if (c.accounts()[i].username == name) index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  EXPECT_EQ(c.accounts()[index].roleCode, 2);
  EXPECT_EQ(c.accounts()[index].flags, "b");
  EXPECT_TRUE(c.canEdit(index));

  // The second client: the new account logs in as an administrator without the mute right.
  devserver::Answer second = registeredLogin(name, "mod-pass");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json.getString("role"), "admin");
  devserver::Answer snap =
      devserver::call("GET", app::manageSnapshotPath(second.json.getString("sessionId"), 1, 1, u""));
  // Reads the rights from the new account's own snapshot, to see the denied letter take effect as
  // a missing canMute while canKick stays.
  app::ManageCaps modCaps = app::parseManageCaps(snap.json.find("capabilities"));
  EXPECT_TRUE(modCaps.canKick);
  EXPECT_FALSE(modCaps.canMute);
  EXPECT_FALSE(modCaps.canAccounts);

  // A delete asks first and removes the login.
  EXPECT_TRUE(c.deleteAccount(index));
  EXPECT_EQ(registeredLogin(name, "mod-pass").json.getBool("ok"), false);

  // An expired session hides the window.
  devserver::fault(
      R"({"path":"/api/v1/room/manage","status":401,"body":{"ok":false,"error":"room-session-expired"},"times":1})");
  // The fault is set for one request, and this reload uses it up.
  c.reload();
  EXPECT_TRUE(c.sessionExpired());
  EXPECT_EQ(view.hidden, 1);
  devserver::reset();
}

}  // namespace
