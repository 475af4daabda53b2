// The room session's poll loop: requests, the transient-failure table, session end texts, the
// silent re-login with its spacing and retry clamp, replies of an old session, and leaving once.
#include "room_state/room_session_loop.h"
#include "room_state/room_texts.h"

#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "resources/language.h"
#include "resources/language_table.h"
#include "room_state/tests/room_test_support.h"

namespace {

using room_test::reply;

app::Session session() {
  app::Session s;
  s.sessionId = "sid 1";
  s.roomKey = "cafe";
  s.username = "sami";
  s.roomSecret = "room-pass";
  s.loginMode = app::LoginMode::Member;
  s.roomName = u"Cafe";
  return s;
}

struct LoopTest : ::testing::Test {
  app::RoomModel model{session()};
  app::RoomSessionLoop loop{model};
  uint64_t now = 100000;

  void SetUp() override {
    app::uiLanguage = 0;
    loop.setEntered();
  }
  // One poll and its reply; returns the outcome.
  app::RoomSessionLoop::PollOutcome poll(int status, const std::string& body) {
    auto request = loop.pollState(now);
    EXPECT_TRUE(request.has_value());
    if (!request) return {};
    return loop.onPollReply(request->sessionId, reply(status, body), now);
  }
};

TEST_F(LoopTest, APollWithoutAnAnswerWithinItsBoundIsATransientFailure) {
  const std::string snapshot = R"({"ok":true,"users":[],"cursor":3,"stateTag":"T","pollWaitMs":12000})";
  poll(200, snapshot);
  auto first = loop.pollState(now);  // the long poll that gets no answer
  ASSERT_TRUE(first);
  const uint64_t sent = now;
  struct Step {
    uint64_t after;  // ms since the poll went out
    bool reconnecting;
    int failures;
    bool newPoll;  // a poll is sent again
  } steps[] = {
      {15000, false, 0, false},                           // the timer while the server may still hold it
      {19999, false, 0, false}, {20000, true, 1, false},  // its bound: the strip, one failure, no second request yet
      {39000, true, 1, false},  {40000, true, 2, false},  // one failure for each further bound
      {60000, true, 3, true},                             // given up on: a new poll goes out
  };
  std::optional<app::RoomRequest> second;
  for (const Step& st : steps) {
    auto r = loop.pollState(sent + st.after);
    EXPECT_EQ(loop.reconnecting, st.reconnecting) << st.after;
    EXPECT_EQ(loop.failureCount, st.failures) << st.after;
    EXPECT_EQ(r.has_value(), st.newPoll) << st.after;
    if (r) second = std::move(r);
  }
  ASSERT_TRUE(second);
  EXPECT_NE(second->pollSerial, first->pollSerial);
  // The new poll hangs as well: nothing more is sent while the first may still answer.
  EXPECT_FALSE(loop.pollState(sent + 130000));
  EXPECT_EQ(loop.failureCount, 6);
  // The late answer of the poll given up on is dropped: the new poll asks for the same events.
  auto late = loop.onPollReply(first->sessionId, first->pollSerial,
                               reply(200, R"({"ok":true,"delta":true,"events":[{"type":"typing"}],"cursor":4})"),
                               sent + 131000);
  EXPECT_TRUE(late.dropped);
  EXPECT_TRUE(loop.pollInFlight);
  EXPECT_TRUE(loop.reconnecting);
  // The server answers the poll in flight: the strip goes.
  auto back = loop.onPollReply(second->sessionId, second->pollSerial,
                               reply(200, R"({"ok":true,"delta":true,"events":[],"cursor":4,"pollWaitMs":12000})"),
                               sent + 132000);
  EXPECT_FALSE(back.dropped);
  EXPECT_FALSE(loop.reconnecting);
  EXPECT_EQ(loop.failureCount, 0);
  // A poll that is answered within its bound shows nothing.
  auto third = loop.pollState(sent + 132001);
  ASSERT_TRUE(third);
  EXPECT_FALSE(loop.pollState(sent + 132001 + 19000));
  EXPECT_FALSE(loop.reconnecting);
}

TEST(RoomPoll, TransientFailureTable) {
  struct Case {
    int status;
    const char* body;
    bool transient;
  } cases[] = {
      {0, "", true},                  // transport failed
      {500, "{\"ok\":false}", true},  // server errors
      {503, "", true},
      {408, "{}", true},
      {425, "{}", true},
      {429, "{\"retryAfter\":5}", true},
      {200, "<html>", true},  // not JSON
      {200, "[1,2]", true},   // JSON but not an object
      {200, "", true},
      {200, "{\"ok\":true}", false},
      {401, "{\"error\":\"room-session-expired\"}", false},
      {403, "{\"error\":\"room-banned\"}", false},
      {404, "{}", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::isTransientFailure(reply(c.status, c.body)), c.transient) << c.status << c.body;
}

TEST(RoomPoll, ReloginRetryClamp) {
  struct Case {
    int status;
    const char* body;
    int seconds;
  } cases[] = {
      {429, "{\"retryAfter\":300}", 60},
      {429, "{\"retryAfter\":0.5}", 2},
      {429, "{\"retryAfter\":7.9}", 7},
      {429, "{}", 2},
      {429, "busy", 2},
      {503, "{\"retryAfter\":30}", 2},
      {429, "{\"retryAfter\":-5}", 2},
      {409, "{\"error\":\"username-already-in-room\"}", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(app::reloginRetrySeconds(reply(c.status, c.body)), c.seconds) << c.body;
}

TEST(RoomPoll, RoomPostOutcomes) {
  using O = app::RoomPostOutcome;
  struct Case {
    int status;
    const char* body;
    bool closing;
    O outcome;
  } cases[] = {
      {200, "{\"ok\":true}", false, O::Ok},
      {200, "{\"ok\":true}", true, O::Dropped},
      {200, "{\"ok\":false,\"error\":\"x\"}", false, O::ShowError},
      {401, "{\"error\":\"room-session-expired\"}", false, O::Reconnect},
      {401, "", true, O::Dropped},
      {403, "{}", false, O::ShowError},
      {0, "", false, O::ShowError},
      {500, "", false, O::ShowError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::roomPostOutcome(reply(c.status, c.body), c.closing), c.outcome) << c.status;
}

TEST(RoomPoll, PathCarriesCursorAndEncodedTagOnlyAfterASnapshot) {
  EXPECT_EQ(app::statePollPath("a b", false, 7, "t"), "/api/v1/room/state?sessionId=a%20b");
  EXPECT_EQ(app::statePollPath("s", true, 42, ""), "/api/v1/room/state?sessionId=s&after=42");
  // A tag from the server cannot add parameters of its own.
  EXPECT_EQ(app::statePollPath("s", true, 42, "x&sessionId=evil"),
            "/api/v1/room/state?sessionId=s&after=42&stateTag=x%26sessionId%3Devil&waitMs=15000");
  // The private token is left to the request layer, which adds it once.
  EXPECT_EQ(app::statePollHeaders().find("Private-Token"), std::string::npos);
}

TEST_F(LoopTest, FirstPollThenDeltasWithLongPoll) {
  auto first = loop.pollState(now);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->method, "GET");
  EXPECT_EQ(first->path, "/api/v1/room/state?sessionId=sid%201");
  EXPECT_EQ(first->extraHeaders, app::statePollHeaders());
  // A second poll while one runs only asks for a repeat.
  EXPECT_FALSE(loop.pollState(now));
  EXPECT_TRUE(loop.repollPending);

  auto out =
      loop.onPollReply(first->sessionId, reply(200, R"({"ok":true,"users":[{"id":"sid 1","username":"sami"}],"cursor":5,
                                            "stateTag":"T1","pollWaitMs":15000})"),
                       now);
  EXPECT_FALSE(out.dropped);
  EXPECT_EQ(out.rearmTimerMs, 15000);
  EXPECT_TRUE(out.pollAgain);
  EXPECT_TRUE(model.haveSnapshot);
  EXPECT_EQ(model.cursor, 5);
  EXPECT_TRUE(model.takeChanges().snapshotApplied);

  auto next = loop.pollState(now);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "/api/v1/room/state?sessionId=sid%201&after=5&stateTag=T1&waitMs=15000");
  out =
      loop.onPollReply(next->sessionId, reply(200, R"({"ok":true,"delta":true,"cursor":9,"stateTag":"T2","pollWaitMs":0,
                                       "events":[{"type":"settings","settings":{"desktopTextStyle":"classic"}}]})"),
                       now);
  // No long-poll: the timer asks again in 1500 ms, no poll at once.
  EXPECT_EQ(out.rearmTimerMs, 1500);
  EXPECT_FALSE(out.pollAgain);
  EXPECT_EQ(model.cursor, 9);
  EXPECT_EQ(loop.stateTag, "T2");
  auto changes = model.takeChanges();
  EXPECT_EQ(changes.classicStyle, std::optional<bool>(true));
  EXPECT_TRUE(changes.goodStateReply);
  EXPECT_FALSE(changes.snapshotApplied);
}

TEST_F(LoopTest, TransientFailuresShowTheStripUntilAGoodReply) {
  poll(503, "");
  poll(0, "");
  poll(200, "not json");
  EXPECT_EQ(loop.failureCount, 3);
  EXPECT_TRUE(loop.reconnecting);
  EXPECT_FALSE(loop.ended);
  EXPECT_EQ(app::attemptsText(loop.failureCount), u"3");
  poll(200, R"({"ok":true})");
  EXPECT_EQ(loop.failureCount, 0);
  EXPECT_FALSE(loop.reconnecting);
  auto changes = model.takeChanges();
  EXPECT_TRUE(changes.reconnectChanged);
  EXPECT_TRUE(changes.reportPlaybackMuted);  // the session came back
}

TEST_F(LoopTest, LongOutagesAndGatewayPagesNeverEndTheRoom) {
  poll(200, R"({"ok":true,"users":[]})");
  for (int i = 0; i < 305; ++i) loop.onStateReply(net::Reply(), now);
  for (int status : {408, 425, 429, 502}) loop.onStateReply(reply(status, R"({"ok":false,"error":"temporary"})"), now);
  loop.onStateReply(reply(403, "<html>temporary gateway page</html>"), now);
  EXPECT_FALSE(loop.ended);
  EXPECT_TRUE(loop.reconnecting);
  EXPECT_EQ(app::attemptsText(loop.failureCount), u"310");

  // The session is gone: a silent re-login, whose transient failures keep it pending.
  ASSERT_TRUE(loop.onStateReply(reply(401, R"({"ok":false,"error":"room-session-expired"})"), now));
  EXPECT_TRUE(loop.reloginPending);
  loop.onReloginReply(net::Reply(), now);
  loop.onReloginReply(reply(503, R"({"ok":false,"error":"unavailable"})"), now);
  for (int status : {408, 425, 429}) loop.onReloginReply(reply(status, R"({"ok":false,"error":"temporary"})"), now);
  loop.onReloginReply(reply(403, "<html>captive portal</html>"), now);
  EXPECT_TRUE(loop.reloginPending);
  EXPECT_FALSE(loop.ended);
  EXPECT_FALSE(model.takeChanges().sessionEnded);
}

TEST_F(LoopTest, EndReasonsFromTheServersAnswer) {
  struct Case {
    const char* action;
    const char* origin;
    std::u16string english, arabic;
  } cases[] = {
      {"ban", "server-ban", u"You were server banned by Rami", u"تم حظرك سيرفر من قبل Rami"},
      {"ban", "server", u"You were banned from the room by Rami", u"تم حظرك من الغرفة من قبل Rami"},
      {"kick", "server", u"You were kicked from the room by Rami", u"تم طردك من الغرفة من قبل Rami"},
      {"mute", "server", u"You were kicked from the room by Rami", u"تم طردك من الغرفة من قبل Rami"},
      {"ban", "panel", u"You Are Banned", u""},
      {"kick", "panel", u"You have been Kicked out by Rami", u""},
  };
  for (const Case& c : cases) {
    app::uiLanguage = 0;
    EXPECT_EQ(app::sessionEndText(c.action, c.origin, "Rami"), c.english) << c.action << c.origin;
    if (!c.arabic.empty()) {
      app::uiLanguage = 1;
      EXPECT_EQ(app::sessionEndText(c.action, c.origin, "Rami"), c.arabic) << c.action << c.origin;
    }
  }
  app::uiLanguage = 0;
  EXPECT_FALSE(app::sessionEndText("other", "panel", "x").empty());  // the expired-session text
}

TEST_F(LoopTest, EndTextsOfTheLanguageTableInArabic) {
  const char* root = std::getenv("IVRA_SOURCE_ROOT");
  ASSERT_NE(root, nullptr);
  std::ifstream file(std::string(root) + "/assets/lang/language.tsv", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  app::setLanguageTable(app::parseLanguageTable(text.str()));
  app::uiLanguage = 1;
  EXPECT_EQ(app::sessionEndText("ban", "panel", "Rami"), u"أنت محظور");
  EXPECT_EQ(app::sessionEndText("kick", "room", "Rami"), u"تم طردك من قبل Rami");
  app::uiLanguage = 0;
  EXPECT_EQ(app::sessionEndText("kick", "room", "Rami"), u"You have been Kicked out by Rami");
  app::setLanguageTable({});
}

TEST_F(LoopTest, KickedByTheServerEndsWithoutRelogin) {
  poll(200, R"({"ok":true})");
  model.takeChanges();
  auto out = poll(401, R"({"error":"room-session-expired","ended":{"action":"kick","origin":"server","by":"Rami"}})");
  EXPECT_FALSE(out.request);  // no re-login
  EXPECT_TRUE(loop.ended);
  EXPECT_FALSE(out.pollAgain);
  auto changes = model.takeChanges();
  EXPECT_TRUE(changes.sessionEnded);
  EXPECT_EQ(changes.endText, u"You were kicked from the room by Rami");
  // Ended: no more polls, and no leave request either.
  EXPECT_FALSE(loop.pollState(now));
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Proceed);
  EXPECT_FALSE(loop.leaveRequest);
  // Ending again does nothing.
  loop.endSession();
  EXPECT_FALSE(model.takeChanges().sessionEnded);
}

TEST_F(LoopTest, OtherClientErrorsEndTheSession) {
  poll(403, R"({"ok":false,"error":"room-banned"})");
  EXPECT_TRUE(loop.ended);
  auto changes = model.takeChanges();
  EXPECT_TRUE(changes.sessionEnded);
  EXPECT_FALSE(changes.endText.empty());
}

TEST_F(LoopTest, AKickEventEndsWithItsTextOnTheNextExpiry) {
  poll(200, R"({"ok":true,"users":[]})");
  poll(200, R"({"ok":true,"delta":true,"events":[{"type":"moderation","action":"kick",
              "user":{"id":"sid 1","username":"sami"},"actor":{"id":"m","username":"Mona"}}]})");
  auto out = poll(401, R"({"error":"room-session-expired"})");
  EXPECT_FALSE(out.request);
  EXPECT_TRUE(loop.ended);
  EXPECT_EQ(model.takeChanges().endText, u"You have been Kicked out by Mona");
}

