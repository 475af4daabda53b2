// The voice-note key agreement and the opening of sealed notes: key sizes, Base64, durations,
// ciphertext lengths and every metadata change that must fail closed.
#include "private_messaging/voice_note_crypto.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include "private_messaging/tests/note_sealer.h"

namespace {

using pm_test::parsed;
using pm_test::publicKeyB64;
using pm_test::sealNote;
using pm_test::senderKey;

// A peer's SubjectPublicKeyInfo with the point compressed (59 bytes) or not (91 bytes).
std::vector<uint8_t> spki(bool compressed) {
  // Both forms start from the uncompressed encoding an Agreement gives; the compressed one is made
  // from a separate key, because the point format is a property set on the raw EVP_PKEY.
  app::Agreement peer;
  std::vector<uint8_t> der = peer.publicKeyDer();
  if (!compressed) return der;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
  // With a null output i2d_PUBKEY just returns the length. The second call writes there and moves
  // p past the end, so p has to be a copy of the pointer and not the vector's own.
  const int n = i2d_PUBKEY(key, nullptr);
  der.assign(static_cast<size_t>(n), 0);
  unsigned char* p = der.data();
  i2d_PUBKEY(key, &p);
  EVP_PKEY_free(key);
  return der;
}

// Lets a valid key be presented at a chosen length: 59 key bytes with length 60 gain one filler
// byte, and a length equal to the key's own adds nothing.
std::string padded(std::vector<uint8_t> der, size_t length) {
  der.resize(length, 0x5a);  // trailing bytes after the DER structure are not read
  return app::base64Encode(der.data(), der.size());
}

// The gate counts decoded bytes, 60 to 200 inclusive, and the cases stand on both sides of each
// end. Padding a valid key shows that the length alone decides.
TEST(VoiceNoteCrypto, PeerKeyLengthGate) {
  ASSERT_EQ(spki(true).size(), 59u);
  ASSERT_EQ(spki(false).size(), 91u);
  struct Case {
    std::vector<uint8_t> der;
    size_t length;
    bool accepted;
  } cases[] = {
      {spki(true), 59, false},  // a valid key, below the gate
      {spki(true), 60, true},   // the same key and one byte more
      {spki(false), 91, true}, {spki(false), 200, true}, {spki(false), 201, false},
  };
  for (const Case& c : cases) {
    app::Agreement a;
    // A first successful derivation gives the agreement a key and a conversation, so that a
    // refused second one has a state to preserve.
    ASSERT_TRUE(app::deriveNoteKey(a, publicKeyB64(app::Agreement()), "first", "me", "peer"));
    const std::vector<uint8_t> before = a.key();
    EXPECT_EQ(app::deriveNoteKey(a, padded(c.der, c.length), "conv", "me", "peer"), c.accepted) << c.length;
    if (c.accepted) {
      EXPECT_EQ(a.conversationId(), "conv");
      EXPECT_NE(a.key(), before);
    } else {  // refused without touching the agreement
      EXPECT_EQ(a.conversationId(), "first") << c.length;
      EXPECT_EQ(a.key(), before) << c.length;
    }
  }
}

TEST(VoiceNoteCrypto, RefusesKeysThatAreNotEcOrDoNotParse) {
  app::Agreement a;
  // 91 bytes pass the length gate, so the refusal has to come from the DER parser.
  EXPECT_FALSE(app::deriveNoteKey(a, app::base64Encode(std::string(91, 'x')), "c", "me", "p"));
  // The small modulus keeps the encoded key within 200 bytes, so that it reaches the check of the
  // key type.
  EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
  std::vector<uint8_t> der(static_cast<size_t>(i2d_PUBKEY(rsa, nullptr)));
  unsigned char* p = der.data();
  i2d_PUBKEY(rsa, &p);
  EVP_PKEY_free(rsa);
  // Guards the test itself: a longer encoding would be refused by its length and the type check
  // would never run.
  ASSERT_LE(der.size(), 200u);
  EXPECT_FALSE(app::deriveNoteKey(a, app::base64Encode(der.data(), der.size()), "c", "me", "p"));
  EXPECT_FALSE(a.hasKey());
}

TEST(VoiceNoteCrypto, Base64Blocks) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},       {"QUJ", ""},     {"QUJDR", ""},        {"QQ==", "A"},
      {"QUI=", "AB"}, {"QUJD", "ABC"}, {"QUJDRA==", "ABCD"}, {"Q!==", ""},
  };
  // Lengths 3 and 5 are not whole blocks, and "Q!==" has a whole block with a character outside
  // the alphabet. "QQ==" decodes to three bytes and loses two to its padding, which leaves "A".
  for (const Case& c : cases) {
    const auto out = app::noteBase64Decode(c.text);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
  }
  // The largest accepted text: 6291456 / 4 * 3 = 4718592 bytes.
  EXPECT_EQ(app::noteBase64Decode(std::string(6291456, 'A')).size(), 4718592u);
  EXPECT_TRUE(app::noteBase64Decode(std::string(6291457, 'A')).empty());
  // 6291457 characters also break the multiple-of-4 rule, while 6291460 are whole blocks, so this
  // case depends on the size limit alone.
  EXPECT_TRUE(app::noteBase64Decode(std::string(6291460, 'A')).empty());
}

