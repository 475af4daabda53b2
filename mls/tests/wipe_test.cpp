// Decrypted application data is wiped on every path that releases it, messages refused after
// decryption included. This program replaces the global operator new and delete: while a watch is
// on, every block handed back with its size is searched for the plaintext before it is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mls/src/crypto/aead.h"
#include "mls/src/group_state.h"
#include "mls/src/message_protection.h"
#include "mls/tests/test_support.h"

namespace {

// A plaintext that no other buffer of the program holds by chance.
const char kSecret[] = "wipe watch 5c0e91d7a4b3 application data";

std::atomic<bool> gWatching{false};
std::atomic<int> gUnwiped{0};

bool holdsSecret(const void* block, size_t size) {
  const size_t n = sizeof kSecret - 1;
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i + n <= size; ++i)
    if (std::memcmp(p + i, kSecret, n) == 0) return true;
  return false;
}

}  // namespace

// Byte vectors give their blocks back through the sized form, so every buffer of interest is seen.
void* operator new(size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, size_t size) noexcept {
  if (block && gWatching.load() && holdsSecret(block, size)) ++gUnwiped;
  std::free(block);
}

namespace mls {
namespace {

using testing::text;

// Counts the blocks freed with the plaintext still in them while it lives.
class Watch {
 public:
  Watch() {
    gUnwiped = 0;
    gWatching = true;
  }
  ~Watch() { gWatching = false; }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  int unwiped() const { return gUnwiped.load(); }
};

BytesView secret() { return asBytes(kSecret); }
// Compared in place: a plain copy for the comparison would itself be an unwiped block.
bool holdsTheSecret(const SecretBytes& data) { return constantTimeEqual(data, secret()); }

TEST(Wipe, TheWatchSeesPlainCopiesAndNotWipedOnes) {
  Watch watch;
  { Bytes plain = concat({secret()}); }
  EXPECT_EQ(watch.unwiped(), 1);
  { SecretBytes wiped(secret()); }
  EXPECT_EQ(watch.unwiped(), 1);
}

// A private message of leaf 1, sealed by hand around the given PrivateMessageContent bytes.
struct Sealer {
  Bytes encryptionSecret = Bytes(32, 3), senderDataSecret = Bytes(32, 4);

  PrivateMessage seal(BytesView content) const {
    PrivateMessage pm;
    pm.groupId = text("group");
    pm.epoch = 9;
    pm.contentType = ContentType::Application;
    SecretTree tree(encryptionSecret, 2);
    MessageKey mk = tree.nextForSending(1, RatchetKind::Application);
    const uint8_t guard[4] = {1, 2, 3, 4};
    Bytes nonce = mk.nonce.copyOut();
    for (int i = 0; i < 4; ++i) nonce[i] ^= guard[i];
    Writer aad;
    aad.opaque(pm.groupId);
    aad.u64(pm.epoch);
    aad.u8(uint8_t(pm.contentType));
    Bytes senderAad = aad.bytes();
    aad.opaque(pm.authenticatedData);
    pm.ciphertext = crypto::aeadSeal(mk.key, nonce, aad.bytes(), content);
    Writer sd;
    sd.u32(1);
    sd.u32(mk.generation);
    sd.raw(BytesView(guard, 4));
    SenderDataKey sdk = senderDataKey(senderDataSecret, pm.ciphertext);
    pm.encryptedSenderData = crypto::aeadSeal(sdk.key, sdk.nonce, senderAad, sd.bytes());
    return pm;
  }

  OpenedPrivateMessage open(const PrivateMessage& pm) const {
    SecretTree tree(encryptionSecret, 2);
    return fromPrivateMessage(pm, tree, senderDataSecret, [](uint32_t leaf) { return leaf < 2; });
  }
};

TEST(Wipe, ContentRefusedAfterDecryption) {
  Sealer s;
  const Bytes signature(60, 0x30);
  struct Case {
    const char* what;
    bool opens;
    Bytes tail;  // what follows the application data
  } cases[] = {
      {"well formed", true, concat({Bytes{60}, signature, Bytes(9, 0)})},
      {"non-zero padding", false, concat({Bytes{60}, signature, Bytes{0, 0, 1}})},
      {"no auth data", false, {}},
      {"signature longer than what is left", false, concat({Bytes{0x40, 80}, signature})},
  };
  for (const Case& c : cases) {
    Writer content;
    content.opaque(secret());
    content.raw(c.tail);
    SecretBytes plain = SecretBytes::adopt(content.take());
    PrivateMessage pm = s.seal(plain);
    Watch watch;
    if (c.opens) {
      OpenedPrivateMessage opened = s.open(pm);
      EXPECT_TRUE(holdsTheSecret(std::get<SecretBytes>(opened.content.content.body))) << c.what;
    } else {
      EXPECT_THROW(s.open(pm), DecodeError) << c.what;
    }
    EXPECT_EQ(watch.unwiped(), 0) << c.what;
  }
}

TEST(Wipe, SignatureRefusedAfterDecryption) {
  testing::TestKeyPackage a = testing::makeKeyPackage("a"), b = testing::makeKeyPackage("b");
  GroupState ga = GroupState::create(text("g"), a.keyPackage.leafNode, a.leafKey, a.signatureKey);
  CommitRequest req;
  req.byValue = {Proposal{AddProposal{b.keyPackage}}};
  CommitResult r = ga.commit(req, {});
  GroupState gb = GroupState::join(*r.welcome, b.keyPackage, b.initKey, b.leafKey, b.signatureKey, nullptr, {});
  ga = std::move(*r.next);

  AuthenticatedContent ac = ga.frame(SecretBytes(secret()), WireFormat::PrivateMessage);
  AuthenticatedContent forged = ac;
  forged.auth.signature[8] ^= 1;
  MlsMessage bad = ga.protect(forged, 32), good = ga.protect(ac, 32);
  Watch watch;
  EXPECT_THROW(gb.unprotect(bad), ProtocolError);
  EXPECT_EQ(watch.unwiped(), 0);
  // The same content, signed as it was, opens.
  AuthenticatedContent opened = gb.unprotect(good);
  EXPECT_TRUE(holdsTheSecret(std::get<SecretBytes>(opened.content.body)));
}

TEST(Wipe, SessionProtectAndUnprotect) {
  testing::Group g("alice");
  g.add("alice", {"bob"});
  Watch watch;
  Bytes message = g["alice"].protect(secret());
  {
    ReceivedMessage got = g["bob"].unprotect(message);
    EXPECT_TRUE(holdsTheSecret(got.plaintext));
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

}  // namespace
}  // namespace mls
