// The private-media session against a fake room and HTTP: the state long-poll, encrypted
// transport, partner and group keys, note fetching with its caps and budget, stale notes.
#include "private_messaging/private_media_session.h"

#include <gtest/gtest.h>

#include "private_messaging/tests/note_sealer.h"
#include "private_messaging/tests/private_media_harness.h"

namespace {

using pm_test::MediaRoom;
using pm_test::publicKeyB64;
using pm_test::sealNote;
using pm_test::senderKey;

struct Session : ::testing::Test {
  MediaRoom room;
  std::unique_ptr<app::PrivateMediaSession> session;
  std::vector<std::pair<std::string, bool>> groupStates;
  Session() {
    session = std::make_unique<app::PrivateMediaSession>(room.host());
    session->applyGroupsState = [this](const JsonValue& s, bool chat) {
      groupStates.emplace_back(s.getString("tag"), chat);
    };
  }
  // One poll and the state reply.
  void state(const std::string& body) {
    room.clock += 2000;
    session->poll();
    ASSERT_TRUE(room.answer("/state", body));
  }
};

TEST_F(Session, FirstRequestThenVersionedLongPolls) {
  room.openTab("p1");
  session->poll();
  ASSERT_EQ(room.sent("/state").size(), 1u);
  EXPECT_EQ(room.posts[0].path, "/api/v1/room/private-media/state");
  EXPECT_EQ(room.posts[0].body, "{\"sessionId\":\"me\",\"authToken\":\"tok-me\",\"mode\":0,\"tabs\":[\"p1\"]}");
  session->poll();  // one in flight at most
  EXPECT_EQ(room.sent("/state").size(), 1u);
  // A failed reply: the next request waits for the 1500 ms spacing.
  room.answer("/state", "{\"ok\":false,\"error\":\"x\"}", 500);
  room.clock += 1499;
  session->poll();
  EXPECT_EQ(room.sent("/state").size(), 1u);
  room.clock += 1;
  session->poll();
  ASSERT_EQ(room.sent("/state").size(), 2u);
  EXPECT_EQ(room.posts.back().json.find("stateVersion"), nullptr);
  // A versioned reply: the next long poll follows after 50 ms with the version and the wait.
  room.answer("/state", "{\"stateVersion\":0}");
  room.clock += 50;
  session->poll();
  ASSERT_EQ(room.sent("/state").size(), 3u);
  EXPECT_EQ(room.posts.back().body,
            "{\"sessionId\":\"me\",\"authToken\":\"tok-me\",\"mode\":0,\"tabs\":[\"p1\"],\"stateVersion\":0,"
            "\"waitMs\":15000}");
}

TEST_F(Session, NothingWithoutTokenOrWhileLeaving) {
  room.port.isClosing = true;
  session->poll();
  room.port.isClosing = false;
  room.port.model.session.privateMediaAuthToken = ivra::SecretString("");
  session->poll();
  EXPECT_TRUE(room.posts.empty());
}

TEST_F(Session, ListsAtMost128TabsWhosePartnerIsPresent) {
  for (int i = 0; i < 130; ++i) {
    app::PrivateTab* t = room.openTab("u" + std::to_string(i));
    t->peerGone = i == 1;
  }
  session->poll();
  const JsonValue* tabs = room.posts.at(0).json.find("tabs");
  ASSERT_TRUE(tabs && tabs->isArray());
  ASSERT_EQ(tabs->items().size(), 128u);
  EXPECT_EQ(tabs->items()[0].text(), "u0");
  EXPECT_EQ(tabs->items()[1].text(), "u2");
  EXPECT_EQ(tabs->items()[127].text(), "u128");
}

TEST_F(Session, CapabilityPresenceTurnsOnEncryptedTransport) {
  app::PrivateTab* tab = room.openTab("p1");
  app::ChatMsg plain;
  plain.body = u"old";
  tab->rows.push_back(plain);
  state("{\"tag\":\"a\",\"capabilities\":{}}");
  EXPECT_FALSE(session->encryptedTransport());
  EXPECT_EQ(session->chat(), nullptr);
  const size_t keyRequests = room.sent("/key").size();  // the voice-note path asked for p1's key
  EXPECT_EQ(keyRequests, 1u);
  state(
      "{\"tag\":\"b\",\"capabilities\":{\"encryptedTextTransport\":false},"
      "\"groups\":[{\"id\":\"g1\",\"members\":[{\"id\":\"me\"}]},{\"id\":\"g2\"}]}");
  EXPECT_TRUE(session->encryptedTransport());
  ASSERT_NE(session->chat(), nullptr);
  EXPECT_EQ(room.chatsMade, 1);
  ASSERT_EQ(tab->rows.size(), 1u);  // the old row went, the encryption notice came
  EXPECT_TRUE(tab->rows[0].encryptionNotice);
  // Later replies keep the chat; no more key requests on the voice-note path.
  state("{\"tag\":\"c\",\"capabilities\":{\"encryptedTextTransport\":true}}");
  EXPECT_EQ(room.chatsMade, 1);
  room.clock += 10000;
  state("{\"tag\":\"d\"}");
  EXPECT_EQ(room.sent("/key").size(), keyRequests);
  EXPECT_TRUE(session->partnerAgreements().empty());
  ASSERT_EQ(groupStates.size(), 4u);
  EXPECT_EQ(groupStates[0], std::make_pair(std::string("a"), false));
  EXPECT_EQ(groupStates[1], std::make_pair(std::string("b"), true));
}

// A partner whose key the server relays, and the notes it seals for the own user.
struct Partner {
  std::string id;
  app::Agreement pair;
  std::string conversation;
  std::vector<uint8_t> key;
};

struct Notes : Session {
  Partner p{"p1", {}, "conv-p1", {}};
  void establish(Partner& partner) {
    room.openTab(partner.id);
    state("{\"stateVersion\":1}");
    const auto keys = room.sent("/key");
    ASSERT_FALSE(keys.empty());
    const JsonValue& req = keys.back()->json;
    ASSERT_EQ(req.getString("peerId"), partner.id);
    app::Agreement own;
    // The key reply the server gives: the partner's key and the conversation.
    ASSERT_TRUE(room.answer("/key", "{\"peerKey\":" + app::jsonQuote(publicKeyB64(partner.pair)) +
                                        ",\"conversationId\":\"" + partner.conversation + "\"}"));
    const auto& agreement = session->partnerAgreements().at(partner.id);
    ASSERT_TRUE(agreement->hasKey());
    // The partner derives toward the own public key it received.
    app::Agreement ownPublic(app::Agreement::ShareKeyPair{}, *agreement);
    partner.key = senderKey(partner.pair, ownPublic, partner.conversation, partner.id, "me");
  }
  std::string entry(const std::string& id, const Partner& from, const std::string& to = "me", int ms = 2000) {
    return "{\"id\":\"" + id + "\",\"fromUserId\":\"" + from.id + "\",\"toUserId\":\"" + to +
           "\",\"conversationId\":\"" + from.conversation + "\",\"durationMs\":" + std::to_string(ms) +
           ",\"fromUsername\":\"From " + from.id + "\"}";
  }
  std::string record(const Partner& from, const std::string& audio, int ms = 2000) {
    return sealNote(from.key, from.conversation, from.id, "me", ms, audio);
  }
  size_t noteRows(const std::string& key) {
    size_t n = 0;
    for (const auto& r : room.port.model.findPrivateTab(key)->rows) n += r.kind == app::ChatKind::VoiceNote;
    return n;
  }
};

TEST_F(Notes, KeyRequestsAreSpacedAndRederivedOnlyOnChange) {
  establish(p);
  const JsonValue& req = room.sent("/key").back()->json;
  EXPECT_EQ(req.getString("publicKey"), publicKeyB64(*session->partnerAgreements().at("p1")));
  const size_t before = room.sent("/key").size();
  room.clock += 1000;
  state("{\"stateVersion\":2}");
  EXPECT_EQ(room.sent("/key").size(), before);  // within 5000 ms of the last
  room.clock += 5000;
  state("{\"stateVersion\":3}");
  EXPECT_EQ(room.sent("/key").size(), before + 1);
  // A failed key reply keeps the key; the request mark clears.
  room.answer("/key", "{\"ok\":false}", 500);
  EXPECT_TRUE(session->partnerAgreements().at("p1")->hasKey());
  EXPECT_FALSE(session->partnerAgreements().at("p1")->requested);
}

TEST_F(Notes, FetchesOpensAndShowsUnverifiedNotes) {
  establish(p);
  room.port.model.currentTab = "";
  state("{\"notes\":[" + entry("n1", p) + "]}");
  const auto fetches = room.sent("/note/fetch");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]->json.getString("clipId"), "n1");
  ASSERT_TRUE(room.answer("/note/fetch", record(p, "voice")));
  app::PrivateTab* tab = room.port.model.findPrivateTab("p1");
  ASSERT_EQ(tab->rows.size(), 1u);
  const app::ChatMsg& row = tab->rows[0];
  EXPECT_EQ(row.kind, app::ChatKind::VoiceNote);
  EXPECT_EQ(row.pictureKey, "n1");
  EXPECT_EQ(row.senderId, "p1");
  EXPECT_EQ(row.mediaBase64, app::base64Encode(std::string("voice")));
  EXPECT_EQ(row.body, app::voiceNoteBody(u"user-p1", false));
  EXPECT_NE(row.body.find(u"not verified"), std::u16string::npos);
  EXPECT_FALSE(row.encryptionNotice);
  EXPECT_EQ(session->noteBytesHeld(), row.mediaBase64.size());
  EXPECT_EQ(room.blinks, 1);
  EXPECT_EQ(room.port.sounds, std::vector<std::string>{"IM"});
  // Fetched once only.
  state("{\"notes\":[" + entry("n1", p) + "]}");
  EXPECT_EQ(room.sent("/note/fetch").size(), 1u);
}