TEST(VoiceNoteCrypto, ContextBytes) {
  const auto c = app::noteContext({"note", "", "ab"});
  // The explicit length is needed because the literal holds zero bytes: 15 for the label, 1 + 4
  // for "note", 1 + 0 for the empty part and 1 + 2 for "ab" make 24.
  EXPECT_EQ(std::string(c.begin(), c.end()), std::string("Ivra.private.v1\0note\0\0ab", 24));
}

// Two parties in one conversation, with the key computed once from each side. The key pairs are
// declared before the receiving agreement, since its initializer shares the recipient's pair.
struct Pair {
  app::Agreement sender, recipient;
  std::shared_ptr<app::Agreement> receiving =
      std::make_shared<app::Agreement>(app::Agreement::ShareKeyPair{}, recipient);
  std::vector<uint8_t> key;
  Pair() {
    // The receiver passes its own id first and the peer's second; the key it stores is for notes
    // going from "snd" to "rcv".
    EXPECT_TRUE(app::deriveNoteKey(*receiving, publicKeyB64(sender), "conv-1", "rcv", "snd"));
    key = senderKey(sender, recipient, "conv-1", "snd", "rcv");
  }
  // The ids default to the true direction, so a test names them just when it wants a mismatch.
  std::vector<uint8_t> open(const std::string& record, long long duration, const std::string& from = "snd",
                            const std::string& to = "rcv") {
    return app::openVoiceNote(*receiving, parsed(record), from, to, duration);
  }
};

TEST(VoiceNoteCrypto, BothSidesDeriveTheSameDirectionalKey) {
  Pair p;
  EXPECT_EQ(p.receiving->key(), p.key);
  EXPECT_EQ(p.receiving->key().size(), 32u);
  // The other direction's key differs: the ids are ordered peer then self in the expansion.
  EXPECT_NE(senderKey(p.recipient, p.sender, "conv-1", "rcv", "snd"), p.key);
}

// The duration must lie in 1 to 180000 and the ciphertext must hold at least one byte besides the
// 16-byte tag.
TEST(VoiceNoteCrypto, DurationsAndLengths) {
  Pair p;
  struct Case {
    long long duration;
    size_t plainBytes;
    bool opens;
  } cases[] = {
      {0, 5, false}, {1, 5, true}, {180000, 5, true}, {180001, 5, false}, {4000, 0, false}, {4000, 1, true},
  };
  for (const Case& c : cases) {
    // Sealing and opening use the same duration, so a refusal comes from the range check and not
    // from a mismatch. With no plain bytes just the tag remains, 16 bytes against a minimum of 17.
    const std::string record = sealNote(p.key, "conv-1", "snd", "rcv", c.duration, std::string(c.plainBytes, 'a'));
    const auto out = p.open(record, c.duration);
    EXPECT_EQ(out.size(), c.opens ? c.plainBytes : 0u) << c.duration << "/" << c.plainBytes;
  }
  // The record's number is truncated toward zero.
  std::string record = sealNote(p.key, "conv-1", "snd", "rcv", 4000, "x");
  // The note still opens because the authenticated data is built from the caller's integer 4000,
  // not from the record's text. The replaced text is 17 characters long.
  record.replace(record.find("\"durationMs\":4000"), 17, "\"durationMs\":4000.9");
  EXPECT_EQ(p.open(record, 4000).size(), 1u);
}