TEST_F(LoopTest, SilentReloginDropsOldRepliesAndStartsAFreshSnapshot) {
  poll(200, R"({"ok":true,"users":[{"id":"sid 1"}],"voice":{"holderId":"x","queue":[{"id":"q"}]},
              "stateTag":"T","cursor":3})");
  model.typingUntil["other"] = now + 5000;
  model.takeChanges();

  // An old-session poll is still out when the session expires.
  auto stale = loop.pollState(now);
  ASSERT_TRUE(stale);
  auto out = loop.onPollReply(stale->sessionId, reply(401, R"({"error":"room-session-expired"})"), now);
  ASSERT_TRUE(out.request);
  EXPECT_EQ(out.request->kind, app::RoomRequest::Kind::Relogin);
  EXPECT_EQ(out.request->path, "/api/v1/room/login");
  JsonValue body = room_test::json(out.request->body);
  EXPECT_EQ(body.getString("roomKey"), "cafe");
  EXPECT_EQ(body.getString("username"), "sami");
  EXPECT_EQ(body.getString("password"), "room-pass");
  EXPECT_TRUE(loop.reloginPending);
  EXPECT_TRUE(loop.reconnecting);
  EXPECT_TRUE(model.typingUntil.empty());
  EXPECT_TRUE(model.takeChanges().sessionExpired);

  // While the re-login runs, polls neither go out nor start a second re-login.
  EXPECT_FALSE(loop.pollState(now));
  EXPECT_FALSE(loop.pollState(now + 5000));

  EXPECT_TRUE(loop.onReloginReply(reply(200, R"({"ok":true,"sessionId":"sid 2","role":"member",
                                                 "privateMediaAuthToken":"tok","resumeToken":"res"})"),
                                  now + 100));
  EXPECT_EQ(model.session.sessionId, "sid 2");
  EXPECT_EQ(model.session.resumeToken, "res");
  EXPECT_FALSE(model.haveSnapshot);
  EXPECT_EQ(model.cursor, 0);
  EXPECT_TRUE(model.voice.holderId.empty());
  EXPECT_TRUE(model.voice.queue.empty());
  EXPECT_TRUE(model.speakerOrder.empty());

  // A late reply of the old session is dropped without touching the timer.
  auto late = loop.onPollReply("sid 1", reply(200, R"({"ok":true,"users":[{"id":"ghost"}]})"), now + 200);
  EXPECT_TRUE(late.dropped);
  EXPECT_EQ(late.rearmTimerMs, 0);
  EXPECT_TRUE(model.findUser("sid 1"));
  EXPECT_FALSE(model.findUser("ghost"));

  // The next poll is a first one again: its events are not dispatched; the floor is rebuilt.
  auto fresh = loop.pollState(now + 300);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->path, "/api/v1/room/state?sessionId=sid%202");
  loop.onPollReply(fresh->sessionId, reply(200, R"({"ok":true,"users":[{"id":"sid 2"}],
      "events":[{"type":"presence","action":"joined","user":{"id":"u9","username":"Nour"}}]})"),
                   now + 300);
  auto changes = model.takeChanges();
  EXPECT_TRUE(changes.rowsAdded.empty());
  EXPECT_TRUE(changes.restartTalkFloor);
  EXPECT_FALSE(loop.reconnecting);
}

