// The primitives refuse what they must: forged tags and signatures, points off the curve,
// scalars outside [1, n-1].
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <string>

#include "mls/src/crypto/aead.h"
#include "mls/src/crypto/ecdsa_check.h"
#include "mls/src/crypto/hpke.h"
#include "mls/src/crypto/p256.h"
#include "mls/src/suite.h"

namespace mls {
namespace {

using crypto::EcKey;

TEST(Crypto, AeadRefusesAnyChange) {
  Bytes key(16, 1), nonce(12, 2), aad = toBytes("aad"), pt = toBytes("plaintext");
  Bytes ct = crypto::aeadSeal(key, nonce, aad, pt);
  EXPECT_EQ(crypto::aeadOpen(key, nonce, aad, ct).copyOut(), pt);
  // The loop runs over the tag as well as the encrypted bytes, since both are in `ct`; a change in
  // either has to fail authentication.
  for (size_t i = 0; i < ct.size(); ++i) {
    Bytes t = ct;
    t[i] ^= 0x01;
    EXPECT_THROW(crypto::aeadOpen(key, nonce, aad, t), ProtocolError) << i;
  }
  EXPECT_THROW(crypto::aeadOpen(key, nonce, toBytes("aae"), ct), ProtocolError);
  // Fifteen bytes are fewer than one 16-byte GCM tag. An unsigned "size minus tag length" would
  // wrap round here, so the length has to be checked first.
  EXPECT_THROW(crypto::aeadOpen(key, nonce, aad, Bytes(15)), ProtocolError);
}

TEST(Crypto, KeysAreRefusedOutsideTheCurve) {
  Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  Bytes orderMinusOne = order;
  // The last byte of the order is 0x51, so this gives 0x50 without a borrow: n - 1, the largest
  // scalar that is allowed.
  orderMinusOne.back() -= 1;
  EXPECT_THROW(EcKey::fromPrivate(Bytes(32, 0)), ProtocolError);
  EXPECT_THROW(EcKey::fromPrivate(order), ProtocolError);
  EXPECT_THROW(EcKey::fromPrivate(Bytes(31, 1)), ProtocolError);
  EXPECT_NO_THROW(EcKey::fromPrivate(orderMinusOne));

  EcKey k = EcKey::generate();
  Bytes pub = k.publicKey();
  EXPECT_NO_THROW(EcKey::fromPublic(pub));
  Bytes offCurve = pub;
  // The key is 65 bytes: 0x04, then X and Y of 32 bytes each, so index 64 is the last byte of Y.
  // One X has only two matching Y values, so the changed one is off the curve, barring a
  // negligible chance.
  offCurve[64] ^= 1;
  EXPECT_THROW(EcKey::fromPublic(offCurve), ProtocolError);
  Bytes compressed(pub.begin(), pub.begin() + 33);
  // 0x02 followed by X is a well-formed compressed point with a valid X, so the refusal here
  // concerns the format and not the curve.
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
  // Right length and right first byte, but not a curve point: verification answers false for a bad
  // key instead of throwing.
  EXPECT_FALSE(verifyWithLabel(Bytes(65, 4), "LabelA", content, sig));

  // One ciphertext serves all four cases below. Each failing case changes just one of label,
  // context and private key, so each is shown to matter alone.
  auto ct = encryptWithLabel(k.publicKey(), "LabelA", toBytes("ctx"), content);
  EXPECT_EQ(decryptWithLabel(k, "LabelA", toBytes("ctx"), ct.kemOutput, ct.ciphertext).copyOut(), content);
  EXPECT_THROW(decryptWithLabel(k, "LabelB", toBytes("ctx"), ct.kemOutput, ct.ciphertext), ProtocolError);
  EXPECT_THROW(decryptWithLabel(k, "LabelA", toBytes("ctY"), ct.kemOutput, ct.ciphertext), ProtocolError);
  EXPECT_THROW(decryptWithLabel(EcKey::generate(), "LabelA", toBytes("ctx"), ct.kemOutput, ct.ciphertext),
               ProtocolError);
}

// DER of (r, s) with r and s given as big-endian magnitudes.
Bytes derSignature(const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // set0 hands both numbers over to `sig`, so freeing `sig` frees them too. Neither call checks a
  // range, which lets the tests encode 0 or n as r or s.
  ECDSA_SIG_set0(sig, BN_bin2bn(r.data(), int(r.size()), nullptr), BN_bin2bn(s.data(), int(s.size()), nullptr));
  unsigned char* der = nullptr;
  // With `der` null, i2d allocates the buffer itself, hence the OPENSSL_free after the copy.
  int len = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// (r, s) of a DER signature as 32-byte big-endian values.
std::pair<Bytes, Bytes> signatureParts(const Bytes& der) {
  // d2i moves the pointer it is given past the bytes it has read, so it gets a separate variable.
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
  const BIGNUM *r, *s;
  // get0 only lends r and s, which still belong to `sig`; they have to be copied out before it is
  // freed.
  ECDSA_SIG_get0(sig, &r, &s);
  Bytes rb(32), sb(32);
  // Padding keeps the width fixed: an r that fits in 31 bytes gets one leading zero.
  BN_bn2binpad(r, rb.data(), 32);
  BN_bn2binpad(s, sb.data(), 32);
  ECDSA_SIG_free(sig);
  return {rb, sb};
}

// n - v for a 32-byte v below the group order n.
Bytes orderMinus(const Bytes& v) {
  BIGNUM* n = BN_new();
  BN_hex2bn(&n, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  BIGNUM* x = BN_bin2bn(v.data(), int(v.size()), nullptr);
  BN_sub(x, n, x);
  Bytes out(32);
  BN_bn2binpad(x, out.data(), 32);
  BN_free(x);
  BN_free(n);
  return out;
}

// The check from the key's bytes runs the verification equation itself; it must agree with
// OpenSSL's own ECDSA check on every signature, good or malformed, and refuse what that refuses.
TEST(Crypto, SignatureCheckFromKeyBytesAgreesWithOpenssl) {
  const Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  for (int round = 0; round < 4; ++round) {
    EcKey k = EcKey::generate();
    const Bytes message = toBytes("message " + std::to_string(round));
    const Bytes sig = crypto::ecdsaSign(k, message);
    // Runs both checks on the same input, expects the same verdict and returns it, so a caller can
    // also assert which verdict it is. A key that fromPublic refuses counts as "does not verify",
    // because the check from bytes reports such a key as false.
    auto agree = [&](const Bytes& key, const Bytes& m, const Bytes& candidate) {
      bool viaOpenssl = false;
      try {
        viaOpenssl = crypto::ecdsaVerify(EcKey::fromPublic(key), m, candidate);
      } catch (const ProtocolError&) {}
      const bool viaBytes = crypto::ecdsaVerify(BytesView(key), BytesView(m), BytesView(candidate));
      EXPECT_EQ(viaBytes, viaOpenssl) << toHex(candidate);
      return viaBytes;
    };
    EXPECT_TRUE(agree(k.publicKey(), message, sig));
    // In parts, the message is the same message.
    EXPECT_TRUE(crypto::ecdsaVerify(k.publicKey(), {BytesView(message).first(3), BytesView(message).subspan(3)}, sig));

    const auto [r, s] = signatureParts(sig);
    // Negating s negates the point that verification computes, and a point and its negative share
    // their X coordinate, so r still matches.
    EXPECT_TRUE(agree(k.publicKey(), message, derSignature(r, orderMinus(s)))) << "s and n - s both verify";
    struct Bad {
      const char* what;
      Bytes der;
    } bad[] = {
        {"r = 0", derSignature(Bytes{0}, s)},
        {"s = 0", derSignature(r, Bytes{0})},
        {"r = n", derSignature(order, s)},
        {"s = n", derSignature(r, order)},
        {"r and s swapped", derSignature(s, r)},
        {"trailing byte", concat({sig, Bytes{0}})},
        {"empty", Bytes{}},
        {"truncated", Bytes(sig.begin(), sig.end() - 1)},
    };
    for (const Bad& b : bad) {
      SCOPED_TRACE(b.what);
      EXPECT_FALSE(agree(k.publicKey(), message, b.der));
    }
    // Non-minimal DER: a padded integer, a long-form length.
    Bytes padded = sig;
    // Byte 1 is the length of the sequence and byte 3 that of r, whose value starts at byte 4.
    // Both lengths grow by one for the inserted zero, e.g. 30 45 02 20 becomes 30 46 02 21 00, so
    // only the needless padding is wrong.
    padded[1] = uint8_t(padded[1] + 1);
    padded[3] = uint8_t(padded[3] + 1);
    padded.insert(padded.begin() + 4, 0x00);
    EXPECT_FALSE(agree(k.publicKey(), message, padded)) << "padded r";
    Bytes longForm = sig;
    // 0x81 announces one length byte, so 30 45 becomes 30 81 45. DER requires the short form for
    // lengths below 128.
    longForm.insert(longForm.begin() + 1, 0x81);
    EXPECT_FALSE(agree(k.publicKey(), message, longForm)) << "long-form length";
    for (size_t i = 0; i < sig.size(); ++i) {
      Bytes t = sig;
      // The flipped bit moves with the index, so tags, lengths and both integers are hit at
      // varying bit positions.
      t[i] ^= uint8_t(1u << (i % 8));
      EXPECT_FALSE(agree(k.publicKey(), message, t)) << "bit flipped in byte " << i;
    }
    Bytes otherMessage = message;
    otherMessage.back() ^= 1;
    EXPECT_FALSE(agree(k.publicKey(), otherMessage, sig));
    EXPECT_FALSE(agree(EcKey::generate().publicKey(), message, sig));
    Bytes offCurve = k.publicKey();
    offCurve[64] ^= 1;
    EXPECT_FALSE(crypto::ecdsaVerify(BytesView(offCurve), BytesView(message), BytesView(sig)));
    // The first 33 bytes are 0x04 and X, a cut-off uncompressed key.
    EXPECT_FALSE(crypto::ecdsaVerify(BytesView(k.publicKey()).first(33), BytesView(message), BytesView(sig)));
  }
}

// A batch gives each signature the verdict it gets alone, whatever else is in the batch.
TEST(Crypto, SignatureBatchJudgesEachSignatureAlone) {
  std::vector<EcKey> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(EcKey::generate());
  struct Entry {
    Bytes key, message, signature;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    const Bytes m = toBytes("leaf " + std::to_string(i));
    entries.push_back({keys[i].publicKey(), m, crypto::ecdsaSign(keys[i], m)});
  }
  Bytes flipped = entries[1].signature;
  flipped[flipped.size() / 2] ^= 4;
  entries.push_back({keys[0].publicKey(), toBytes("leaf 0"), flipped});               // bad signature
  entries.push_back({keys[2].publicKey(), toBytes("leaf 3"), entries[3].signature});  // wrong key
  entries.push_back({Bytes(65, 4), toBytes("leaf 4"), entries[4].signature});         // not a point
  entries.push_back({keys[4].publicKey(), toBytes("leaf 4"), Bytes{0x30, 0x00}});     // malformed
  const auto [r, s] = signatureParts(entries[2].signature);
  entries.push_back({keys[2].publicKey(), toBytes("leaf 2"), derSignature(r, orderMinus(s))});  // high S, good
  // 99 lies past the ten entries and leaves none out; 0 drops a good entry and 5 a bad one. The
  // other verdicts must stay the same and keep their order.
  for (size_t skip : {size_t(99), size_t(0), size_t(5)}) {
    crypto::SignatureBatch batch;
    std::vector<bool> alone;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i == skip) continue;
      const Entry& e = entries[i];
      batch.add(e.key, {e.message}, e.signature);
      alone.push_back(crypto::ecdsaVerify(BytesView(e.key), BytesView(e.message), BytesView(e.signature)));
    }
    EXPECT_EQ(batch.verify(), alone) << "without entry " << skip;
  }
  // Spelled out because comparing with the single check alone would miss an error that both share.
  const std::vector<bool> want = {true, true, true, true, true, false, false, false, false, true};
  crypto::SignatureBatch all;
  for (const Entry& e : entries) all.add(e.key, {e.message}, e.signature);
  EXPECT_EQ(all.verify(), want);
  // With no usable entry left to combine, the batch still has to return one verdict for the entry
  // it was given.
  crypto::SignatureBatch onlyBad;
  onlyBad.add(Bytes(65, 4), {toBytes("x")}, entries[0].signature);
  EXPECT_EQ(onlyBad.verify(), std::vector<bool>{false});
  EXPECT_TRUE(crypto::SignatureBatch().verify().empty());
}

TEST(Crypto, SecretBytesAreWipedAndCompared) {
  SecretBytes a(Bytes{1, 2, 3});
  SecretBytes b = a;
  EXPECT_TRUE(a == b);
  // Changing the copy must leave `a` alone; if the two shared storage they would still compare
  // equal.
  b[2] = 4;
  EXPECT_FALSE(a == b);
  a.clear();
  EXPECT_TRUE(a.empty());
  SecretBytes moved = std::move(b);
  // The moved-from object has to be empty, so that a move leaves no second copy of the secret
  // behind.
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.size(), 3u);
}

}  // namespace
}  // namespace mls
