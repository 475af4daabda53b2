// Room events in, rows, notices, sounds, messages and hook calls out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/language.h"
#include "room_state/room_model.h"
#include "room_state/tests/recording_features.h"
#include "room_state/tests/room_test_support.h"

namespace {

using room_test::json;

// Feeds JSON events to a room model and checks what comes out in three places: the model's own
// rows, tabs and marks, the changes it hands over once, and the hook calls recorded by the
// features object. SetUp loads a snapshot with the own user and two others, then empties the
// changes and the calls so that a test starts from a quiet room. The event() helper runs one event
// and returns the changes pending after it. Hook calls pile up across events unless a test clears
// them, and the clock stands still.
struct EventsTest : ::testing::Test {
  room_test::RecordingFeatures features;
  // The recorder is declared above the model because the model holds its address and must not
  // outlive it. The id "me" and the name "Sami" are what own-user checks and mentions in the tests
  // refer to.
  app::RoomModel model{[] {
                         app::Session s;
                         s.sessionId = "me";
                         s.username = "Sami";
                         s.role = "member";
                         return s;
                       }(),
                       &features};
  // Nothing advances this; tests of time limits pass offsets such as now + 7999 instead.
  uint64_t now = 1000000;

  // The expected texts are those of language 0. The snapshot gives u1 an avatar, a colour and
  // source flags that later tests look for in rows and in the cache.
  void SetUp() override {
    app::uiLanguage = 0;
    model.applySnapshot(json(R"({"users":[{"id":"me","username":"Sami"},
        {"id":"u1","username":"Nour","avatar":3,"role":"admin","color":"#00FF00","sourceFlags":"00r"},
        {"id":"u2","username":"Mona"}]})"),
                        true, now);
    model.takeChanges();
    features.calls.clear();
  }
  // Taking the changes empties them, so the result belongs to this event plus anything the test
  // did to the model directly since the last take.
  app::RoomChanges event(const std::string& text, bool snapshotMute = false) {
    model.handleEvent(json(text), snapshotMute, now);
    return model.takeChanges();
  }
  std::vector<std::u16string> publicBodies() const {
    std::vector<std::u16string> out;
    for (const auto& r : model.publicRows) out.push_back(r.body);
    return out;
  }
};

