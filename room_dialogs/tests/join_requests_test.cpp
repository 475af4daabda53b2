/*
 * Checks how a poll reply becomes the list of waiting requests and how answers to them are built.
 * JoinRequestsModel keeps the state between calls: applyReply() replaces the list and the ban
 * capabilities, buttons() reads them, and the begin and end calls for polls and answers bracket
 * work in flight. An answer blocks a second answer and a new poll until endAnswer(), and it makes
 * the reply of a poll already running stale.
 */
#include "room_dialogs/join_requests.h"

#include <gtest/gtest.h>

#include "room_state/tests/room_test_support.h"

namespace {

using room_test::json;

// Two of the four entries are usable. The others are skipped, so Sami is row 1 of the parsed list
// and row 2 is out of range. Sami has neither an address nor a device id, which keeps both ban
// buttons off.
const char* kTwo = R"({"gateCapabilities":{"canBanDevice":true,"canBanIp":true},"gateRequests":[
  {"id":"a","username":"Nour","country":"EG","ip":"10.0.0.1","ipDisplay":"10.0.x.x","displayId":"D1","avatar":60,"hasDeviceId":true},
  {"id":"","username":"no id"},
  {"id":"b","username":"Sami","avatar":0.5},
  "not an object"]})";

TEST(JoinRequests, ParsesSkipsAndClampsAvatars) {
  auto list = app::parseJoinRequests(json(kTwo));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "a");
  // 60 is clamped to the highest avatar, 44; below, 0.5 and -3 both give 0.
  EXPECT_EQ(list[0].avatar, 44);
  EXPECT_TRUE(list[0].hasDeviceId);
  EXPECT_EQ(list[0].ipDisplay, "10.0.x.x");
  EXPECT_EQ(list[1].avatar, 0);
  EXPECT_FALSE(list[1].hasDeviceId);
  EXPECT_TRUE(app::parseJoinRequests(json(R"({"gateRequests":{}})")).empty());
  EXPECT_TRUE(app::parseJoinRequests(json(R"({})")).empty());
  EXPECT_EQ(app::parseJoinRequests(json(R"({"gateRequests":[{"id":"x","avatar":-3}]})"))[0].avatar, 0);
}

TEST(JoinRequests, EqualityIgnoresOnlyTheAddress) {
  app::JoinRequest a{"a", "Nour", "EG", "Cairo", "10.0.0.1", "10.0.x.x", "D1", 3, true};
  app::JoinRequest b = a;
  b.ip = "10.9.9.9";
  EXPECT_TRUE(app::sameJoinRequest(a, b));
  auto differs = [&](auto change) {
    app::JoinRequest c = a;
    change(c);
    return !app::sameJoinRequest(a, c);
  };
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.id = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.username = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.country = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.location = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.ipDisplay = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.displayId = "z"; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.avatar = 4; }));
  EXPECT_TRUE(differs([](app::JoinRequest& c) { c.hasDeviceId = false; }));
}

TEST(JoinRequests, JoinButtonEnablesForRankedRolesInGatedRoomsAndBlinksWhileClosed) {
  struct Case {
    const char* role;
    const char* lock;
    int pending;
    bool open, enabled, blinking;
  } cases[] = {
      {"master", "gate", 2, false, true, true},  {"root", "gate", 1, false, true, true},
      {"master", "gate", 0, false, true, false}, {"master", "gate", 2, true, true, false},
      {"admin", "gate", 2, false, false, false}, {"master", "open", 2, false, false, false},
  };
  // The role and the gate lock decide enabled; blinking also needs a waiting request and open to
  // be false.
  for (const Case& c : cases) {
    app::JoinButtonState s = app::joinButtonState(c.role, c.lock, c.pending, c.open);
    EXPECT_EQ(s.enabled, c.enabled) << c.role << c.lock << c.pending << c.open;
    EXPECT_EQ(s.blinking, c.blinking) << c.role << c.lock << c.pending << c.open;
  }
}

TEST(JoinRequests, ButtonsFollowSelectionCapabilitiesAndBusy) {
  app::JoinRequestsModel m;
  EXPECT_FALSE(m.buttons(0, true, "master").accept);  // nothing loaded yet
  EXPECT_TRUE(m.applyReply(json(kTwo)));
  struct Case {
    int row;
    bool mayAct;
    const char* role;
    bool accept, banDevice, banIp;
  } cases[] = {
      {0, true, "master", true, true, true},     {1, true, "root", true, false, false},
      {2, true, "master", false, false, false},  {-1, true, "master", false, false, false},
      {0, false, "master", false, false, false}, {0, true, "admin", false, false, false},
  };
  for (const Case& c : cases) {
    app::JoinRequestButtons b = m.buttons(c.row, c.mayAct, c.role);
    EXPECT_EQ(b.accept, c.accept) << c.row << c.role;
    EXPECT_EQ(b.banDevice, c.banDevice) << c.row << c.role;
    EXPECT_EQ(b.banIp, c.banIp) << c.row << c.role;
  }
  // Without the capability, a request with a device id still leaves the device ban off.
  m.applyReply(json(R"({"gateRequests":[{"id":"a","hasDeviceId":true,"ip":"1.2.3.4"}]})"));
  EXPECT_TRUE(m.buttons(0, true, "master").accept);
  // This reply has no gateCapabilities, and those of kTwo do not carry over; the row has a device
  // id and an address, so they would have left both bans on.
  EXPECT_FALSE(m.buttons(0, true, "master").banDevice);
  EXPECT_FALSE(m.buttons(0, true, "master").banIp);
}