TEST_F(Notes, FetchFilters) {
  establish(p);
  Partner other{"p2", {}, "conv-p2", {}};  // no tab and no agreement
  const std::string notes =
      "{\"notes\":[" + entry("to-other", p, "someone") + "," +
      "{\"id\":\"own\",\"fromUserId\":\"me\",\"toUserId\":\"me\",\"conversationId\":\"conv-p1\"}," +
      entry("no-tab", other) + "," + "{\"id\":\"\",\"fromUserId\":\"p1\",\"toUserId\":\"me\"}," +
      "{\"id\":\"wrong-conv\",\"fromUserId\":\"p1\",\"toUserId\":\"me\",\"conversationId\":\"x\"}]}";
  state(notes);
  EXPECT_TRUE(room.sent("/note/fetch").empty());
  // An ignored sender is not fetched either.
  room.port.model.setIgnored(u"user-p1", true);
  state("{\"notes\":[" + entry("n1", p) + "]}");
  EXPECT_TRUE(room.sent("/note/fetch").empty());
}

TEST_F(Notes, AtMostTwoFetchesAndFailuresRetry) {
  establish(p);
  state("{\"notes\":[" + entry("n1", p) + "," + entry("n2", p) + "," + entry("n3", p) + "]}");
  EXPECT_EQ(room.sent("/note/fetch").size(), 2u);
  state("{\"notes\":[" + entry("n1", p) + "," + entry("n2", p) + "," + entry("n3", p) + "]}");
  EXPECT_EQ(room.sent("/note/fetch").size(), 2u);  // the third waits
  room.answer("/note/fetch", "{\"ok\":false}", 404);
  // A record that does not open leaves the note unfetched.
  room.answer("/note/fetch", record(p, "x", 999));
  EXPECT_EQ(noteRows("p1"), 0u);
  EXPECT_TRUE(session->fetchingNotes().empty());
  state("{\"notes\":[" + entry("n1", p) + "," + entry("n2", p) + "," + entry("n3", p) + "]}");
  ASSERT_EQ(room.sent("/note/fetch").size(), 4u);
  EXPECT_EQ(room.sent("/note/fetch")[2]->json.getString("clipId"), "n1");
  EXPECT_EQ(room.sent("/note/fetch")[3]->json.getString("clipId"), "n2");
}