// The cases share one model, and just the rows and hook calls are cleared between them. The join
// case leaves u5 in the user list and the leave case removes u2, which is why later moderation
// cases bring Mona's name in the event itself.
TEST_F(EventsTest, EventTable) {
  struct Case {
    const char* note;
    std::string json;
    std::vector<std::u16string> rows;  // public rows added, by body
    std::vector<std::string> sounds;
    std::vector<std::string> hooks;
  } cases[] = {
      {"public message",
       R"({"type":"message","text":"hello","from":{"id":"u1","username":"Nour"}})",
       {u"hello"},
       {},
       {}},
      {"mention in another case",
       R"({"type":"message","text":"hi SAMI!","from":{"id":"u1","username":"Nour"}})",
       {u"hi SAMI!"},
       {"MENTION"},
       {}},
      {"own message",
       R"({"type":"message","text":"I am Sami","from":{"id":"me","username":"Sami"}})",
       {u"I am Sami"},
       {},
       {}},
      {"join",
       R"({"type":"presence","action":"joined","user":{"id":"u5","username":"Lina"}})",
       {u"Lina has joined the room."},
       {"ADD"},
       {}},
      {"leave",
       R"({"type":"presence","action":"left","user":{"id":"u2","username":"Mona"}})",
       {u"Mona has left the room."},
       {"LEAVE"},
       {}},
      {"own presence", R"({"type":"presence","action":"joined","user":{"id":"me","username":"Sami"}})", {}, {}, {}},
      {"kick by a moderator",
       R"({"type":"moderation","action":"kick","user":{"id":"u2","username":"Mona"},"actor":{"id":"u1","username":"Nour"}})",
       {u"Mona has been kicked out by Nour"},
       {},
       {}},
      {"kick by the panel",
       R"({"type":"moderation","action":"kick","origin":"panel","user":{"id":"u2","username":"Mona"},"actor":{"id":"u1"}})",
       {},
       {},
       {}},
      {"ban without an actor",
       R"({"type":"moderation","action":"ban","user":{"id":"u2","username":"Mona"}})",
       {},
       {},
       {}},
      {"mute shows the server as hidden actor",
       R"({"type":"moderation","action":"muteText","origin":"server","user":{"id":"u2","username":"Mona"}})",
       {u"Mona has been Muted by"},
       {},
       {}},
      {"automatic unmute",
       R"({"type":"moderation","action":"unmute","auto":true,"user":{"id":"u2","username":"Mona"}})",
       {},
       {},
       {}},
      {"microphone given",
       R"({"type":"moderation","action":"micGive","user":{"id":"u2","username":"Mona"},"actor":{"id":"u1","username":"Nour"}})",
       {u"Nour gave the microphone to Mona"},
       {},
       {}},
      {"mic time renewed",
       R"({"type":"moderation","action":"micRenew","user":{"id":"u2","username":"Mona"},"actor":{"id":"u1","username":"Nour"}})",
       {u"Nour has Updated Mona's MicTime "},
       {},
       {}},
      {"settings updated",
       R"({"type":"moderation","action":"settingsUpdate","actor":{"id":"u1","username":"Nour"}})",
       {u"Nour has updated the room settings"},
       {},
       {}},
      {"member added",
       R"({"type":"moderation","action":"accountAdd","target":"Omar","actor":{"id":"u1","username":"Nour"}})",
       {u"Nour has added new member Omar"},
       {},
       {}},
      {"game created", R"({"type":"gamesCreated","kind":"chess"})", {u"A game was created: Chess"}, {}, {}},
      {"unknown game", R"({"type":"gamesCreated","kind":"poker"})", {}, {}, {}},
      {"invitation", R"({"type":"gamesInvite","toUserId":"me","kind":"poker"})", {}, {"IM"}, {"games:gamesInvite"}},
      {"invitation to another", R"({"type":"gamesInvite","toUserId":"u2","kind":"chess"})", {}, {}, {}},
      {"profile viewed",
       R"({"type":"profileViewed","toUserId":"me","from":{"id":"u1","username":"Nour"}})",
       {u"Nour has viewed your profile"},
       {},
       {}},
      {"camera", R"({"type":"cameraRequest"})", {}, {}, {"camera:cameraRequest"}},
      {"vote", R"({"type":"vote"})", {}, {}, {"vote:vote"}},
      {"gift", R"({"type":"gift"})", {}, {}, {"social:gift"}},
      {"entry tone", R"({"type":"micEntryTone"})", {}, {}, {"entryTone:micEntryTone"}},
      {"photo comment",
       R"({"type":"profilePhotoComment","toUserId":"me"})",
       {},
       {},
       {"photoComment:profilePhotoComment"}},
      {"unknown type", R"({"type":"nothing","text":"x"})", {}, {}, {}},
      {"not an object", R"([1])", {}, {}, {}},
  };
  for (const Case& c : cases) {
    model.publicRows.clear();
    features.calls.clear();
    auto ch = event(c.json);
    // Rows, sounds and hooks are compared as whole lists, so an empty expectation also fails on an
    // extra row, sound or call.
    EXPECT_EQ(publicBodies(), c.rows) << c.note;
    EXPECT_EQ(ch.sounds, c.sounds) << c.note;
    EXPECT_EQ(features.calls, c.hooks) << c.note;
  }
}