// Some changes are caught by comparing fields before decryption, others by the GCM tag; both have
// to end in an empty result.
TEST(VoiceNoteCrypto, MetadataChangesFailClosed) {
  Pair p;
  const std::string good = sealNote(p.key, "conv-1", "snd", "rcv", 3000, "audio");
  // The unchanged note must open first, otherwise the empty results below would prove nothing.
  ASSERT_EQ(p.open(good, 3000).size(), 5u);
  EXPECT_TRUE(p.open(good, 3001).empty());                // announced duration differs
  // The record is not checked for ids; they enter the authenticated data, so exchanging them makes
  // the tag fail.
  EXPECT_TRUE(p.open(good, 3000, "rcv", "snd").empty());  // swapped ids
  EXPECT_TRUE(p.open(good, 3000, "snd", "other").empty());
  // Sealed over another duration than the record says.
  EXPECT_TRUE(
      p.open(sealNote(p.key, "conv-1", "snd", "rcv", 3000, "audio", std::string(12, '\x07'), 3001), 3001).empty());
  // Record members changed one at a time.
  auto changed = [&](const std::string& from, const std::string& to) {
    // If the text is not found, replace throws std::out_of_range, so a change that does not apply
    // cannot pass unnoticed.
    std::string r = good;
    r.replace(r.find(from), from.size(), to);
    return r;
  };
  EXPECT_TRUE(p.open(changed("AES-256-GCM", "AES-128-GCM"), 3000).empty());
  EXPECT_TRUE(p.open(changed("conv-1", "conv-2"), 3000).empty());
  // A duration given as a string is refused even though its digits match.
  EXPECT_TRUE(p.open(changed("\"durationMs\":3000", "\"durationMs\":\"3000\""), 3000).empty());
  for (size_t i = 0; i < 12; ++i) {
    std::string nonce(12, '\x07');
    // Flips one bit in a different nonce byte each round, so each of the 12 positions is shown to
    // matter.
    nonce[i] ^= 1;
    const JsonValue r = parsed(good);
    std::string altered = good;
    // The search relies on the sealed record carrying twelve 0x07 bytes as its nonce.
    const std::string oldNonce = app::base64Encode(std::string(12, '\x07'));
    altered.replace(altered.find(oldNonce), oldNonce.size(), app::base64Encode(nonce));
    EXPECT_TRUE(p.open(altered, 3000).empty()) << i;
  }
  // Any byte of ciphertext or tag.
  const JsonValue record = parsed(good);
  const auto sealed = app::noteBase64Decode(record.getString("ciphertext"));
  // "audio" gives 5 ciphertext bytes followed by the 16-byte tag, so the loop makes 21 altered
  // notes.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::vector<uint8_t> t = sealed;
    t[i] ^= 0x80;
    EXPECT_TRUE(p.open(changed(record.getString("ciphertext"), app::base64Encode(t.data(), t.size())), 3000).empty())
        << i;
  }
  // A nonce that is not 12 bytes.
  EXPECT_TRUE(
      p.open(changed(app::base64Encode(std::string(12, '\x07')), app::base64Encode(std::string(16, '\x07'))), 3000)
          .empty());
}

// Models one own key pair used toward several members: the pair is common, but each agreement
// derives its own key.
TEST(VoiceNoteCrypto, SharedKeyPairsDeriveDifferentKeysAndOutliveEachOther) {
  app::Agreement peerA, peerB;
  auto own = std::make_shared<app::Agreement>();
  auto toA = std::make_shared<app::Agreement>(app::Agreement::ShareKeyPair{}, *own);
  auto toB = std::make_shared<app::Agreement>(app::Agreement::ShareKeyPair{}, *own);
  EXPECT_TRUE(toA->sharesKeyPairWith(*own));
  EXPECT_EQ(toA->publicKeyDer(), own->publicKeyDer());
  // The key pair is reference counted, so dropping the agreement that created it must leave the
  // other two able to derive.
  own.reset();
  ASSERT_TRUE(app::deriveNoteKey(*toA, publicKeyB64(peerA), "group:g", "me", "a"));
  toA.reset();
  ASSERT_TRUE(app::deriveNoteKey(*toB, publicKeyB64(peerB), "group:g", "me", "b"));
  EXPECT_EQ(toB->key(), senderKey(peerB, *toB, "group:g", "b", "me"));
  // The key toward the first member must not equal the one toward the second, although the
  // conversation and the own key pair are the same.
  EXPECT_NE(toB->key(), senderKey(peerA, *toB, "group:g", "a", "me"));
}

TEST(VoiceNoteCrypto, WithoutKeyNothingOpens) {
  app::Agreement a;
  // The sizes are acceptable, 16 characters for a 12-byte nonce and 24 for 18 sealed bytes, and
  // the duration is the lowest allowed, so these fields do not cause the refusal.
  EXPECT_TRUE(app::openVoiceNote(a,
                                 parsed("{\"algorithm\":\"AES-256-GCM\",\"conversationId\":\"\",\"durationMs\":1,"
                                        "\"nonce\":\"BwcHBwcHBwcHBwcH\",\"ciphertext\":\"" +
                                        std::string(24, 'A') + "\"}"),
                                 "s", "r", 1)
                  .empty());
}

TEST(VoiceNoteCrypto, Pkcs8LoadReplacesOnlyForEcKeys) {
  app::Agreement source, target;
  // A raw key is generated here because its private half has to be exported as PKCS #8, while an
  // Agreement hands out just the public half.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  std::vector<uint8_t> der(static_cast<size_t>(i2d_PKCS8_PRIV_KEY_INFO(info, nullptr)));
  unsigned char* p = der.data();
  i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  PKCS8_PRIV_KEY_INFO_free(info);
  std::vector<uint8_t> pub(static_cast<size_t>(i2d_PUBKEY(key, nullptr)));
  p = pub.data();
  i2d_PUBKEY(key, &p);
  EVP_PKEY_free(key);
  // Taken before the bad load, to show that a failed load keeps the old pair.
  const auto before = target.publicKeyDer();
  EXPECT_FALSE(target.loadPrivateKeyPkcs8({1, 2, 3}));
  EXPECT_EQ(target.publicKeyDer(), before);
  EXPECT_TRUE(target.loadPrivateKeyPkcs8(der));
  // Comparing public keys proves that the loaded private key is the one now in use.
  EXPECT_EQ(target.publicKeyDer(), pub);
}

}  // namespace
