// Message keys: out-of-order delivery inside the window, replays, jumps beyond it, eviction of
// the oldest kept keys, and keys that are not used up by a failed check.
#include <gtest/gtest.h>

#include "mls/src/secret_tree.h"

namespace mls {
namespace {

Bytes rootSecret() { return Bytes(32, 0x42); }

TEST(SecretTree, SenderAndReceiverAgreeOutOfOrder) {
  SecretTree sender(rootSecret(), 4), receiver(rootSecret(), 4);
  std::vector<MessageKey> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(sender.nextForSending(2, RatchetKind::Application));
  for (int i = 5; i >= 0; --i) {
    MessageKey k = receiver.keyFor(2, RatchetKind::Application, uint32_t(i));
    EXPECT_TRUE(k.key == sent[i].key) << i;
    EXPECT_TRUE(k.nonce == sent[i].nonce) << i;
    receiver.consume(2, RatchetKind::Application, uint32_t(i));
  }
  // Every generation is used once only.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_THROW(receiver.keyFor(2, RatchetKind::Application, i), ProtocolError);
  // Handshake and application ratchets are separate; other leaves are untouched.
  EXPECT_FALSE(receiver.keyFor(2, RatchetKind::Handshake, 0).key == sent[0].key);
  EXPECT_NO_THROW(receiver.keyFor(3, RatchetKind::Application, 0));
  EXPECT_THROW(receiver.keyFor(4, RatchetKind::Application, 0), ProtocolError);
}

TEST(SecretTree, KeyForAloneUsesNothingUp) {
  SecretTree t(rootSecret(), 2);
  MessageKey a = t.keyFor(1, RatchetKind::Handshake, 3);
  MessageKey b = t.keyFor(1, RatchetKind::Handshake, 3);
  EXPECT_TRUE(a.key == b.key);
  t.consume(1, RatchetKind::Handshake, 3);
  EXPECT_THROW(t.keyFor(1, RatchetKind::Handshake, 3), ProtocolError);
  EXPECT_NO_THROW(t.keyFor(1, RatchetKind::Handshake, 0));  // skipped, kept for a late message
}

TEST(SecretTree, WindowLimits) {
  RatchetPolicy policy;
  policy.maxForward = 10;
  policy.maxRetained = 3;
  SecretTree t(rootSecret(), 2, policy);
  EXPECT_THROW(t.keyFor(0, RatchetKind::Application, 11), ProtocolError);
  EXPECT_NO_THROW(t.keyFor(0, RatchetKind::Application, 10));
  t.consume(0, RatchetKind::Application, 10);
  // Ten generations were skipped but only the three newest are kept.
  for (uint32_t g = 0; g < 7; ++g) EXPECT_THROW(t.keyFor(0, RatchetKind::Application, g), ProtocolError) << g;
  for (uint32_t g = 7; g < 10; ++g) EXPECT_NO_THROW(t.keyFor(0, RatchetKind::Application, g)) << g;
}

TEST(SecretTree, StoredAndRestoredTreeContinues) {
  SecretTree a(rootSecret(), 8);
  a.consume(5, RatchetKind::Application, 2);
  Writer w;
  a.encode(w);
  Reader r(w.bytes());
  SecretTree b = SecretTree::decode(r);
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(b.keyFor(5, RatchetKind::Application, 1).key == a.keyFor(5, RatchetKind::Application, 1).key);
  EXPECT_THROW(b.keyFor(5, RatchetKind::Application, 2), ProtocolError);
  EXPECT_TRUE(b.keyFor(6, RatchetKind::Handshake, 0).key == a.keyFor(6, RatchetKind::Handshake, 0).key);
}

}  // namespace
}  // namespace mls
