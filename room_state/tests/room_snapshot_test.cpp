// Applying full room states: the session part, room description and welcome, users and their
// order, the microphone, join requests, and what is reported to the window.
#include <gtest/gtest.h>

#include <string>

#include "resources/language.h"
#include "room_state/room_model.h"
#include "room_state/tests/recording_features.h"
#include "room_state/tests/room_test_support.h"

namespace {

using room_test::json;

app::Session ownSession(const std::string& role = "member") {
  app::Session s;
  s.sessionId = "me";
  s.username = "Sami";
  s.role = role;
  s.roomName = u"Cafe";
  return s;
}

struct SnapshotTest : ::testing::Test {
  room_test::RecordingFeatures features;
  app::RoomModel model{ownSession(), &features};
  uint64_t now = 50000;
  void SetUp() override { app::uiLanguage = 0; }
  app::RoomChanges apply(const std::string& text, bool first = false) {
    model.applySnapshot(json(text), first, now);
    return model.takeChanges();
  }
  std::vector<std::string> userIds() const {
    std::vector<std::string> ids;
    for (const auto& u : model.users) ids.push_back(u.id);
    return ids;
  }
};

TEST_F(SnapshotTest, EventsOfAFirstSnapshotAreNotDispatched) {
  const std::string state = R"({"users":[],"events":[{"type":"presence","action":"joined",
      "user":{"id":"u1","username":"Nour"}}]})";
  auto first = apply(state, true);
  EXPECT_TRUE(model.publicRows.empty());
  EXPECT_TRUE(first.snapshotApplied);
  auto later = apply(state);
  ASSERT_EQ(model.publicRows.size(), 1u);
  EXPECT_EQ(model.publicRows[0].body, u"Nour has joined the room.");
  EXPECT_EQ(later.sounds, std::vector<std::string>{"ADD"});
}

TEST_F(SnapshotTest, WelcomeOnceWithNameAndLineBreaks) {
  apply(R"({"room":{"name":"Big Cafe","settings":{"welcome":"  "}}})", true);
  ASSERT_EQ(model.publicRows.size(), 1u);
  EXPECT_EQ(model.publicRows[0].body, u"Welcome Sami");
  EXPECT_EQ(model.publicRows[0].kind, app::ChatKind::ServerNotice);
  EXPECT_EQ(model.publicRows[0].senderName, u"Server Message");
  EXPECT_EQ(model.publicRows[0].nameColor, app::kServerNoticeColor);
  EXPECT_EQ(model.room.name, u"Big Cafe");
  auto ch = apply(R"({"room":{"settings":{"welcome":"again","desktopTextStyle":"modern"}}})");
  EXPECT_EQ(ch.classicStyle, std::optional<bool>(false));
  EXPECT_EQ(model.publicRows.size(), 1u);  // once per window
  EXPECT_EQ(model.room.name, u"Cafe");     // the lobby's name when the state has none

  app::RoomModel other{ownSession()};
  other.applySnapshot(json(R"({"room":{"settings":{"welcome":"Hi %NAME%|Be kind, %name%!"}}})"), true, now);
  ASSERT_EQ(other.publicRows.size(), 1u);
  EXPECT_EQ(other.publicRows[0].body, u"Hi Sami\nBe kind, Sami!");

  app::RoomModel quiet{ownSession()};
  quiet.options.noAdminNotices = true;
  quiet.applySnapshot(json(R"({"room":{"settings":{"welcome":"Hi"}}})"), true, now);
  EXPECT_TRUE(quiet.publicRows.empty());
  app::RoomModel none{ownSession()};
  none.applySnapshot(json(R"({"room":{"name":"x"}})"), true, now);
  EXPECT_TRUE(none.publicRows.empty());
}