TEST_F(EventsTest, UserMessageRowCarriesTheSender) {
  event(R"({"type":"message","text":"hello","at":"2026-12-27T08:05:00Z","textColor":"#FF0000","textBold":true,
            "from":{"id":"u1","username":"Nour"}})");
  ASSERT_EQ(model.publicRows.size(), 1u);
  const app::ChatMsg& row = model.publicRows[0];
  EXPECT_EQ(row.kind, app::ChatKind::User);
  EXPECT_EQ(row.senderName, u"Nour");
  EXPECT_EQ(row.senderId, "u1");
  // The row shows the hour and minute as they stand in the event's "at" value.
  EXPECT_EQ(row.timeText, u"08:05");
  // The sender's decorations come from the cache of the last snapshot.
  EXPECT_EQ(row.sourceFlags, "00r");
  EXPECT_TRUE(row.hasTextColor);
  // Red sits in the low byte of a row colour, so "#FF0000" becomes 0x0000FF.
  EXPECT_EQ(row.textColor, 0x0000FF);
  EXPECT_TRUE(row.bold);
  EXPECT_FALSE(row.own);

  // A colour that would not read on white is taken as black.
  event(R"({"type":"message","text":"pale","textColor":"#FFFFF0","from":{"id":"u1","username":"Nour"}})");
  // The colour is replaced, not dropped: the row still counts as having one, and its value is 0.
  EXPECT_TRUE(model.publicRows.back().hasTextColor);
  EXPECT_EQ(model.publicRows.back().textColor, 0);
}

// The options and the ignore list set along the way stay in force for the steps after them, so the
// order of the steps matters.
TEST_F(EventsTest, WarningsBroadcastsAndIgnoredSenders) {
  auto ch = event(R"({"type":"message","warning":true,"toUserId":"me","text":"[Admin Warning] stop",
                      "from":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(model.publicRows.empty());
  ASSERT_EQ(ch.messages.size(), 1u);
  // The "[Admin Warning] " prefix is cut from the text, and the sender's name moves to the
  // caption. The warning adds no row to the public chat.
  EXPECT_EQ(ch.messages[0].text, u"stop");
  EXPECT_EQ(ch.messages[0].caption, u"WARNING FROM : Nour");
  EXPECT_EQ(ch.sounds, std::vector<std::string>{"ALERT"});
  model.options.rejectWarnings = true;
  EXPECT_TRUE(
      event(R"({"type":"message","warning":true,"toUserId":"me","text":"x","from":{"id":"u1"}})").messages.empty());

  ch = event(R"({"type":"message","serverBroadcast":true,"popup":true,"text":"maintenance","from":{}})");
  // Refusing warnings is still switched on here and does not hold back a server broadcast. With
  // popup set, the broadcast appears both as a message and as a public row.
  ASSERT_EQ(ch.messages.size(), 1u);
  EXPECT_EQ(ch.messages[0].caption, u"Server Message");
  ASSERT_EQ(model.publicRows.size(), 1u);
  EXPECT_EQ(model.publicRows[0].kind, app::ChatKind::Broadcast);
  EXPECT_EQ(model.publicRows[0].senderName, u"Server Message");
  EXPECT_EQ(model.publicRows[0].nameColor, app::kServerNoticeColor);

  // Names are matched without regard to case: "NOUR" covers the sender "Nour".
  model.setIgnored(u"NOUR", true);
  event(R"({"type":"message","text":"hidden","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"presence","action":"left","user":{"id":"u1","username":"Nour"}})");
  // The one row is the broadcast from before; neither the ignored user's text nor the notice of
  // their leaving was added.
  EXPECT_EQ(model.publicRows.size(), 1u);
}

