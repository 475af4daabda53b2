// Our voice-note code against fixtures that independent implementations wrote at build time
// (Node's crypto, make_notes_interop.mjs; Python's cryptography package, make_notes_python.py):
// their keys load, both directions derive the same keys and open their notes, and changed
// metadata or ciphertext, and values the format does not allow, fail closed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/hex.h"
#include "base/json.h"
#include "base/text.h"
#include "private_messaging/tests/note_sealer.h"
#include "private_messaging/voice_note_crypto.h"

namespace {

// Loads the fixture afresh for each test. The path is relative, so the tests must run in the
// folder that holds the file; a fatal failure in SetUp skips the test body.
struct NotesInterop : ::testing::Test {
  JsonValue fx;
  void SetUp() override {
    std::ifstream in("private-notes-interop.json", std::ios::binary);
    ASSERT_TRUE(in) << "the build writes private-notes-interop.json beside the test";
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(app::parseJson(text.str(), fx));
  }
  std::string s(const char* name) const { return fx.getString(name); }
  // An agreement over one side's private key.
  std::shared_ptr<app::Agreement> side(const std::string& pkcs8) {
    auto a = std::make_shared<app::Agreement>();
    // EXPECT, because ASSERT can't be used in a function that returns a value; after a bad key the
    // test goes on but is marked failed.
    EXPECT_TRUE(a->loadPrivateKeyPkcs8(app::noteBase64Decode(pkcs8)));
    return a;
  }
  static std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
};

TEST_F(NotesInterop, ReceiverOpensTheIndependentNote) {
  auto a = side(s("ownPrivateKey"));
  EXPECT_EQ(pm_test::publicKeyB64(*a), s("ownPublicKey"));
  // The ids go in as recipient, then sender, whichever side's private key is held; openVoiceNote
  // takes them the other way round, sender first.
  ASSERT_TRUE(app::deriveNoteKey(*a, s("peerPublicKey"), s("conversation"), s("me"), s("from")));
  const int64_t ms = fx.getInt("durationMs");
  EXPECT_EQ(text(app::openVoiceNote(*a, fx, s("from"), s("me"), ms)), s("plain"));
  // Fail closed: duration, swapped ids, tampered ciphertext (first character), other conversation.
  EXPECT_TRUE(app::openVoiceNote(*a, fx, s("from"), s("me"), ms + 1).empty());
  EXPECT_TRUE(app::openVoiceNote(*a, fx, s("me"), s("from"), ms).empty());
  std::string ct = s("ciphertext");
  // The replacement always differs and is still a Base64 character ("Axyz" becomes "Bxyz", "Qxyz"
  // becomes "Axyz"), so the text stays decodable while its first byte changes.
  ct[0] = ct[0] == 'A' ? 'B' : 'A';
  const JsonValue tampered = pm_test::parsed(app::jsonObject(
      {{"algorithm", "AES-256-GCM"}, {"conversationId", s("conversation")}, {"nonce", s("nonce")}, {"ciphertext", ct}},
      {{"durationMs", static_cast<int>(ms)}}));
  EXPECT_TRUE(app::openVoiceNote(*a, tampered, s("from"), s("me"), ms).empty());
  // A second agreement over the same key pair, so deriving for another conversation leaves the key
  // in a as it was.
  app::Agreement other(app::Agreement::ShareKeyPair{}, *a);
  ASSERT_TRUE(app::deriveNoteKey(other, s("peerPublicKey"), "another", s("me"), s("from")));
  EXPECT_TRUE(app::openVoiceNote(other, fx, s("from"), s("me"), ms).empty());
}

TEST_F(NotesInterop, SenderSideOpensTheReverseNote) {
  const JsonValue* reverse = fx.find("reverse");
  ASSERT_TRUE(reverse && reverse->isObject());
  auto a = side(s("peerPrivateKey"));
  // The peer's private key now meets our public key, and the ids trade places because this note
  // goes from "me" to "from".
  ASSERT_TRUE(app::deriveNoteKey(*a, s("ownPublicKey"), s("conversation"), s("from"), s("me")));
  // The duration is part of the authenticated context, so the fixture's reverse note has to be
  // sealed with exactly 180000 ms.
  EXPECT_EQ(text(app::openVoiceNote(*a, *reverse, s("me"), s("from"), 180000)), reverse->getString("plain"));
  EXPECT_TRUE(app::openVoiceNote(*a, *reverse, s("from"), s("me"), 180000).empty());
}

TEST(NotesPython, KeysAndNotesOfPythonsCryptography) {
  std::ifstream in("private-notes-python.json", std::ios::binary);
  ASSERT_TRUE(in) << "the build writes private-notes-python.json beside the test";
  std::stringstream text;
  text << in.rdbuf();
  JsonValue fx;
  ASSERT_TRUE(app::parseJson(text.str(), fx));
  auto s = [&](const char* name) { return fx.getString(name); };
  auto a = std::make_shared<app::Agreement>();
  ASSERT_TRUE(a->loadPrivateKeyPkcs8(app::noteBase64Decode(s("ownPrivateKey"))));
  EXPECT_EQ(pm_test::publicKeyB64(*a), s("ownPublicKey"));
  // The key of the notes the peer sends, and (with the roles turned) of the notes sent to it.
  app::Agreement back(app::Agreement::ShareKeyPair{}, *a);
  // Both derivations use the same two keys; only the order of the ids separates the sending key
  // from the receiving one.
  ASSERT_TRUE(app::deriveNoteKey(back, s("peerPublicKey"), s("conversation"), s("from"), s("me")));
  EXPECT_EQ(app::lowerHex(back.key()), s("sendKey"));
  // This agreement keeps the receiving key, which all the cases below are opened with.
  ASSERT_TRUE(app::deriveNoteKey(*a, s("peerPublicKey"), s("conversation"), s("me"), s("from")));
  EXPECT_EQ(app::lowerHex(a->key()), s("receiveKey"));

  const JsonValue* cases = fx.find("cases");
  ASSERT_TRUE(cases && cases->isArray());
  // A lower bound, so that an empty or shortened list can't pass by running the loop too few
  // times.
  EXPECT_GE(cases->items().size(), 16u);
  for (const JsonValue& c : cases->items()) {
    SCOPED_TRACE(c.getString("what"));
    const JsonValue* note = c.find("note");
    ASSERT_TRUE(note && note->isObject());
    // A swapped case exchanges only the ids given to openVoiceNote; the key stays the same.
    const bool swap = c.getBool("swap");
    const std::vector<uint8_t> opened = app::openVoiceNote(*a, *note, swap ? s("me") : s("from"),
                                                           swap ? s("from") : s("me"),
                                                           static_cast<int64_t>(c.getNumber("durationMs")));
    // Base64 here, unlike the plain text of the other fixture. An empty value marks a note that
    // must be refused, which shows as an empty result.
    const std::string plain = c.getString("plain");
    if (plain.empty())
      EXPECT_TRUE(opened.empty()) << "refused";
    else
      EXPECT_EQ(opened, app::noteBase64Decode(plain));
  }
}

}  // namespace