TEST_F(SnapshotTest, RoleChangeShowsTheToastOnlyAfterTheFirstSnapshot) {
  auto first = apply(R"({"session":{"role":"admin"}})", true);
  EXPECT_EQ(model.session.role, "admin");
  EXPECT_TRUE(first.sessionChanged);
  EXPECT_TRUE(first.toasts.empty());
  auto later = apply(R"({"session":{"role":"moderator","color":"#FF0000"}})");
  EXPECT_EQ(model.session.color, 0x0000FF);
  ASSERT_EQ(later.toasts.size(), 1u);
  EXPECT_EQ(later.toasts[0], u"Your information has been updated.");
  now += 1000;  // throttled to one per 2000 ms
  EXPECT_TRUE(apply(R"({"session":{"role":"admin"}})").toasts.empty());
  now += 1000;
  EXPECT_EQ(apply(R"({"session":{"role":"member"}})").toasts.size(), 1u);
}

TEST_F(SnapshotTest, SessionPermissionsAvatarIdentityAndCapabilities) {
  auto ch = apply(R"({"session":{"avatar":99,"identity":{"kind":"premium"},
      "permissions":{"sendCamera":false,"clearText":true},
      "userMenuCapabilities":{"canMute":true,"canKick":true,"actorFlags":"xb"},
      "muteUntil":{"text":1}},"serverTime":"2026-12-27T08:00:00Z"})");
  EXPECT_EQ(model.session.avatar, 54);
  EXPECT_TRUE(ch.avatarChanged);
  EXPECT_EQ(model.session.identityKind, "premium");
  EXPECT_TRUE(ch.identityChanged);
  EXPECT_FALSE(model.session.sendCamera);
  EXPECT_TRUE(model.session.clearText);
  EXPECT_TRUE(model.session.sendText);
  EXPECT_TRUE(ch.sessionChanged);
  EXPECT_TRUE(features.saw("cameraRefused"));
  EXPECT_TRUE(features.saw("restrictions"));
  EXPECT_TRUE(model.caps.received && model.caps.canMute && model.caps.canKick);
  EXPECT_EQ(model.caps.actorFlags, "xb");
  // The own profile is asked for once, then not again for 30 s.
  EXPECT_EQ(ch.ownProfilePath, "/api/v1/room/user/profile?sessionId=me&userId=me");
  EXPECT_TRUE(apply("{}").ownProfilePath.empty());
  model.ownProfileDone(false);
  now += 29999;
  EXPECT_TRUE(apply("{}").ownProfilePath.empty());
  now += 1;
  EXPECT_FALSE(apply("{}").ownProfilePath.empty());
  // Kept: no more asks. A save drops it and holds the next ask back for 30 s; after a drop without
  // the hold-off the next ask comes 30 s after the last.
  model.ownProfileDone(true);
  now += 60000;
  EXPECT_TRUE(apply("{}").ownProfilePath.empty());
  model.ownProfileDropped(now, true);
  now += 29999;
  EXPECT_TRUE(apply("{}").ownProfilePath.empty());
  now += 1;
  EXPECT_FALSE(apply("{}").ownProfilePath.empty());
  model.ownProfileDone(true);
  model.ownProfileDropped(now, false);
  now += 30000;
  EXPECT_FALSE(apply("{}").ownProfilePath.empty());
  // An identity that is not an object clears the kind.
  apply(R"({"session":{"identity":null}})");
  EXPECT_EQ(model.session.identityKind, "");
}