// Events about the own user set an end reason, a toast or a message box. The calls are not cleared
// in between, so the check that no "mute" was recorded has to come before the mute that does
// record one.
TEST_F(EventsTest, OwnKickBanAndMute) {
  event(R"({"type":"moderation","action":"kick","origin":"panel","user":{"id":"me","username":"Sami"},
            "actor":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(model.publicRows.empty());  // hidden actor: no notice
  // The hidden actor silences the public notice but not the end reason, which still names Nour.
  EXPECT_EQ(model.endReason, u"You have been Kicked out by Nour");
  event(R"({"type":"moderation","action":"ban","user":{"id":"me"},"actor":{"id":"u1","username":"Nour"}})");
  // The ban replaces the reason the kick had left.
  EXPECT_EQ(model.endReason, u"You Are Banned");

  // Inside a snapshot that carried muteUntil the toast shows but the state is the snapshot's.
  auto ch = event(R"({"type":"moderation","action":"mute","user":{"id":"me"},"actor":{"id":"u1"}})", true);
  EXPECT_EQ(ch.toasts, std::vector<std::u16string>{u"You have been muted."});
  // With snapshotMute set, the event must not switch the mute state, or it would override the
  // value the snapshot had already supplied.
  EXPECT_FALSE(features.saw("mute"));
  event(
      R"({"type":"moderation","action":"mute","user":{"id":"me"},"actor":{"id":"u1"},"until":"2030-01-01T00:00:00Z"})");
  EXPECT_TRUE(features.saw("mute"));
  EXPECT_TRUE(features.saw("ownMute:2030-01-01T00:00:00Z"));  // the event itself, for the countdown
  event(R"({"type":"moderation","action":"unmute","user":{"id":"me"},"actor":{"id":"u1"}})");
  EXPECT_TRUE(features.saw("unmute"));

  // A warning with an id offers its report.
  ch = event(R"({"type":"moderation","action":"warn","id":17,"text":"calm down","user":{"id":"me"},
                 "actor":{"id":"u1","username":"Nour"}})");
  ASSERT_EQ(ch.messages.size(), 1u);
  // The id arrives as the number 17 and is kept as text.
  EXPECT_EQ(ch.messages[0].messageId, "17");
  EXPECT_EQ(ch.messages[0].text, u"calm down");
}

// With the option on, the same microphone notice is dropped when it concerns u2 and kept when it
// concerns "me".
TEST_F(EventsTest, AdminNoticesOffKeepOnlyThoseAboutTheOwnUser) {
  model.options.noAdminNotices = true;
  event(
      R"({"type":"moderation","action":"micGive","user":{"id":"u2","username":"Mona"},"actor":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(model.publicRows.empty());
  event(
      R"({"type":"moderation","action":"micGive","user":{"id":"me","username":"Sami"},"actor":{"id":"u1","username":"Nour"}})");
  EXPECT_EQ(publicBodies(), std::vector<std::u16string>{u"Nour gave the microphone to Sami"});
  model.options.roomNotices = false;
  // Switching room notices off silences the join sound as well.
  EXPECT_TRUE(event(R"({"type":"presence","action":"joined","user":{"id":"u7","username":"Ali"}})").sounds.empty());
}

// A pause changes what clearing does: texts stay, both shown and held, and pictures go from both
// places. Of "one", a picture, "held" and a second picture, the two texts are left.
TEST_F(EventsTest, ClearTextWhilePausedRemovesOnlyPictures) {
  event(R"({"type":"message","text":"one","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"image","imagePath":"/uploads/p.png","from":{"id":"u1","username":"Nour"}})");
  model.setChatPaused(true);
  event(R"({"type":"message","text":"held","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"image","imagePath":"/uploads/q.png","from":{"id":"u1","username":"Nour"}})");
  ASSERT_EQ(model.heldRows.size(), 2u);
  auto ch = event(R"({"type":"clearText","actor":{"id":"u1","username":"Nour"}})");
  // Reported even though the text "one" stays on screen.
  EXPECT_TRUE(ch.publicCleared);
  ASSERT_EQ(model.heldRows.size(), 1u);
  EXPECT_EQ(model.heldRows[0].second.body, u"held");
  // The clear notice is shown at once instead of being held, so after the release it stands before
  // "held", which was sent earlier.
  EXPECT_EQ(publicBodies(), (std::vector<std::u16string>{u"one", u"Nour has cleared the text chat"}));
  model.setChatPaused(false);
  EXPECT_EQ(publicBodies(), (std::vector<std::u16string>{u"one", u"Nour has cleared the text chat", u"held"}));
}

