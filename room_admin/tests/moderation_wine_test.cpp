// The room's moderation dialogs under Wine against the stand-in server: a master in the room
// window opens the ban, mute, warning and broadcast dialogs from the hooks the user menu calls,
// fills and sends them, and the stand-in's state and the target's own polls show the result; a
// refusal by the server is shown to the moderator. Pictures of the dialogs in both languages.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "login/login_protocol.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_admin/moderation_win32.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;
using vcltest::pumpFor;

// Walks the modal stack and keeps the last match, so if a dialog is open twice the later entry in
// the stack is returned. The result is null while no form with that resource name is up.
vcl::Form* topModal(const std::string& resource) {
  vcl::Form* found = nullptr;
  for (vcl::Form* f : vcl::modalStack())
    if (f->resourceName == resource) found = f;
  return found;
}

// Runs fn on the named modal form once it is up, from whatever message loop is running; after
// five seconds without it every modal form is ended, so a missing dialog fails instead of hanging.
void onModal(const std::string& resource, std::function<void(vcl::Form&)> fn, int tries = 100) {
  // The lambda copies the name, the callback and the count, because onModal returns long before
  // the timer fires. Each miss schedules a fresh call with one try less: 100 retries at 50 ms make
  // the five seconds.
  after(50, [=] {
    if (vcl::Form* f = topModal(resource)) return fn(*f);
    if (tries > 0) return onModal(resource, fn, tries - 1);
    ADD_FAILURE() << resource << " never opened";
    // Ending the open forms lets the call that opened them return, so the test goes on to report
    // its failures.
    for (vcl::Form* m : vcl::modalStack()) m->endModal(0);
  });
}

// Closes the next message box and keeps its text.
void captureAlert(std::u16string& out) {
  // The caller's string is written later, from the message loop, so it has to outlive the wait.
  // Tests treat a non-empty string as the sign that the box appeared.
  onModal("TFRMALERT", [&out](vcl::Form& f) {
    vcl::Edit* memo = f.findEdit("mmoMsg");
    // The placeholder keeps the string non-empty when the memo is missing, so the waiting test
    // fails on the text instead of running into its timeout.
    out = memo ? memo->text() : u"<no text>";
    f.endModal(1);
  });
}

// Calls the control's handler directly, without a mouse message, so neither Enabled nor Visible is
// consulted here. A failed ASSERT leaves just this helper; the calling lambda carries on.
void click(vcl::Form& f, const char* name) {
  vcl::Ctl* c = f.findByName(name);
  ASSERT_TRUE(c && c->onClick) << name;
  c->onClick(c);
}

void snapshot(vcl::Form& f, const std::string& name) {
  // The name is appended to the directory as it is, with no separator added in between.
  f.snapshot(app::fromWide(vcltest::artifactDir()) + app::utf8ToUtf16(name));
}

// A user of the room without the client under test: logs in and polls the stand-in directly.
struct RawClient {
  // The cursor marks how far this user has read the event stream. It is empty until the first
  // answer that carries one.
  std::string id, cursor, clientId;