// A 401 of a request the old session sent, arriving after the re-login replaced it (a talk floor,
// camera or dialog request that was still out), shows no strip: the poll it starts answers well.
TEST_F(LoopTest, AnOldSessions401AfterAReloginShowsNoStrip) {
  poll(200, R"({"ok":true,"stateTag":"T","cursor":1})");
  auto stale = loop.pollState(now);
  ASSERT_TRUE(stale);
  auto out = loop.onPollReply(stale->sessionId, reply(401, R"({"error":"room-session-expired"})"), now);
  ASSERT_TRUE(out.request);
  ASSERT_TRUE(loop.onReloginReply(reply(200, R"({"ok":true,"sessionId":"sid 2"})"), now + 100));
  auto fresh = loop.pollState(now + 100);
  ASSERT_TRUE(fresh);
  loop.onPollReply(fresh->sessionId, reply(200, R"({"ok":true,"stateTag":"T2","cursor":1})"), now + 150);
  ASSERT_FALSE(loop.reconnecting);
  model.takeChanges();

  auto request = loop.reconnectNow(now + 200);  // the late 401 of "sid 1"
  EXPECT_FALSE(loop.reconnecting);
  EXPECT_FALSE(model.takeChanges().reconnectChanged);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->sessionId, "sid 2");
  loop.onPollReply(request->sessionId, reply(200, R"({"ok":true,"delta":true,"stateTag":"T2","cursor":1})"),
                   now + 250);
  EXPECT_FALSE(loop.reconnecting);
  EXPECT_FALSE(model.takeChanges().reconnectChanged);
  EXPECT_FALSE(loop.reloginPending);
  EXPECT_EQ(loop.failureCount, 0);
}