TEST_F(Notes, BudgetStopsFetchingUntilRowsGo) {
  establish(p);
  // The largest notes: 4194288 bytes of audio, 5592384 characters of Base64 each.
  const std::string big(app::kMaxNoteCiphertext - 16, 'b');
  auto list = [&](int from, int to, const std::string& extra) {
    std::string notes = "{\"notes\":[";
    for (int i = from; i <= to; ++i) notes += entry("big" + std::to_string(i), p) + ",";
    return notes + extra + "]}";
  };
  for (int i = 1; i <= 5; ++i) {
    state(list(1, i, entry("n0", p, "other")));
    ASSERT_TRUE(room.answer("/note/fetch", record(p, big))) << i;
    if (i == 4) {
      EXPECT_LE(session->noteBytesHeld(), app::kNoteBytesBudget);  // at most the budget: fetches go on
    }
  }
  EXPECT_EQ(session->noteBytesHeld(), 5u * 5592384u);
  EXPECT_GT(session->noteBytesHeld(), app::kNoteBytesBudget);
  state(list(1, 5, entry("n6", p)));
  EXPECT_EQ(room.unanswered("/note/fetch"), 0u);  // over the budget: nothing fetched
  // The server drops big1: its row goes, its payload is released and n6 is fetched.
  state(list(2, 5, entry("n6", p)));
  EXPECT_EQ(noteRows("p1"), 4u);
  EXPECT_EQ(session->noteBytesHeld(), 4u * 5592384u);
  ASSERT_EQ(room.unanswered("/note/fetch"), 1u);
  EXPECT_EQ(room.sent("/note/fetch").back()->json.getString("clipId"), "n6");
}