  static RawClient login(const std::string& name) {
    RawClient c;
    // The device id is derived from the name, so two clients with different names count as
    // different devices, and a test can predict the id that a ban stores.
    c.clientId = "client-" + name;
    devserver::Answer a = devserver::call(
        "POST", app::kLoginPath,
        app::buildLoginBody("members-club", name, app::LoginMode::Guest, 2, c.clientId, "", "", "", {}));
    // EXPECT is used because this function returns a value, which the ASSERT macros do not allow.
    // After a refused login the client is still returned, and the failure is already recorded.
    EXPECT_TRUE(a.json.getBool("ok")) << a.body;
    c.id = a.json.getString("sessionId");
    // The first poll fetches a cursor, so that later polls ask for what came after the login.
    c.poll();
    return c;
  }
  // Each poll moves the cursor on, so an event is handed out once. waitMs=0 asks for an immediate
  // answer, which suits a test that pumps the message loop on the same thread.
  devserver::Answer poll() {
    std::string path = "/api/v1/room/state?sessionId=" + id + "&waitMs=0";
    if (!cursor.empty()) path += "&after=" + cursor;
    devserver::Answer a = devserver::call("GET", path);
    // An answer without a cursor, as a refusal may be, leaves the old position in place.
    if (a.json.find("cursor")) cursor = a.json.getString("cursor");
    return a;
  }
  // The next events of a type.
  std::vector<JsonValue> events(const std::string& type) {
    // Makes a single poll and does not wait. Events of other types in the same answer are dropped
    // although the cursor has passed them, so calling this and ignoring the result also clears the
    // backlog.
    std::vector<JsonValue> out;
    devserver::Answer a = poll();
    if (const JsonValue* list = a.json.find("events"))
      for (const JsonValue& e : list->items())
        if (e.getString("type") == type) out.push_back(e);
    return out;
  }
  // Leaves out the cursor, so it asks for the full state and does not disturb the position that
  // poll() keeps.
  JsonValue snapshot() const { return devserver::call("GET", "/api/v1/room/state?sessionId=" + id).json; }
};

// The body of the last logged request to a path.
JsonValue lastBody(const std::string& path) {
  // The log stores each body as text, hence the second parse. With no request logged, the default
  // JsonValue comes back and the comparisons on its members fail in the test.
  JsonValue log = devserver::requestsFor(path);
  JsonValue body;
  if (!log.items().empty()) app::parseJson(log.items().back().getString("body"), body);
  return body;
}

// Each test gets a fresh room with "rami" logged in as a registered user, plus a count of how
// often the room reported that it closed. Targets join separately through RawClient, so what they
// receive is checked without the window under test.
struct ModerationTest : ::testing::Test {
  app::RoomWin* room = nullptr;
  int closed = 0;