TEST_F(SnapshotTest, UsersOrderedBySpeakersWithDecorationsCached) {
  apply(R"({"users":[{"id":"a","username":"A","profileMood":"calm"},{"id":""},{"username":"noid"},
      {"id":"b","username":"B"},{"id":"c","username":"C"},{"id":"d","username":"D"}],
      "voice":{"holderId":"c","holderName":"C","remainingSeconds":65.7,"queue":[{"id":"d"},{"id":""}],
               "duplex":[{"id":"b"}],"canManage":true}})",
        true);
  EXPECT_EQ(userIds(), (std::vector<std::string>{"c", "b", "d", "a"}));
  EXPECT_EQ(model.speakerOrder, (std::vector<std::string>{"c", "b", "d"}));
  EXPECT_EQ(model.voice.holderName, u"C");
  EXPECT_EQ(model.voice.remainingSeconds, 65);
  EXPECT_EQ(model.voice.queue, std::vector<std::string>{"d"});
  EXPECT_EQ(model.voice.updatedAt, now);
  EXPECT_TRUE(model.voice.canManage);
  EXPECT_EQ(model.decorations.size(), 4u);

  // The holder leaves the microphone: earlier speakers stay ahead while present; the mood of "a"
  // survives an entry without one.
  auto ch = apply(R"({"users":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}],"voice":{}})");
  EXPECT_EQ(userIds(), (std::vector<std::string>{"c", "b", "d", "a"}));
  EXPECT_EQ(model.findUser("a")->profileMood, u"calm");
  EXPECT_TRUE(ch.usersChanged);
  EXPECT_TRUE(ch.voiceChanged);
  apply(R"({"users":[{"id":"a"},{"id":"d"}]})");  // no voice object: cleared
  EXPECT_EQ(userIds(), (std::vector<std::string>{"d", "a"}));
  EXPECT_TRUE(model.voice.holderId.empty());
  EXPECT_TRUE(model.voice.queue.empty());
  EXPECT_TRUE(model.voice.open);
}

TEST_F(SnapshotTest, TalkSoundWhenSomebodyElseTakesAFreeMicrophone) {
  struct Step {
    const char* voice;
    bool first;
    bool talk;
  } steps[] = {
      {R"({"holderId":"x"})", true, false},                                           // first snapshot: never
      {R"({"holderId":""})", false, false},  {R"({"holderId":"x"})", false, true},    // someone took a free microphone
      {R"({"holderId":"y"})", false, false},                                          // changed hands without a gap
      {R"({"holderId":""})", false, false},  {R"({"holderId":"me"})", false, false},  // the own user
      {R"({"holderId":""})", false, false},  {R"({"holderId":"x","customEntryTone":true})", false, false},
  };
  for (const Step& s : steps) {
    auto ch = apply(std::string(R"({"voice":)") + s.voice + "}", s.first);
    bool talk = std::find(ch.sounds.begin(), ch.sounds.end(), "TALK") != ch.sounds.end();
    EXPECT_EQ(talk, s.talk) << s.voice;
  }
}

TEST_F(SnapshotTest, JoinRequestsSoundTheDoorOnceForNewOnes) {
  app::RoomModel master{ownSession("master"), &features};
  auto step = [&](const std::string& ids) {
    master.applySnapshot(json(R"({"gateRequests":)" + ids + "}"), false, now);
    return master.takeChanges();
  };
  auto ch = step(R"([{"id":"g1"},{"id":"g2"},{"id":"g3"}])");
  EXPECT_EQ(std::count(ch.sounds.begin(), ch.sounds.end(), "DOOR"), 1);
  EXPECT_EQ(ch.gateRequestCount, 3);
  EXPECT_TRUE(features.saw("gate:3:new"));
  ch = step(R"([{"id":"g1"},{"id":"g2"},{"id":"g3"}])");
  EXPECT_TRUE(ch.sounds.empty());
  EXPECT_EQ(ch.gateRequestCount, -1);  // unchanged
  ch = step(R"([{"id":"g2"},{"id":"g4"}])");
  EXPECT_EQ(std::count(ch.sounds.begin(), ch.sounds.end(), "DOOR"), 1);
  EXPECT_EQ(ch.gateRequestCount, 2);
  // A member's snapshot ignores them.
  EXPECT_EQ(apply(R"({"gateRequests":[{"id":"g9"}]})").gateRequestCount, -1);
}

