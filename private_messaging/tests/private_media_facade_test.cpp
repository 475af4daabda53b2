// The room window's private-media facade: fixed answers before encrypted transport, and what
// closing a conversation sends and keeps with and without the encrypted chat.
#include "private_messaging/private_media_facade.h"

#include <gtest/gtest.h>

#include "private_messaging/tests/note_sealer.h"
#include "private_messaging/tests/private_media_harness.h"

namespace {

using pm_test::MediaRoom;

// The room is declared before the facade because the host functions given to the facade point back
// into it; members are destroyed in reverse order, so the room also outlives the facade.
struct Facade : ::testing::Test {
  MediaRoom room;
  app::PrivateMedia media{room.host()};
  // Runs one full state exchange. The 2000 ms step exceeds the spacing between state requests, so
  // the poll posts a new one that can be answered.
  void state(const std::string& body) {
    room.clock += 2000;
    media.poll();
    ASSERT_TRUE(room.answer("/state", body));
  }
};

TEST_F(Facade, BeforeEncryptedTransport) {
  for (const char* key : {"p", "group:g", ""}) {
    EXPECT_EQ(media.textLimit(key), 250);
    EXPECT_FALSE(media.canSend(key));
    EXPECT_FALSE(media.isVerified(key));
    EXPECT_FALSE(media.showSecurityCode(key));
  }
  // The callbacks write 0 or 1, so -1 means that none ran. Finding 0 right after the call shows
  // that the refusal is reported before the call returns.
  int result = -1;
  media.sendText("p", "hello", "#000000", false, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  result = -1;
  media.sendImage("p", "picture-bytes", "image/png", [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  app::CamStream stream;
  stream.streamId = "5f0c4d8e-1b2a-4c3d-9e8f-0a1b2c3d4e5f";
  result = -1;
  media.grantCameraKey("p", stream, std::vector<uint8_t>(32, 1), [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(media.cameraCrypto("p", stream), nullptr);
}

TEST_F(Facade, ClosingWithTheEncryptedChat) {
  room.openTab("p");
  state("{\"capabilities\":{\"encryptedTextTransport\":1}}");
  ASSERT_NE(media.session().chat(), nullptr);
  EXPECT_FALSE(media.isVerified("p"));  // no context
  int granted = -1;
  media.grantCameraKey("p", app::CamStream{}, std::vector<uint8_t>(32, 1), [&](bool ok) { granted = ok; });
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(media.cameraCrypto("p", app::CamStream{}), nullptr);
  // Nothing is sent for a group, even with notify set, nor for a partner when notify is false.
  // Only the third close below may post.
  media.closeConversation("group:g", true);
  EXPECT_TRUE(room.sent("/conversation/close").empty());
  media.closeConversation("p", false);
  EXPECT_TRUE(room.sent("/conversation/close").empty());
  media.closeConversation("p", true);
  ASSERT_EQ(room.sent("/conversation/close").size(), 1u);
  EXPECT_EQ(room.sent("/conversation/close")[0]->body,
            "{\"sessionId\":\"me\",\"authToken\":\"tok-me\",\"peerId\":\"p\"}");
}

TEST_F(Facade, ClosingWithoutTheChatEmptiesNotePayloadsButKeepsRows) {
  app::Agreement partner;
  room.openTab("p");
  state("{}");
  ASSERT_TRUE(room.answer(
      "/key", "{\"peerKey\":" + app::jsonQuote(pm_test::publicKeyB64(partner)) + ",\"conversationId\":\"c\"}"));
  const auto& agreement = *media.session().partnerAgreements().at("p");
  // Takes over the session's own key pair, so that the partner's side can derive its key toward
  // the public key the session uses.
  app::Agreement own(app::Agreement::ShareKeyPair{}, agreement);
  const auto key = pm_test::senderKey(partner, own, "c", "p", "me");
  const std::string entry =
      "{\"notes\":[{\"id\":\"n1\",\"fromUserId\":\"p\",\"toUserId\":\"me\",\"conversationId\":\"c\",\"durationMs\":900}"
      "]}";
  state(entry);
  // The conversation, both ids and the 900 ms repeat the listed entry; a record sealed with other
  // values would not open, and no bytes would be held.
  ASSERT_TRUE(room.answer("/note/fetch", pm_test::sealNote(key, "c", "p", "me", 900, "audio")));
  ASSERT_GT(media.session().noteBytesHeld(), 0u);

  media.closeConversation("p", true);
  ASSERT_EQ(room.sent("/conversation/close").size(), 1u);
  EXPECT_EQ(room.sent("/conversation/close")[0]->json.getString("peerId"), "p");
  EXPECT_EQ(media.session().partnerAgreements().count("p"), 0u);
  const app::PrivateTab* tab = room.port.model.findPrivateTab("p");
  ASSERT_EQ(tab->rows.size(), 1u);
  EXPECT_TRUE(tab->rows[0].mediaBase64.empty());
  EXPECT_EQ(media.session().noteBytesHeld(), 0u);
  // The fetched mark outlives the payload. Without it, the note would be downloaded again as soon
  // as the server lists it.
  EXPECT_EQ(media.session().fetchedNotes().count("n1"), 1u);
  // Not fetched again once the agreement is back.
  room.clock += 6000;
  // The 6000 ms step passes the 5000 ms spacing of key requests, so this state asks for the key
  // again. The second state then lists n1 with an agreement in place, and the fetch count must
  // stay at 1.
  state(entry);
  room.answer("/key", "{\"peerKey\":" + app::jsonQuote(pm_test::publicKeyB64(partner)) + ",\"conversationId\":\"c\"}");
  state(entry);
  EXPECT_EQ(room.sent("/note/fetch").size(), 1u);
}

// Member agreements are stored under the group's tab key plus the member id, here group:g:m, so
// closing the group has to clear them along with the group's own agreement.
TEST_F(Facade, ClosingAGroupWithoutTheChatDropsItsAgreements) {
  app::Agreement member;
  room.port.model.openPrivateTab([] {
    app::RoomUser u;
    u.id = "group:g";
    return u;
  }());
  state("{\"groups\":[{\"id\":\"g\",\"members\":[{\"id\":\"me\"},{\"id\":\"m\"}],\"keys\":{\"m\":" +
        app::jsonQuote(pm_test::publicKeyB64(member)) + "}}]}");
  ASSERT_EQ(media.session().partnerAgreements().count("group:g:m"), 1u);
  media.closeConversation("group:g", true);
  EXPECT_TRUE(room.sent("/conversation/close").empty());
  EXPECT_TRUE(media.session().groupAgreements().empty());
  EXPECT_TRUE(media.session().partnerAgreements().empty());
}

}  // namespace
