// The room model and its session loop against the stand-in server: what the server sends is what
// the model reads. A small blocking client sends what the loop asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "core/tests/devserver_client.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_state/room_session_loop.h"

namespace {

// Drives the session loop and the model with real answers from a development server. The fixture
// logs in as a guest, then each test changes the room through the server's control paths and calls
// step(), which carries requests and replies between loop and server until the loop wants nothing
// more. What the model and the returned changes then hold is compared with what was done on the
// server. This function turns the test client's answer into the reply type the loop expects, with
// status 0 standing for a failed transport.
net::Reply toReply(const devserver::Answer& a) {
  net::Reply r;
  r.transportOk = a.status != 0;
  r.status = a.status;
  r.body = a.body;
  r.jsonOk = !a.body.empty() && app::parseJson(a.body, r.json);
  // Whatever a failed parse left in the value is thrown away.
  if (!r.jsonOk) r.json = JsonValue();
  return r;
}

// The loop keeps working on the model it is given, so the model is declared first. Time is a plain
// counter that step() moves on.
struct RoomAgainstServer : ::testing::Test {
  app::RoomModel model;
  app::RoomSessionLoop loop{model};
  uint64_t now = 10000;

  // The login has to fill the session before setEntered(), since the loop polls with that session.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    app::uiLanguage = 0;
    devserver::reset();
    devserver::call("POST", "/__control/room/reset", R"({"roomKey":"lobby-cafe"})");
    devserver::call("POST", "/__control/room/config", R"({"pollWaitMs":200})");
    model.session.clientId = app::randomHexId();
    std::string body =
        app::buildLoginBody("lobby-cafe", "Tester", app::LoginMode::Guest, 3, model.session.clientId, "", "", "", {});
    devserver::Answer login = devserver::call("POST", app::kLoginPath, body);
    ASSERT_EQ(login.status, 200) << login.body;
    app::fillSessionFromReply(login.json, model.session);
    model.session.roomKey = "lobby-cafe";
    model.session.username = "Tester";
    model.session.roomName = u"Cafe";
    ASSERT_FALSE(model.session.sessionId.empty());
    loop.setEntered();
  }
  void TearDown() override { devserver::call("POST", "/__control/room/reset", R"({"roomKey":"lobby-cafe"})"); }

  // Sends what the loop asks for (a poll or a re-login) and hands the answer back.
  app::RoomChanges step() {
    now += 100;
    auto request = loop.pollState(now);
    // One step may take several round trips at the same time value: a poll answered with "expired"
    // yields a re-login, and an accepted re-login yields the first poll of the new session.
    while (request) {
      devserver::Answer a = devserver::call(request->method, request->path, request->body, request->extraHeaders);
      if (request->kind == app::RoomRequest::Kind::Relogin) {
        request = loop.onReloginReply(toReply(a), now) ? loop.pollState(now) : std::nullopt;
      } else {
        // The reply goes back with the session id its request was made for, as a re-login may
        // change the current one.
        request = std::move(loop.onPollReply(request->sessionId, toReply(a), now).request);
      }
    }
    return model.takeChanges();
  }
  // Polls until a public row with the text shows up (the server may need a poll or two).
  bool waitForRow(const std::u16string& text, app::RoomChanges* seen = nullptr) {
    // Gives up after 20 steps. Rows from earlier steps match too, while sounds are gathered from
    // the steps made here.
    for (int i = 0; i < 20; ++i) {
      app::RoomChanges ch = step();
      if (seen) seen->sounds.insert(seen->sounds.end(), ch.sounds.begin(), ch.sounds.end());
      for (const auto& row : model.publicRows) {
        if (row.body.find(text) != std::u16string::npos) return true;
      }
    }
    return false;
  }
};