// The end of a private conversation's encryption cuts its tab's rows and those held back for it,
// by one rule: the encryption notice stays, text rows only when asked; other tabs are untouched.
TEST_F(EventsTest, CuttingPrivateRowsCutsHeldRowsAlike) {
  for (const bool keepText : {false, true}) {
    SCOPED_TRACE(keepText);
    // A new model for each setting keeps the first pass's rows out of the second. It is built
    // without hooks.
    app::RoomModel m(model.session);
    app::RoomUser peer;
    peer.id = "p1";
    peer.displayName = u"Peer";
    m.openPrivateTab(peer);
    // The id alone makes this a second conversation; the display name is the same as before.
    peer.id = "p2";
    m.openPrivateTab(peer);
    // Builds a row with just the fields the cutting rule looks at, plus a body to recognise it by.
    auto row = [](app::ChatKind kind, const char16_t* body, bool notice = false) {
      app::ChatMsg r;
      r.kind = kind;
      r.body = body;
      r.encryptionNotice = notice;
      return r;
    };
    m.addChatMessage("p1", row(app::ChatKind::LocalNotice, u"encrypted", true));
    m.addChatMessage("p1", row(app::ChatKind::User, u"text"));
    // An empty body still shows in the comparison below: a picture left behind would add an empty
    // string to the list.
    m.addChatMessage("p1", row(app::ChatKind::Picture, u""));
    m.addChatMessage("p2", row(app::ChatKind::User, u"other tab"));
    // From here on rows are held. At the cut, p1 has three rows in its tab and two held, and p2
    // has one of each.
    m.setChatPaused(true);
    m.addChatMessage("p1", row(app::ChatKind::User, u"held text"));
    m.addChatMessage("p1", row(app::ChatKind::Picture, u""));
    m.addChatMessage("p2", row(app::ChatKind::Picture, u""));
    // Drops the changes from opening tabs and adding rows, so the next take shows the cut alone.
    m.takeChanges();
    m.cutPrivateRows("p1", keepText);
    // The conversation is named once, although rows went from both its tab and the held list.
    EXPECT_EQ(m.takeChanges().rowsCut, std::vector<std::string>{"p1"});
    std::vector<std::u16string> bodies;
    for (const app::ChatMsg& r : m.findPrivateTab("p1")->rows) bodies.push_back(r.body);
    EXPECT_EQ(bodies, keepText ? (std::vector<std::u16string>{u"encrypted", u"text"})
                               : std::vector<std::u16string>{u"encrypted"});
    // Three rows were held. Keeping text removes p1's picture and leaves two; otherwise p1's text
    // goes too and p2's picture is left.
    EXPECT_EQ(m.heldRows.size(), keepText ? 2u : 1u) << "the other tab's held row stays";
    EXPECT_EQ(m.findPrivateTab("p2")->rows.size(), 1u);
    // A key without a tab is accepted and reports no cut.
    m.cutPrivateRows("nobody", false);
    EXPECT_TRUE(m.takeChanges().rowsCut.empty());
  }
}

// Without a pause, texts and pictures both go. The notice survives because it is added after the
// clearing.
TEST_F(EventsTest, ClearTextEmptiesTheChat) {
  event(R"({"type":"message","text":"one","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"image","imagePath":"/uploads/p.png","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"clearText","actor":{"id":"u1","username":"Nour"}})");
  EXPECT_EQ(publicBodies(), std::vector<std::u16string>{u"Nour has cleared the text chat"});
}

