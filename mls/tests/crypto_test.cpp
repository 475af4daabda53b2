// The primitives refuse what they must: forged tags and signatures, points off the curve,
// scalars outside [1, n-1].
#include <gtest/gtest.h>

#include "mls/src/crypto/aead.h"
#include "mls/src/crypto/hpke.h"
#include "mls/src/suite.h"

namespace mls {
namespace {

using crypto::EcKey;

TEST(Crypto, AeadRefusesAnyChange) {
  Bytes key(16, 1), nonce(12, 2), aad = toBytes("aad"), pt = toBytes("plaintext");
  Bytes ct = crypto::aeadSeal(key, nonce, aad, pt);
  EXPECT_EQ(crypto::aeadOpen(key, nonce, aad, ct).copyOut(), pt);
  for (size_t i = 0; i < ct.size(); ++i) {
    Bytes t = ct;
    t[i] ^= 0x01;
    EXPECT_THROW(crypto::aeadOpen(key, nonce, aad, t), ProtocolError) << i;
  }
  EXPECT_THROW(crypto::aeadOpen(key, nonce, toBytes("aae"), ct), ProtocolError);
  EXPECT_THROW(crypto::aeadOpen(key, nonce, aad, Bytes(15)), ProtocolError);
}

TEST(Crypto, KeysAreRefusedOutsideTheCurve) {
  Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  Bytes orderMinusOne = order;
  orderMinusOne.back() -= 1;
  EXPECT_THROW(EcKey::fromPrivate(Bytes(32, 0)), ProtocolError);
  EXPECT_THROW(EcKey::fromPrivate(order), ProtocolError);
  EXPECT_THROW(EcKey::fromPrivate(Bytes(31, 1)), ProtocolError);
  EXPECT_NO_THROW(EcKey::fromPrivate(orderMinusOne));

  EcKey k = EcKey::generate();
  Bytes pub = k.publicKey();
  EXPECT_NO_THROW(EcKey::fromPublic(pub));
  Bytes offCurve = pub;
  offCurve[64] ^= 1;
  EXPECT_THROW(EcKey::fromPublic(offCurve), ProtocolError);
  Bytes compressed(pub.begin(), pub.begin() + 33);
  compressed[0] = 0x02;
  EXPECT_THROW(EcKey::fromPublic(compressed), ProtocolError);
  EXPECT_EQ(EcKey::fromPrivate(k.privateScalar()).publicKey(), pub);
}

TEST(Crypto, LabelledSignaturesAndEncryptionBindTheirLabel) {
  EcKey k = EcKey::generate();
  Bytes content = toBytes("content");
  Bytes sig = signWithLabel(k, "LabelA", content);
  EXPECT_TRUE(verifyWithLabel(k.publicKey(), "LabelA", content, sig));
  EXPECT_FALSE(verifyWithLabel(k.publicKey(), "LabelB", content, sig));
  EXPECT_FALSE(verifyWithLabel(k.publicKey(), "LabelA", toBytes("contenT"), sig));
  EXPECT_FALSE(verifyWithLabel(EcKey::generate().publicKey(), "LabelA", content, sig));
  EXPECT_FALSE(verifyWithLabel(Bytes(65, 4), "LabelA", content, sig));

  auto ct = encryptWithLabel(k.publicKey(), "LabelA", toBytes("ctx"), content);
  EXPECT_EQ(decryptWithLabel(k, "LabelA", toBytes("ctx"), ct.kemOutput, ct.ciphertext).copyOut(), content);
  EXPECT_THROW(decryptWithLabel(k, "LabelB", toBytes("ctx"), ct.kemOutput, ct.ciphertext), ProtocolError);
  EXPECT_THROW(decryptWithLabel(k, "LabelA", toBytes("ctY"), ct.kemOutput, ct.ciphertext), ProtocolError);
  EXPECT_THROW(decryptWithLabel(EcKey::generate(), "LabelA", toBytes("ctx"), ct.kemOutput, ct.ciphertext),
               ProtocolError);
}

TEST(Crypto, SecretBytesAreWipedAndCompared) {
  SecretBytes a(Bytes{1, 2, 3});
  SecretBytes b = a;
  EXPECT_TRUE(a == b);
  b[2] = 4;
  EXPECT_FALSE(a == b);
  a.clear();
  EXPECT_TRUE(a.empty());
  SecretBytes moved = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.size(), 3u);
}

}  // namespace
}  // namespace mls