  static void SetUpTestSuite() {
    room_test::startTestProgram();
    // The suite set-up can run more than once in one process, for instance with --gtest_repeat.
    // The static flag keeps the feature from being registered twice.
    static bool registered = false;
    if (!registered)
      app::registerRoomFeature([](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> {
        return std::make_unique<app::RoomModeration>(r);
      });
    registered = true;
    room_test::resetTestSettings();
  }

  void SetUp() override {
    // A skip here bypasses the test body, but GoogleTest still runs TearDown, which therefore has
    // to cope with a null room.
    if (devserver::port("HTTP") == 0) GTEST_SKIP() << "no stand-in server";
    app::uiLanguage = 0;
    devserver::reset();
    // The callback captures this fixture, so the room must have closed before the fixture is
    // destroyed; TearDown waits for that.
    room = app::enterRoom(room_test::loginThroughClient("members-club", "rami", u"Members Club",
                                                        app::LoginMode::Registered, "club-pass", "rami-pass"),
                          [this] { ++closed; });
    ASSERT_NE(room, nullptr);
    // The tests look users up in room->model, so none of them starts before the first snapshot has
    // arrived.
    ASSERT_TRUE(pumpFor(10000, [&] { return room->model.haveSnapshot; }));
  }

  void TearDown() override {
    // A room that has already closed itself must not be asked to leave again, and after a skip or
    // a failed entry there is no room at all.
    if (room && closed == 0) room->leave();
    pumpFor(3000, [&] { return closed > 0; });
    room = nullptr;
    // Repeated here because a failed ASSERT can end a test before it restores the language itself.
    app::uiLanguage = 0;
    // Bans stay in the stand-in's database; drop them for the next test.
    devserver::call("POST", "/__control/login", R"({"reset":true})");
    pumpFor(50);
  }

  // The room's copy of a user once its list shows them.
  app::RoomUser userInRoom(const std::string& id) {
    // Joins reach the window through its own polling, so the wait is needed even though the login
    // has already succeeded. The user is returned by value, since later updates can change the
    // model's list while a dialog is in use. On a timeout the test gets an empty user and a
    // recorded failure.
    EXPECT_TRUE(pumpFor(8000, [&] { return room->model.findUser(id) != nullptr; })) << id;
    const app::RoomUser* u = room->model.findUser(id);
    return u ? *u : app::RoomUser{};
  }
};

TEST_F(ModerationTest, BanByAddressForeverEndsTheTargetAndKeepsItOutUntilUnbanned) {
  RawClient target = RawClient::login("ban-target");
  const app::RoomUser user = userInRoom(target.id);
  // Starts as true so that the check below fails if the dialog callback never runs.
  bool serverBanShown = true;
  // The callback is queued before the dialog is opened, because openBanDialog returns after the
  // dialog has closed. That is also why the locals captured by reference can be read straight
  // after the call.
  onModal("TFRMBANUSER", [&](vcl::Form& f) {
    vcl::CheckBox* server = f.findCheckBox("chkSvrBan");
    serverBanShown = server && server->Visible;  // a master has no server ban
    EXPECT_EQ(f.findLabel("lblUN")->Caption, u"ban-target");
    click(f, "Label4");  // "IP Address"
    // Item 7 travels as commandOptionId 8: the option id is the item index plus one. The other
    // tests agree, with the untouched list giving 1 and item 1 giving 2.
    f.findAs<vcl::Combo>("cmbTime")->setItemIndex(7);
    snapshot(f, "moderation_ban_en.png");
    click(f, "btnBan");
  });
  EXPECT_TRUE(room->features.openBanDialog(user));
  EXPECT_FALSE(serverBanShown);
  // The user disappearing from the moderator's list is the sign that the ban has been carried out;
  // the request log and the target are read after that.
  ASSERT_TRUE(pumpFor(5000, [&] { return room->model.findUser(target.id) == nullptr; }));

  const JsonValue body = lastBody("/api/v1/room/user/action");
  EXPECT_EQ(body.getString("commandPrefix"), "BANID");
  EXPECT_EQ(body.getInt("commandOptionId"), 8);
  EXPECT_EQ(body.getString("banKind"), "ip");
  EXPECT_EQ(body.getString("userId"), target.id);
  // A banned session is answered with 401 and an "ended" object that names the action and the
  // moderator.
  devserver::Answer ended = target.poll();
  EXPECT_EQ(ended.status, 401);
  ASSERT_TRUE(ended.json.find("ended"));
  EXPECT_EQ(ended.json.find("ended")->getString("action"), "ban");
  EXPECT_EQ(ended.json.find("ended")->getString("by"), "rami");

  // The address is in the ban list and refuses a new login from another device; unbanned, it
  // comes back.
  const std::string snapPath = "/api/v1/room/manage?sessionId=" + room->session.sessionId;
  // The manage calls carry the moderator's private token in a header in addition to the session
  // id.
  const std::string withToken = devserver::privateTokenHeader(room->session.privateMediaAuthToken);
  const JsonValue snap = devserver::call("GET", snapPath, "", withToken).json;
  const JsonValue* ips = snap.find("bannedIps");
  // Exactly one address is expected, which holds because TearDown clears the bans that earlier
  // tests left in the database.
  ASSERT_TRUE(ips && ips->items().size() == 1) << devserver::call("GET", snapPath, "", withToken).body;
  const std::string address = ips->items()[0].text();
  const std::string again =
      app::buildLoginBody("members-club", "ban-target-2", app::LoginMode::Guest, 2, "client-other", "", "", "", {});
  // This login uses a new name and a new device id, so the address is the one thing it shares with
  // the banned user. The same body is sent again after the unban to show that nothing else was
  // blocking it.
  EXPECT_EQ(devserver::call("POST", app::kLoginPath, again).json.getString("error"), "ip-banned-from-room");
  devserver::Answer unban = devserver::call(
      "POST", "/api/v1/room/manage/ban",
      app::jsonObject(
          {{"sessionId", room->session.sessionId}, {"action", "unban"}, {"kind", "ip"}, {"value", address}}),
      withToken);
  EXPECT_TRUE(unban.json.getBool("ok")) << unban.body;
  EXPECT_TRUE(devserver::call("POST", app::kLoginPath, again).json.getBool("ok"));
}

TEST_F(ModerationTest, BanByDeviceForFifteenMinutesRefusesThatDevice) {
  RawClient target = RawClient::login("device-target");
  const app::RoomUser user = userInRoom(target.id);
  onModal("TFRMBANUSER", [&](vcl::Form& f) {
    // Both choices are clicked in turn to show that the last one wins: the body must say "pc"
    // although "ip" was picked first. The time list is left alone, so its initial entry is sent as
    // option 1.
    click(f, "Label4");
    click(f, "chkGuest");  // back to "Machine ID"
    click(f, "btnBan");
  });
  room->features.openBanDialog(user);
  // Polls the target itself until its session is refused, which proves the ban from the target's
  // side.
  ASSERT_TRUE(pumpFor(5000, [&] { return target.poll().status == 401; }));
  const JsonValue body = lastBody("/api/v1/room/user/action");
  EXPECT_EQ(body.getInt("commandOptionId"), 1);
  EXPECT_EQ(body.getString("banKind"), "pc");
  const JsonValue snap = devserver::call("GET", "/api/v1/room/manage?sessionId=" + room->session.sessionId, "",
                                         devserver::privateTokenHeader(room->session.privateMediaAuthToken))
                             .json;
  ASSERT_TRUE(snap.find("bannedClients"));
  ASSERT_EQ(snap.find("bannedClients")->items().size(), 1u);
  // The ban list holds the device id given at login, here "client-device-target", and not the
  // user's name.
  EXPECT_EQ(snap.find("bannedClients")->items()[0].text(), target.clientId);
  // The same device under another name is refused; another device from the same address is not.
  EXPECT_EQ(devserver::call("POST", app::kLoginPath,
                            app::buildLoginBody("members-club", "renamed", app::LoginMode::Guest, 2, target.clientId,
                                                "", "", "", {}))
                .json.getString("error"),
            "client-banned-from-room");
  EXPECT_TRUE(devserver::call("POST", app::kLoginPath,
                              app::buildLoginBody("members-club", "neighbour", app::LoginMode::Guest, 2,
                                                  "client-neighbour", "", "", "", {}))
                  .json.getBool("ok"));
}

TEST_F(ModerationTest, CancelledDialogsSendNothing) {
  RawClient target = RawClient::login("spared");
  const app::RoomUser user = userInRoom(target.id);
  // The count is taken before the dialogs open and compared afterwards, so the test does not
  // depend on an empty log.
  const size_t before = devserver::requestsFor("/api/v1/room/user/action").items().size();
  onModal("TFRMBANUSER", [](vcl::Form& f) { click(f, "btnCancel"); });
  room->features.openBanDialog(user);
  onModal("TFRMMUTEUSER", [](vcl::Form& f) { click(f, "btnCancel"); });
  room->features.openMuteDialog(user);
  // Gives a request that was wrongly queued time to go out before the count is compared.
  pumpFor(300);
  EXPECT_EQ(devserver::requestsFor("/api/v1/room/user/action").items().size(), before);
  EXPECT_EQ(target.poll().status, 200);
}

TEST_F(ModerationTest, MuteTakesTheCheckedRightsForTheChosenTime) {
  RawClient target = RawClient::login("mute-target");
  const app::RoomUser user = userInRoom(target.id);
  bool enabledAtOpen = false, disabledWithNone = false, enabledWithTwo = false;
  // The mute dialog's confirming button is also called "btnBan". The states are stored in flags
  // and checked once the dialog has closed.
  onModal("TFRMMUTEUSER", [&](vcl::Form& f) {
    vcl::GlossyBtn* mute = f.findGlossyBtn("btnBan");
    enabledAtOpen = mute->Enabled;
    for (const char* box : {"chkText", "chkPrivate", "chkVoice", "chkWebcam"})
      f.findCheckBox(box)->setChecked(false, true);
    // The button is read directly after the boxes change, and the test calls no handler itself, so
    // setChecked has to trigger the update.
    disabledWithNone = !mute->Enabled;
    f.findCheckBox("chkText")->setChecked(true, true);
    f.findCheckBox("chkPrivate")->setChecked(true, true);
    enabledWithTwo = mute->Enabled;
    f.findAs<vcl::Combo>("cmbTime")->setItemIndex(1);  // one hour
    snapshot(f, "moderation_mute_en.png");
    click(f, "btnBan");
  });
  room->features.openMuteDialog(user);
  EXPECT_TRUE(enabledAtOpen);
  EXPECT_TRUE(disabledWithNone);
  EXPECT_TRUE(enabledWithTwo);
  // Expects exactly one action request, so the log must hold none when the test starts.
  ASSERT_TRUE(pumpFor(5000, [&] { return devserver::requestsFor("/api/v1/room/user/action").items().size() == 1; }));
  const JsonValue body = lastBody("/api/v1/room/user/action");
  // The prefix carries one character for each right. Text and private are checked and appear as T
  // and P; voice and webcam are unchecked and appear as dashes.
  EXPECT_EQ(body.getString("commandPrefix"), "SILENTTP--");
  EXPECT_EQ(body.getInt("commandOptionId"), 2);

  // The target lost public text and private messages for about an hour, and nothing else.
  const JsonValue full = target.snapshot();
  const JsonValue* session = full.find("session");
  ASSERT_TRUE(session);
  const JsonValue& snap = *session;
  // muteUntil holds an end time for each muted right. A right that was not taken has no entry at
  // all, which is why sendVoice is looked up with find and expected to be null.
  const JsonValue* until = snap.find("muteUntil");
  ASSERT_TRUE(until && until->isObject()) << devserver::call("GET", "/api/v1/room/state?sessionId=" + target.id).body;
  EXPECT_FALSE(until->getString("sendPublic").empty());
  EXPECT_FALSE(until->getString("sendPrivate").empty());
  EXPECT_EQ(until->find("sendVoice"), nullptr);
  const JsonValue* permissions = snap.find("permissions");
  ASSERT_TRUE(permissions);
  EXPECT_FALSE(permissions->getBool("sendPublic"));
  EXPECT_TRUE(permissions->getBool("sendVoice"));
  const std::string sent = until->getString("sendPublic");
  const std::string server = full.getString("serverTime");
  // The hour is read from positions 11 and 12 and the minute from 14 and 15, so a text shorter
  // than 16 characters has to stop the test before substr and stoi run.
  ASSERT_GE(sent.size(), 16u);
  ASSERT_GE(server.size(), 16u);
  // 60 minutes ahead of the server's clock (same day, or the hour wrapped past midnight).
  const int minutes = (std::stoi(sent.substr(11, 2)) * 60 + std::stoi(sent.substr(14, 2))) -
                      (std::stoi(server.substr(11, 2)) * 60 + std::stoi(server.substr(14, 2)));
  // A mute set at 10:05 ends at 11:05; if the state is read at 10:06 the difference is 665 - 606 =
  // 59. Past midnight, a clock of 23:30 and an end of 00:30 give 30 - 1410 = -1380, which is 60 -
  // 1440.
  EXPECT_TRUE(minutes == 60 || minutes == 59 || minutes == 60 - 1440) << sent << " " << server;
  // The moderator's list shows the user's lost rights in its flags.
  EXPECT_TRUE(pumpFor(5000, [&] {
    // The user is looked up afresh on every pass, because the list may be updated while the loop
    // pumps.
    const app::RoomUser* u = room->model.findUser(target.id);
    return u && !u->sendText;
  }));
}

TEST_F(ModerationTest, RefusalsAreShownToTheModerator) {
  // A target who leaves while the dialog is open: the stand-in refuses, and the moderator reads why.
  RawClient target = RawClient::login("leaver");
  const app::RoomUser user = userInRoom(target.id);
  std::u16string shown;
  // The target leaves from inside the callback, after the dialog has taken its user, so the
  // command goes out for someone no longer in the room. The alert is awaited before the click,
  // since the box may open while the click handler is still running.
  onModal("TFRMMUTEUSER", [&](vcl::Form& f) {
    devserver::call("POST", "/api/v1/room/leave", app::jsonObject({{"sessionId", target.id}}));
    captureAlert(shown);
    click(f, "btnBan");
  });
  room->features.openMuteDialog(user);
  ASSERT_TRUE(pumpFor(5000, [&] { return !shown.empty(); }));
  // Compared through errorText, so the test depends on the error code and not on a fixed wording.
  EXPECT_EQ(shown, app::errorText("user-not-in-room"));
  // A logged command shows that the request went out and the refusal came from the server, not
  // from a check in the dialog.
  EXPECT_FALSE(lastBody("/api/v1/room/user/action").getString("commandPrefix").empty());
  EXPECT_FALSE(room->loop.ended);

  // A moderator acting on the room's master is refused by the stand-in as well.
  app::RoomUser master = user;
  // The copied user gets the moderator's own session id, so the command is aimed at the master who
  // sends it. KICK goes straight through sendUserCommand with no dialog in between.
  master.id = room->session.sessionId;
  std::u16string refused;
  captureAlert(refused);
  room->features.sendUserCommand("KICK", master);
  ASSERT_TRUE(pumpFor(5000, [&] { return !refused.empty(); }));
  EXPECT_EQ(refused, app::errorText("permission-denied"));
  EXPECT_FALSE(room->loop.ended);
}

TEST_F(ModerationTest, WarningReachesItsTargetOnlyAndIsConfirmed) {
  RawClient target = RawClient::login("warned");
  RawClient other = RawClient::login("bystander");
  const app::RoomUser user = userInRoom(target.id);
  userInRoom(other.id);
  // Both backlogs are emptied first, so that the reads at the end contain just what the warning
  // caused.
  target.events("moderation");
  other.events("moderation");
  bool sendDisabledBlank = false;
  std::u16string title, confirmation;
  onModal("TFRMBROADCAST", [&](vcl::Form& f) {
    // Warnings and broadcasts share one form; for a warning the first check box is hidden, while
    // the broadcast test expects it to be visible.
    EXPECT_FALSE(f.findByName("CheckBox1")->Visible);
    title = f.findLabel("lblTitle")->Caption;
    vcl::Edit* text = f.findEdit("txtMessage");
    text->setText(u"  \r\n ");
    // The handler is called by hand after setText so that the button state is brought up to date.
    // Spaces and a line break alone must leave the button disabled.
    text->onChange(text);
    sendDisabledBlank = !f.findGlossyBtn("btnOK")->Enabled;
    text->setText(u"  Keep it civil\r\nplease  ");
    text->onChange(text);
    snapshot(f, "moderation_warning_en.png");
    captureAlert(confirmation);
    click(f, "btnOK");
  });
  room->features.openWarningDialog(user);
  EXPECT_TRUE(sendDisabledBlank);
  EXPECT_EQ(title, u"Send Warning - warned");
  ASSERT_TRUE(pumpFor(5000, [&] { return !confirmation.empty(); }));
  EXPECT_EQ(confirmation, u"Warning sent to warned");
  // The target is polled once, without a wait: by the time the confirmation is shown, the event
  // must already be there. The text arrives trimmed at both ends, with its inner CRLF kept.
  const std::vector<JsonValue> seen = target.events("moderation");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].getString("action"), "warn");
  EXPECT_EQ(seen[0].getString("text"), "Keep it civil\r\nplease");
  // The bystander may receive other moderation events; just the "warn" action is ruled out.
  for (const JsonValue& e : other.events("moderation")) EXPECT_NE(e.getString("action"), "warn");
}