TEST_F(Notes, StaleNotesLeaveTheirTab) {
  establish(p);
  state("{\"notes\":[" + entry("n1", p) + "]}");
  ASSERT_TRUE(room.answer("/note/fetch", record(p, "voice")));
  ASSERT_EQ(noteRows("p1"), 1u);
  state("{\"notes\":[]}");
  EXPECT_EQ(noteRows("p1"), 0u);
  EXPECT_EQ(session->noteBytesHeld(), 0u);
}

TEST_F(Notes, ReloginResetsTheSession) {
  establish(p);
  state("{\"stateVersion\":7}");
  room.port.model.session.sessionId = "me2";
  room.clock += 2000;
  session->poll();
  EXPECT_TRUE(session->partnerAgreements().empty());
  EXPECT_EQ(session->stateVersion(), -1);
  EXPECT_EQ(room.posts.back().json.getString("sessionId"), "me2");
  EXPECT_EQ(room.posts.back().json.find("stateVersion"), nullptr);
}

TEST_F(Notes, DestroyedSessionDropsReplies) {
  establish(p);
  state("{\"notes\":[" + entry("n1", p) + "]}");
  session.reset();
  EXPECT_TRUE(room.answer("/note/fetch", record(p, "voice")));  // dropped: nothing to crash on
  EXPECT_EQ(room.port.model.findPrivateTab("p1")->rows.size(), 0u);
}

struct GroupNotes : Notes {
  std::string group(const std::string& keys, const std::string& notes = "") {
    return "{\"id\":\"g1\",\"members\":[{\"id\":\"me\"},{\"id\":\"p1\"},{\"id\":\"p2\"}],\"keys\":{" + keys +
           "},\"notes\":[" + notes + "]}";
  }
};

TEST_F(GroupNotes, MemberKeysNotesAndVanishing) {
  Partner a{"p1", {}, "group:g1", {}};
  room.port.model.users.push_back(pm_test::user("p1"));
  room.port.model.openPrivateTab([] {
    app::RoomUser u;
    u.id = "group:g1";
    u.displayName = u"group";
    return u;
  }());
  const std::string aKey = "\"p1\":" + app::jsonQuote(publicKeyB64(a.pair));
  state("{\"groups\":[" + group(aKey + ",\"p2\":\"\"") + "]}");
  ASSERT_EQ(room.sent("/group/key").size(), 1u);
  const std::string ownKey = room.sent("/group/key")[0]->json.getString("publicKey");
  EXPECT_EQ(room.sent("/group/key")[0]->json.getString("groupId"), "g1");
  state("{\"groups\":[" + group(aKey) + "]}");
  EXPECT_EQ(room.sent("/group/key").size(), 1u);  // still in flight
  room.answer("/group/key", "{\"ok\":false}", 500);
  const auto& member = session->partnerAgreements().at("group:g1:p1");
  ASSERT_TRUE(member->hasKey());
  EXPECT_TRUE(member->sharesKeyPairWith(*session->groupAgreements().at("g1")));
  EXPECT_EQ(session->partnerAgreements().count("group:g1:p2"), 0u);  // no key listed

  // A note from the member, sealed with the key toward the own group key.
  app::Agreement ownPublic(app::Agreement::ShareKeyPair{}, *member);
  a.key = senderKey(a.pair, ownPublic, "group:g1", "p1", "me");
  const std::string own = "\"me\":" + app::jsonQuote(ownKey) + "," + aKey;
  const std::string noteEntry =
      "{\"id\":\"gn1\",\"fromUserId\":\"p1\",\"toUserId\":\"me\",\"groupId\":\"g1\",\"conversationId\":\"group:g1\","
      "\"durationMs\":1500}";
  state("{\"groups\":[" + group(own, noteEntry) + "]}");
  ASSERT_EQ(room.sent("/group/note/fetch").size(), 1u);
  EXPECT_EQ(room.sent("/group/note/fetch")[0]->json.getString("noteId"), "gn1");
  ASSERT_TRUE(room.answer("/group/note/fetch", sealNote(a.key, "group:g1", "p1", "me", 1500, "hi")));
  EXPECT_EQ(noteRows("group:g1"), 1u);
  EXPECT_EQ(room.sent("/group/key").size(), 1u);  // the listed own key matches now

  // The group vanishes: its agreements go; it comes back with a fresh key pair and a new request.
  state("{\"groups\":[]}");
  EXPECT_TRUE(session->groupAgreements().empty());
  EXPECT_EQ(session->partnerAgreements().count("group:g1:p1"), 0u);
  EXPECT_EQ(noteRows("group:g1"), 0u);  // its note left the lists too
  state("{\"groups\":[" + group(own) + "]}");
  ASSERT_EQ(room.sent("/group/key").size(), 2u);
  EXPECT_NE(room.sent("/group/key")[1]->json.getString("publicKey"), ownKey);
}

}  // namespace