TEST_F(EventsTest, PausedChatHoldsRowsUntilReleased) {
  model.setChatPaused(true);
  event(R"({"type":"message","text":"a","from":{"id":"u1","username":"Nour"}})");
  event(R"({"type":"message","text":"b","from":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(model.publicRows.empty());
  model.setChatPaused(false);
  EXPECT_EQ(publicBodies(), (std::vector<std::u16string>{u"a", u"b"}));
  // The two events' own changes were already taken by event(), so these two additions come from
  // the release.
  EXPECT_EQ(model.takeChanges().rowsAdded.size(), 2u);
}

// The pause holds the plain private rows of server events too, as it holds encrypted ones.
TEST_F(EventsTest, PausedChatHoldsPlainPrivateRowsToo) {
  // Sent before the pause so that the tab exists and its row count can be watched while the next
  // text is held.
  event(R"({"type":"message","private":true,"toUserId":"me","text":"first","from":{"id":"u1","username":"Nour"}})");
  app::PrivateTab* tab = model.findPrivateTab("u1");
  ASSERT_NE(tab, nullptr);
  model.setChatPaused(true);
  event(R"({"type":"message","private":true,"toUserId":"me","text":"held","from":{"id":"u1","username":"Nour"}})");
  EXPECT_EQ(tab->rows.size(), 1u);
  EXPECT_EQ(model.heldRows.size(), 1u);
  model.setChatPaused(false);
  ASSERT_EQ(tab->rows.size(), 2u);
  EXPECT_EQ(tab->rows[1].body, u"held");
}

// Which added rows mark their conversation unread: other users' rows that are not notices.
TEST_F(EventsTest, OnlyOtherUsersRowsThatAreNotNoticesMarkUnread) {
  // The expected values are conversation keys: an empty key is the public chat, a private one is
  // the peer's id.
  struct Case {
    const char* what;
    std::string json;
    std::vector<std::string> unread;
  } cases[] = {
      {"a text", R"({"type":"message","text":"hi","from":{"id":"u1","username":"Nour"}})", {""}},
      {"the own text", R"({"type":"message","text":"hi","from":{"id":"me","username":"Sami"}})", {}},
      {"a join notice", R"({"type":"presence","action":"joined","user":{"id":"u9","username":"New"}})", {}},
      {"a broadcast", R"({"type":"message","serverBroadcast":true,"text":"b","from":{"id":"u1","username":"Nour"}})",
       {""}},
      {"a private text", R"({"type":"message","private":true,"toUserId":"me","text":"p","from":{"id":"u2"}})", {"u2"}},
  };
  // A broadcast counts as unread although it carries no user's own words, while the join notice
  // does not.
  for (const Case& c : cases) EXPECT_EQ(event(c.json).unreadRows, c.unread) << c.what;
}

// A mark lasts 8000 ms and its end is exclusive: set at 1000000, it still holds at 1007999 and is
// gone at 1008000. Public and private marks are kept in separate maps.
TEST_F(EventsTest, TypingMarks) {
  auto ch = event(R"({"type":"typing","fromUserId":"u1","typing":true})");
  EXPECT_TRUE(ch.typingChanged);
  EXPECT_TRUE(model.isTyping("u1", now + 7999));
  EXPECT_FALSE(model.isTyping("u1", now + 8000));
  // A private typing sign addressed to the own user never marks a row of the list.
  event(R"({"type":"typing","private":true,"toUserId":"me","fromUserId":"u2","typing":true})");
  EXPECT_FALSE(model.isTyping("u2", now));
  EXPECT_EQ(model.privateTypingUntil.count("u2"), 1u);
  event(R"({"type":"typing","private":true,"toUserId":"u1","fromUserId":"u2","typing":true})");
  // Still the one mark from before: a private sign between two other users is not stored.
  EXPECT_EQ(model.privateTypingUntil.size(), 1u);
  event(R"({"type":"typing","fromUserId":"me","typing":true})");
  EXPECT_FALSE(model.isTyping("me", now));
  model.takeChanges();
  model.expireTypingMarks(now + 7999);
  EXPECT_FALSE(model.takeChanges().typingChanged);
  // Both maps expire by the same limit, and each reports its own change. One millisecond earlier
  // neither did.
  model.expireTypingMarks(now + 8000);
  auto expired = model.takeChanges();
  EXPECT_TRUE(expired.typingChanged && expired.privateTypingChanged);
  EXPECT_TRUE(model.typingUntil.empty() && model.privateTypingUntil.empty());
  event(R"({"type":"typing","fromUserId":"u1","typing":true})");
  // A message ends the sender's marks.
  event(R"({"type":"message","text":"x","from":{"id":"u1","username":"Nour"}})");
  EXPECT_FALSE(model.isTyping("u1", now));
}

// Follows one tab from its first message to the peer's departure. The pointer is kept throughout,
// so the tab must stay in place when it is detached.
TEST_F(EventsTest, PrivateMessagesOpenTabsAndLeavesDetachThem) {
  auto ch =
      event(R"({"type":"message","private":true,"toUserId":"me","text":"psst","from":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(model.publicRows.empty());
  app::PrivateTab* tab = model.findPrivateTab("u1");
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->rows.size(), 1u);
  EXPECT_TRUE(tab->rows[0].isPrivate);
  EXPECT_TRUE(tab->unread);
  EXPECT_EQ(ch.sounds, std::vector<std::string>{"IM"});
  EXPECT_EQ(ch.tabsOpened, std::vector<std::string>{"u1"});

  // In front: no sound, not unread.
  model.currentTab = "u1";
  model.foreground = true;
  // Cleared by hand, since writing currentTab directly does not do it; otherwise the check below
  // would see the first message's mark.
  tab->unread = false;
  ch =
      event(R"({"type":"message","private":true,"toUserId":"me","text":"again","from":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(ch.sounds.empty());
  EXPECT_FALSE(tab->unread);

  // An own message to somebody the cache does not know is dropped.
  event(R"({"type":"message","private":true,"toUserId":"ghost","text":"x","from":{"id":"me","username":"Sami"}})");
  EXPECT_EQ(model.findPrivateTab("ghost"), nullptr);

  ch = event(R"({"type":"presence","action":"left","user":{"id":"u1","username":"Nour"}})");
  EXPECT_TRUE(tab->peerGone);
  EXPECT_TRUE(tab->detached);
  EXPECT_TRUE(features.saw("dropQueued:u1"));
  // The two rows are "psst" and "again".
  EXPECT_EQ(tab->rows.size(), 2u);  // a detached tab gets no leave notice

  // With private media running, private texts are its business.
  features.privateMedia = true;
  event(R"({"type":"message","private":true,"toUserId":"me","text":"enc","from":{"id":"u2","username":"Mona"}})");
  EXPECT_EQ(model.findPrivateTab("u2"), nullptr);
  model.options.rejectPrivate = true;
  // Switched off again so that the missing tab is due to rejectPrivate and not to private media.
  features.privateMedia = false;
  event(R"({"type":"message","private":true,"toUserId":"me","text":"no","from":{"id":"u2","username":"Mona"}})");
  EXPECT_EQ(model.findPrivateTab("u2"), nullptr);
}

// A wheel result never opens a tab, so the conversation with u1 has to be open before the first
// event.
TEST_F(EventsTest, LuckyWheelResultAndAnimationWindow) {
  model.openPrivateTab(*model.findUser("u1"));
  model.currentTab = "u1";
  struct Case {
    double elapsed;
    bool animated;
  } cases[] = {{-1000, true}, {0, true}, {3999, true}, {4000, false}, {-1001, false}};
  // The wheel is animated for elapsed times from -1000 to 3999, both included. The start tick is
  // now minus the elapsed time: 3999 gives 996001, and -1000 gives 1001000, slightly in the
  // future. A tick of 0 means no animation, and now is large enough that no case reaches 0 by
  // subtraction.
  for (const Case& c : cases) {
    event(R"({"type":"privateLuckyWheel","private":true,"toUserId":"me","from":{"id":"u1","username":"Nour"},
              "luckyWheel":{"result":42,"elapsedMs":)" +
          std::to_string(c.elapsed) + "}}");
    const app::ChatMsg& row = model.findPrivateTab("u1")->rows.back();
    EXPECT_EQ(row.wheelResult, 42);
    EXPECT_EQ(row.wheelStartTick != 0, c.animated) << c.elapsed;
    if (c.animated) {
      EXPECT_EQ(row.wheelStartTick, now - static_cast<int64_t>(c.elapsed));
    }
  }
  // A wheel that is not private, or a result out of range.
  size_t rows = model.findPrivateTab("u1")->rows.size();
  event(R"({"type":"privateLuckyWheel","toUserId":"me","from":{"id":"u1"},"luckyWheel":{"result":5}})");
  EXPECT_EQ(model.findPrivateTab("u1")->rows.size(), rows);
  event(R"({"type":"message","text":"spin","from":{"id":"u1","username":"Nour"},"luckyWheel":{"result":101}})");
  // A result of 101 is taken as no wheel at all, but the message still gets its row.
  EXPECT_EQ(model.publicRows.back().wheelResult, 0);
  // No tab for the wheel's peer: dropped, never opens one.
  event(R"({"type":"privateLuckyWheel","private":true,"toUserId":"me","from":{"id":"u2"},"luckyWheel":{"result":5}})");
  EXPECT_EQ(model.findPrivateTab("u2"), nullptr);
}

TEST_F(EventsTest, PicturesPublicAndPrivate) {
  event(R"({"type":"image","id":12,"imagePath":"/uploads/a.png","from":{"id":"u1","username":"Nour"}})");
  ASSERT_EQ(model.publicRows.size(), 1u);
  EXPECT_EQ(model.publicRows[0].kind, app::ChatKind::Picture);
  EXPECT_EQ(model.publicRows[0].pictureKey, "/uploads/a.png");
  // A numeric event id becomes the row's text id.
  EXPECT_EQ(model.publicRows[0].rowId, "12");
  event(R"({"type":"image","imagePath":"","from":{"id":"u1"}})");
  // An image without a path adds no row.
  EXPECT_EQ(model.publicRows.size(), 1u);
  // Private: to the own user opens the tab; own pictures need the addressee present.
  event(R"({"type":"image","toUserId":"me","imagePath":"/uploads/b.png","from":{"id":"u2","username":"Mona"}})");
  // The addressee alone makes the picture private; the event has no "private" flag.
  ASSERT_NE(model.findPrivateTab("u2"), nullptr);
  event(R"({"type":"image","toUserId":"gone","imagePath":"/uploads/c.png","from":{"id":"me","username":"Sami"}})");
  EXPECT_EQ(model.findPrivateTab("gone"), nullptr);
}

TEST_F(EventsTest, JoinsAndLeavesUpdateTheList) {
  auto ch = event(R"({"type":"presence","action":"joined","user":{"id":"u8","username":"Rana"}})");
  EXPECT_TRUE(ch.usersChanged);
  ASSERT_NE(model.findUser("u8"), nullptr);
  EXPECT_EQ(model.users.back().id, "u8");
  event(R"({"type":"presence","action":"joined","user":{"id":"u8","username":"Rana"}})");
  // Three users from the snapshot plus u8. The repeated join finds the id and adds no second
  // entry.
  EXPECT_EQ(model.users.size(), 4u);  // listed once
  model.selectedUserId = "u8";
  event(R"({"type":"presence","action":"left","user":{"id":"u8","username":"Rana"}})");
  EXPECT_EQ(model.findUser("u8"), nullptr);
  EXPECT_EQ(model.selectedIndex(), -1);  // the selection goes with the user
  EXPECT_TRUE(model.selectedUserId.empty());
}

TEST_F(EventsTest, EventUsersJoinTheDecorationCache) {
  event(R"({"type":"presence","action":"joined","user":{"id":"u9","username":"Rana","profileMood":"ok"}})");
  // Checked before the lookup below, because operator[] would add an empty entry for a missing id
  // and hide the difference.
  ASSERT_EQ(model.decorations.count("u9"), 1u);
  EXPECT_EQ(model.decorations["u9"].profileMood, u"ok");
  // An event does not overwrite what a snapshot cached.
  event(R"({"type":"presence","action":"joined","user":{"id":"u1","username":"Nour","avatar":9}})");
  // Avatar 3 is the snapshot's; the 9 from the event is not taken over.
  EXPECT_EQ(model.decorations["u1"].avatar, 3);
}

// Texts "0" to "504" make 505 rows. The cap drops the oldest five, so the first one left is "5"
// and the newest is kept.
TEST_F(EventsTest, RowsPerConversationAreCapped) {
  for (int i = 0; i < 505; ++i) {
    event(R"({"type":"message","text":")" + std::to_string(i) + R"(","from":{"id":"u1","username":"Nour"}})");
  }
  ASSERT_EQ(model.publicRows.size(), app::kMaxConversationRows);
  EXPECT_EQ(model.publicRows.front().body, u"5");
  EXPECT_EQ(model.publicRows.back().body, u"504");
}

}  // namespace
