// Private-message padding: the encrypted content is padded to the block, and padding that is not
// all zero is refused.
#include <gtest/gtest.h>

#include "mls/src/crypto/aead.h"
#include "mls/src/message_protection.h"

namespace mls {
namespace {

// Fixed secrets let each test build several SecretTrees that derive the same keys, one for each
// role. Messages come from leaf 1 in epoch 9.
struct Epoch {
  Bytes encryptionSecret = Bytes(32, 3), senderDataSecret = Bytes(32, 4);
  GroupContext context;
  EcKey signer = EcKey::generate();
  Epoch() {
    context.groupId = toBytes("group");
    context.epoch = 9;
  }
  AuthenticatedContent application(size_t length) {
    AuthenticatedContent ac;
    ac.content.groupId = context.groupId;
    ac.content.epoch = context.epoch;
    ac.content.sender = Sender{SenderType::Member, 1};
    ac.content.body = SecretBytes(Bytes(length, 0x61));
    // Signing comes last because the signature covers the group id, epoch, sender and body set
    // above.
    signContent(ac, signer, context);
    return ac;
  }
};

// Has to match byte for byte what the library authenticates, or aeadOpen throws. It leaves out
// authenticatedData, which only contentAad adds.
Bytes senderDataAad(const PrivateMessage& pm) {
  Writer w;
  w.opaque(pm.groupId);
  w.u64(pm.epoch);
  w.u8(uint8_t(pm.contentType));
  return w.take();
}

Bytes contentAad(const PrivateMessage& pm) {
  Writer w;
  w.opaque(pm.groupId);
  w.u64(pm.epoch);
  w.u8(uint8_t(pm.contentType));
  w.opaque(pm.authenticatedData);
  return w.take();
}

// Matches the trees of two leaves used here, so the sender, leaf 1, is accepted.
auto anyLeaf = [](uint32_t leaf) { return leaf < 2; };

TEST(Protection, ContentIsPaddedToTheBlock) {
  Epoch s;
  for (size_t length : {0, 1, 31, 32, 33, 200}) {
    // A new tree for each length, so every message uses generation 0.
    SecretTree tree(s.encryptionSecret, 2);
    PrivateMessage pm = toPrivateMessage(s.application(length), tree, s.senderDataSecret, 32);
    EXPECT_EQ((pm.ciphertext.size() - crypto::kAeadTagLength) % 32, 0u) << length;
    SecretTree receiver(s.encryptionSecret, 2);
    auto opened = fromPrivateMessage(pm, receiver, s.senderDataSecret, anyLeaf);
    EXPECT_EQ(std::get<SecretBytes>(opened.content.content.body).copyOut(), Bytes(length, 0x61));
  }
}

TEST(Protection, NonZeroPaddingIsRefused) {
  Epoch s;
  // `keys` is a third tree that lets the test fetch the message key itself, leaving the receiver
  // created later untouched.
  SecretTree sender(s.encryptionSecret, 2), keys(s.encryptionSecret, 2);
  PrivateMessage pm = toPrivateMessage(s.application(5), sender, s.senderDataSecret, 32);

  // Open both layers by hand, set one padding byte, and seal them again.
  SenderDataKey first = senderDataKey(s.senderDataSecret, pm.ciphertext);
  SecretBytes senderData = crypto::aeadOpen(first.key, first.nonce, senderDataAad(pm), pm.encryptedSenderData);
  MessageKey mk = keys.keyFor(1, RatchetKind::Application, 0);
  Bytes nonce = mk.nonce.copyOut();
  // The sender data holds the leaf index, the generation and a reuse guard, four bytes each. The
  // guard therefore starts at byte 8 and is XORed into the first four nonce bytes.
  for (int i = 0; i < 4; ++i) nonce[i] ^= senderData[8 + i];
  SecretBytes content = crypto::aeadOpen(mk.key, nonce, contentAad(pm), pm.ciphertext);
  // Confirms that the last byte is padding. With a 71-byte signature the content is 1 + 5 + 2 + 71
  // = 79 bytes, padded to 96.
  ASSERT_EQ(content[content.size() - 1], 0);
  content[content.size() - 1] = 1;
  pm.ciphertext = crypto::aeadSeal(mk.key, nonce, contentAad(pm), content);
  // The sender data key depends on the ciphertext, so sealing the content again calls for a new
  // key and a newly sealed sender data.
  SenderDataKey second = senderDataKey(s.senderDataSecret, pm.ciphertext);
  pm.encryptedSenderData = crypto::aeadSeal(second.key, second.nonce, senderDataAad(pm), senderData);

  SecretTree receiver(s.encryptionSecret, 2);
  EXPECT_THROW(fromPrivateMessage(pm, receiver, s.senderDataSecret, anyLeaf), DecodeError);
  // With the byte back at zero the same message opens.
  content[content.size() - 1] = 0;
  pm.ciphertext = crypto::aeadSeal(mk.key, nonce, contentAad(pm), content);
  SenderDataKey third = senderDataKey(s.senderDataSecret, pm.ciphertext);
  pm.encryptedSenderData = crypto::aeadSeal(third.key, third.nonce, senderDataAad(pm), senderData);
  // The same receiver is used again, so this also shows that the refused message did not use up
  // generation 0.
  EXPECT_NO_THROW(fromPrivateMessage(pm, receiver, s.senderDataSecret, anyLeaf));
}

TEST(Protection, SenderDataMustNameAMember) {
  Epoch s;
  SecretTree sender(s.encryptionSecret, 2), receiver(s.encryptionSecret, 2);
  PrivateMessage pm = toPrivateMessage(s.application(5), sender, s.senderDataSecret, 0);
  // The message itself is genuine; only the predicate, which rejects every leaf, can cause the
  // refusal.
  EXPECT_THROW(fromPrivateMessage(pm, receiver, s.senderDataSecret, [](uint32_t) { return false; }), ProtocolError);
}

}  // namespace
}  // namespace mls