// Requests that arrive while the join-requests window is open have been seen: closing the window
// does not bring it back for them.
TEST_F(SnapshotTest, JoinRequestsArrivingWhileTheWindowIsOpenCountAsSeen) {
  app::RoomModel master{ownSession("master"), &features};
  master.applySnapshot(json(R"({"gateRequests":[{"id":"g1"}]})"), false, now);
  master.gateAcknowledged.insert("g1");  // the window opened for it
  master.joinRequestsOpen = true;
  features.calls.clear();
  master.applySnapshot(json(R"({"gateRequests":[{"id":"g1"},{"id":"g2"}]})"), false, now);
  master.joinRequestsOpen = false;  // the user closed it
  features.calls.clear();
  master.applySnapshot(json(R"({"gateRequests":[{"id":"g1"},{"id":"g2"}]})"), false, now);
  EXPECT_TRUE(features.saw("gate:2"));
  EXPECT_FALSE(features.saw("gate:2:new"));
}

// Opening the tab of a user who has one takes the user's avatar now, and the tab is absent only
// while it stays detached.
TEST_F(SnapshotTest, ReopeningATabRefreshesItsAvatarAndAbsence) {
  apply(R"({"users":[{"id":"p1","username":"Peer","avatar":2}]})", true);
  app::PrivateTab* tab = model.openPrivateTab(*model.findUser("p1"));
  ASSERT_NE(tab, nullptr);
  apply(R"({"users":[]})");
  EXPECT_TRUE(tab->peerGone);  // absent from the list
  apply(R"({"users":[{"id":"p1","username":"Peer","avatar":9}]})");
  tab->peerGone = true;  // as the list last said, before the peer's record came back
  EXPECT_EQ(model.openPrivateTab(*model.findUser("p1")), tab);
  EXPECT_EQ(tab->avatar, 9);
  EXPECT_FALSE(tab->peerGone);
  tab->detached = true;
  model.openPrivateTab(*model.findUser("p1"));
  EXPECT_TRUE(tab->peerGone);
}

TEST_F(SnapshotTest, PrivateTabsRebindByRejoinKeyOnlyWhenUnambiguous) {
  apply(R"({"users":[{"id":"p1","username":"Peer","privateRejoinKey":"rk"}]})", true);
  model.openPrivateTab(*model.findUser("p1"));
  // The encrypted conversation ended when the peer left; the peer comes back with a new id.
  model.privateTabs[0]->ended = true;
  apply(R"({"users":[{"id":"p2","username":"Peer","privateRejoinKey":"rk","avatar":7}]})");
  ASSERT_EQ(model.privateTabs.size(), 1u);
  EXPECT_EQ(model.privateTabs[0]->key, "p2");
  EXPECT_FALSE(model.privateTabs[0]->peerGone);
  EXPECT_FALSE(model.privateTabs[0]->ended);
  EXPECT_EQ(model.privateTabs[0]->avatar, 7);
  EXPECT_TRUE(features.saw("dropQueued:p1"));

  // Two users share the key: the detached tab stays as it is.
  model.privateTabs[0]->detached = true;
  apply(R"({"users":[{"id":"p3","privateRejoinKey":"rk"},{"id":"p4","privateRejoinKey":"rk"}]})");
  EXPECT_EQ(model.privateTabs[0]->key, "p2");
  EXPECT_TRUE(model.privateTabs[0]->peerGone);
  EXPECT_TRUE(model.privateTabs[0]->detached);
}

TEST(RoomRules, PortraitAddressesAndTextColours) {
  struct Url {
    const char* url;
    bool allowed;
  } urls[] = {
      {"/uploads/a.jpg", true},
      {"https://cdn.example/a.jpg", true},
      {"http://cdn.example/a.jpg", false},
      {"http://127.0.0.1/a", false},
      {"//cdn.example/a.jpg", false},
      {"/uploads/a\r\nX: y", false},
      {"https://", false},
      {"ftp://x/a", false},
      {"", false},
  };
  for (const Url& u : urls) EXPECT_EQ(app::portraitUrlAllowed(u.url), u.allowed) << u.url;

  EXPECT_TRUE(app::isReadableTextColor(0x000000));
  EXPECT_TRUE(app::isReadableTextColor(0x0000FF));   // red
  EXPECT_FALSE(app::isReadableTextColor(0xFFFFFF));  // white
  EXPECT_FALSE(app::isReadableTextColor(0x00FFFF));  // yellow
}

}  // namespace