TEST_F(ModerationTest, BroadcastReachesEveryoneOrTheStaffOnly) {
  RawClient guest = RawClient::login("listener");
  userInRoom(guest.id);
  guest.events("message");
  // Each case sets the two check boxes and says whether an ordinary guest should receive the
  // message.
  struct Case {
    bool popup, admins;
    bool guestSees;
  } cases[] = {{true, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    // The log keeps growing over both passes, so each pass waits for the count to rise above its
    // own starting point.
    const size_t before = devserver::requestsFor("/api/v1/room/broadcast").items().size();
    std::u16string popupShown;
    onModal("TFRMBROADCAST", [&](vcl::Form& f) {
      EXPECT_TRUE(f.findByName("CheckBox1")->Visible);
      // With no text entered yet, sending must be disabled from the moment the dialog opens.
      EXPECT_FALSE(f.findGlossyBtn("btnOK")->Enabled);
      vcl::Edit* text = f.findEdit("txtMessage");
      text->setText(u"  hello\r\nworld  ");
      text->onChange(text);
      f.findCheckBox("CheckBox1")->setChecked(c.popup, true);
      f.findCheckBox("CheckBox2")->setChecked(c.admins, true);
      if (c.popup) {
        snapshot(f, "moderation_broadcast_en.png");
        captureAlert(popupShown);  // the sender's own room pops it up too
      }
      click(f, "btnOK");
    });
    room->features.openBroadcastDialog();
    ASSERT_TRUE(pumpFor(5000, [&] { return devserver::requestsFor("/api/v1/room/broadcast").items().size() > before; }));
    if (c.popup) {
      ASSERT_TRUE(pumpFor(5000, [&] { return !popupShown.empty(); }));
      EXPECT_NE(popupShown.find(u"hello"), std::u16string::npos) << app::utf16ToUtf8(popupShown);
    }
    pumpFor(200);
    const JsonValue body = lastBody("/api/v1/room/broadcast");
    // A broadcast is trimmed like a warning, but its CRLF is turned into a plain LF before
    // sending.
    EXPECT_EQ(body.getString("text"), "hello\nworld");
    // An unchecked option is left out of the body instead of being sent as false, so its mere
    // presence is compared.
    EXPECT_EQ(body.find("popup") != nullptr, c.popup);
    EXPECT_EQ(body.find("onlyAdmins") != nullptr, c.admins);
    bool seen = false;
    // The cursor has moved past the first broadcast by the second pass, so a message found here
    // belongs to the current case.
    for (const JsonValue& e : guest.events("message"))
      if (e.getBool("serverBroadcast")) {
        seen = true;
        EXPECT_EQ(e.getString("text"), "hello\nworld");
        EXPECT_EQ(e.getBool("popup"), c.popup);
      }
    EXPECT_EQ(seen, c.guestSees) << c.admins;
  }
}

TEST_F(ModerationTest, DialogsPicturedInArabic) {
  RawClient target = RawClient::login("arabic-target");
  const app::RoomUser user = userInRoom(target.id);
  // Switched after the user has arrived and before a dialog is built, so each form is created with
  // the Arabic language setting.
  app::uiLanguage = 1;
  const struct {
    const char* form;
    const char* picture;
    std::function<void()> open;
  } dialogs[] = {
      {"TFRMBANUSER", "moderation_ban_ar.png", [&] { room->features.openBanDialog(user); }},
      {"TFRMMUTEUSER", "moderation_mute_ar.png", [&] { room->features.openMuteDialog(user); }},
      {"TFRMBROADCAST", "moderation_broadcast_ar.png", [&] { room->features.openBroadcastDialog(); }},
  };
  for (const auto& d : dialogs) {
    // Tells a dialog that was really pictured from one that was ended by the timeout in onModal.
    // It can be checked straight after open(), which returns once the dialog has been cancelled.
    bool pictured = false;
    onModal(d.form, [&](vcl::Form& f) {
      snapshot(f, d.picture);
      pictured = true;
      click(f, "btnCancel");
    });
    d.open();
    EXPECT_TRUE(pictured) << d.form;
  }
  app::uiLanguage = 0;
}

}  // namespace