TEST_F(LoopTest, ReloginAttemptsAreSpacedAndRefusalsHandled) {
  poll(200, R"({"ok":true})");
  auto out = poll(401, "{}");
  ASSERT_TRUE(out.request);
  // Busy name: wait 2 s; 429 waits its clamped retryAfter.
  EXPECT_FALSE(loop.onReloginReply(reply(409, R"({"ok":false,"error":"username-already-in-room"})"), now));
  EXPECT_FALSE(loop.pollState(now + 1999));
  auto again = loop.pollState(now + 2000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, app::RoomRequest::Kind::Relogin);
  EXPECT_FALSE(loop.onReloginReply(reply(429, R"({"retryAfter":300})"), now + 2000));
  EXPECT_FALSE(loop.pollState(now + 2000 + 59999));
  ASSERT_TRUE(loop.pollState(now + 2000 + 60000));
  // An ok reply without a session id tries again 2 s later.
  EXPECT_FALSE(loop.onReloginReply(reply(200, R"({"ok":true})"), now + 70000));
  EXPECT_TRUE(loop.reloginPending);
  EXPECT_FALSE(loop.pollState(now + 71999));
  ASSERT_TRUE(loop.pollState(now + 72000));
  // A refused login ends the session with its text.
  EXPECT_FALSE(loop.onReloginReply(reply(403, R"({"ok":false,"error":"invalid-password"})"), now + 72000));
  EXPECT_TRUE(loop.ended);
  EXPECT_FALSE(loop.reloginPending);
  EXPECT_TRUE(model.takeChanges().sessionEnded);
  EXPECT_FALSE(loop.pollState(now + 90000));
}