TEST_F(RoomAgainstServer, JoinsTalkAndLeavesReachTheModel) {
  step();
  ASSERT_TRUE(model.haveSnapshot);
  ASSERT_NE(model.findUser(model.session.sessionId), nullptr);

  devserver::call("POST", "/__control/room/join", R"({"roomKey":"lobby-cafe","username":"Nour","avatar":7})");
  app::RoomChanges seen;
  ASSERT_TRUE(waitForRow(u"Nour has joined the room.", &seen));
  EXPECT_NE(std::find(seen.sounds.begin(), seen.sounds.end(), "ADD"), seen.sounds.end());

  devserver::call("POST", "/__control/room/say", R"({"roomKey":"lobby-cafe","from":"Nour","text":"hello Tester"})");
  // Emptied so that the sounds checked next belong to the message and not to the join.
  seen = {};
  ASSERT_TRUE(waitForRow(u"hello Tester", &seen));
  EXPECT_NE(std::find(seen.sounds.begin(), seen.sounds.end(), "MENTION"), seen.sounds.end());
  const app::ChatMsg& row = model.publicRows.back();
  EXPECT_EQ(row.senderName, u"Nour");
  EXPECT_EQ(row.avatar, 7);

  // A full state sooner or later lists the member too.
  for (int i = 0; i < 10 && !std::any_of(model.users.begin(), model.users.end(),
                                         [](const app::RoomUser& u) { return u.displayName == u"Nour"; });
       ++i) {
    devserver::call("POST", "/__control/room/member", R"({"roomKey":"lobby-cafe","user":"Nour","status":2})");
    step();
  }
  EXPECT_TRUE(std::any_of(model.users.begin(), model.users.end(),
                          [](const app::RoomUser& u) { return u.displayName == u"Nour"; }));

  devserver::call("POST", "/__control/room/leave", R"({"roomKey":"lobby-cafe","user":"Nour"})");
  ASSERT_TRUE(waitForRow(u"Nour has left the room."));
  EXPECT_FALSE(loop.reconnecting);
  EXPECT_EQ(loop.failureCount, 0);
}

TEST_F(RoomAgainstServer, ExpiredSessionLogsInAgainSilently) {
  step();
  const std::string first = model.session.sessionId;
  devserver::call("POST", "/__control/room/expire", "{\"sessionId\":" + app::jsonQuote(first) + "}");
  // A single step covers expiry, new login and first poll, so both flags arrive in one set of
  // changes.
  app::RoomChanges ch = step();
  EXPECT_TRUE(ch.sessionExpired);
  EXPECT_TRUE(ch.sessionReplaced) << std::string(ch.endText.begin(), ch.endText.end()).size()
                                  << app::utf16ToUtf8(ch.endText);
  EXPECT_NE(model.session.sessionId, first);
  EXPECT_FALSE(model.session.sessionId.empty());
  EXPECT_TRUE(model.haveSnapshot);  // the new session's first state arrived
  EXPECT_NE(model.findUser(model.session.sessionId), nullptr);
  EXPECT_FALSE(loop.ended);
  step();
  EXPECT_FALSE(loop.reconnecting);
}

TEST_F(RoomAgainstServer, KickedByAModeratorEndsWithItsText) {
  step();
  devserver::Answer kick = devserver::call(
      "POST", "/__control/room/kick",
      "{\"sessionId\":" + app::jsonQuote(model.session.sessionId) + R"(,"by":"Rami","origin":"server"})");
  ASSERT_EQ(kick.status, 200) << kick.body;
  app::RoomChanges ch;
  // Stops at the step that ended the loop, so ch still holds that step's changes and not those of
  // a later one.
  for (int i = 0; i < 5 && !loop.ended; ++i) ch = step();
  ASSERT_TRUE(loop.ended);
  EXPECT_TRUE(ch.sessionEnded);
  EXPECT_EQ(ch.endText, u"You were kicked from the room by Rami");
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Proceed);
  EXPECT_FALSE(loop.leaveRequest);  // an ended session sends no leave
}

}  // namespace