TEST(JoinRequests, UnchangedListKeepsRowsAndAnswersAreSentOnce) {
  app::JoinRequestsModel m;
  ASSERT_TRUE(m.applyReply(json(kTwo)));
  EXPECT_FALSE(m.applyReply(json(kTwo)));  // the same list: rows and selection stay

  auto body = m.beginAnswer(0, true, "master", "s\"1", "accept", 0);
  // The quote in the session id is escaped, and accept repeats the decision as a flag.
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"sessionId":"s\"1","requestId":"a","decision":"accept","accept":true,"durationMinutes":0})");
  // A second click finds the answer in flight; no poll starts meanwhile either.
  EXPECT_FALSE(m.beginAnswer(0, true, "master", "s", "accept", 0));
  EXPECT_FALSE(m.beginPoll());
  EXPECT_FALSE(m.buttons(0, true, "master").accept);
  m.endAnswer();

  auto ban = m.beginAnswer(0, true, "master", "s", "ban-ip", 0);
  ASSERT_TRUE(ban);
  EXPECT_NE(ban->find(R"("decision":"ban-ip","accept":false,"durationMinutes":0})"), std::string::npos);
  m.endAnswer();
  // No answer is in flight any more, so these four refusals come from the row, the decision or the
  // role.
  EXPECT_FALSE(m.beginAnswer(1, true, "master", "s", "ban-device", 60));  // no device id
  EXPECT_FALSE(m.beginAnswer(1, true, "master", "s", "ban-ip", 60));      // no address
  EXPECT_FALSE(m.beginAnswer(0, true, "master", "s", "delete", 0));
  EXPECT_FALSE(m.beginAnswer(0, true, "admin", "s", "accept", 0));
}

TEST(JoinRequests, PollStartedBeforeAnAnswerIsIgnored) {
  app::JoinRequestsModel m;
  m.applyReply(json(kTwo));
  auto gen = m.beginPoll();
  ASSERT_TRUE(gen);
  EXPECT_FALSE(m.beginPoll());  // one poll at a time
  // True means the reply may be applied: no answer was sent since beginPoll() gave out this
  // generation.
  EXPECT_TRUE(m.endPoll(*gen));

  // An answer sent while a poll is out makes that poll's reply stale.
  gen = m.beginPoll();
  ASSERT_TRUE(gen);
  // An answer may start while a poll is running, though a poll may not start during an answer.
  ASSERT_TRUE(m.beginAnswer(0, true, "master", "s", "reject", 0));
  m.endAnswer();
  // The stale result still ends the poll, so the next beginPoll() succeeds.
  EXPECT_FALSE(m.endPoll(*gen));
  gen = m.beginPoll();
  ASSERT_TRUE(gen);
  EXPECT_TRUE(m.endPoll(*gen));
}

TEST(JoinRequests, BanDurationsAndTestHook) {
  EXPECT_EQ(std::size(app::kBanDurations), 8u);
  EXPECT_STREQ(app::kBanDurations[7].deviceItem, "Forever1");
  // The entry named Forever1 carries 0 minutes, so 0 stands for a ban without an end; 525600 is
  // 365 days of 1440 minutes.
  EXPECT_EQ(app::kBanDurations[7].minutes, 0);
  EXPECT_EQ(app::kBanDurations[6].minutes, 525600);
  // Needs an action and a plain http address on the local machine: https or another host turns it
  // off, and so does an empty action.
  EXPECT_TRUE(app::joinRequestsTestHookActive("accept", "http://127.0.0.1:8080"));
  EXPECT_TRUE(app::joinRequestsTestHookActive("accept", "http://localhost:9"));
  EXPECT_FALSE(app::joinRequestsTestHookActive("", "http://127.0.0.1:8080"));
  EXPECT_FALSE(app::joinRequestsTestHookActive("accept", "https://127.0.0.1:8080"));
  EXPECT_FALSE(app::joinRequestsTestHookActive("accept", "http://chat.example:8080"));
}

}  // namespace