TEST_F(LoopTest, LeaveOnceAndWaitForModalDialogs) {
  poll(200, R"({"ok":true})");
  loop.modalOpened();
  loop.modalOpened();
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Pending);
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Pending);
  EXPECT_FALSE(loop.closing);
  EXPECT_FALSE(loop.modalClosed());  // one dialog still open
  EXPECT_TRUE(loop.modalClosed());   // the last one: leave now
  EXPECT_FALSE(loop.modalClosed());
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Proceed);
  ASSERT_TRUE(loop.leaveRequest);
  EXPECT_EQ(loop.leaveRequest->path, "/api/v1/room/leave");
  EXPECT_EQ(loop.leaveRequest->body, R"({"sessionId":"sid 1"})");
  loop.leaveRequest.reset();
  EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Ignored);
  EXPECT_FALSE(loop.leaveRequest);
  // Closing stops everything else.
  EXPECT_FALSE(loop.pollState(now));
  EXPECT_FALSE(loop.reconnectNow(now));
  EXPECT_FALSE(loop.playbackMutedRequest(true));
}

TEST_F(LoopTest, ReconnectNowAndPlaybackReport) {
  poll(200, R"({"ok":true})");
  auto report = loop.playbackMutedRequest(true);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->body, R"({"sessionId":"sid 1","playbackMuted":true})");
  auto request = loop.reconnectNow(now);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, app::RoomRequest::Kind::StatePoll);
  // The poll's answer decides: the session is gone, so the strip shows and the re-login starts.
  auto out = loop.onPollReply(request->sessionId, reply(401, R"({"error":"room-session-expired"})"), now);
  EXPECT_TRUE(loop.reconnecting);
  ASSERT_TRUE(out.request);
  EXPECT_EQ(out.request->kind, app::RoomRequest::Kind::Relogin);
  EXPECT_FALSE(loop.playbackMutedRequest(false));  // not while reconnecting
  EXPECT_TRUE(loop.onReloginReply(reply(200, R"({"ok":true,"sessionId":"sid 2"})"), now));
  // With a known end reason a 401 of a command ends the session instead.
  auto fresh = loop.pollState(now);
  ASSERT_TRUE(fresh);
  loop.onPollReply(fresh->sessionId, reply(200, R"({"ok":true})"), now);
  model.endReason = u"You Are Banned";
  EXPECT_FALSE(loop.reconnectNow(now));
  EXPECT_TRUE(loop.ended);
  EXPECT_EQ(model.takeChanges().endText, u"You Are Banned");
}

}  // namespace
