#include "mls/src/crypto/ecdsa_check.h"

#include <openssl/ecdsa.h>
#include <openssl/err.h>

#include <cstring>

#include "mls/src/crypto/hash.h"
#include "mls/src/crypto/openssl_util.h"
#include "mls/src/crypto/p256.h"

namespace mls::crypto {

namespace {

using SigPtr = ivra::OsslPtr<ECDSA_SIG, ECDSA_SIG_free>;
constexpr size_t kMaxDer = 2 * kP256ScalarLength + 8;  // SEQUENCE of two INTEGERs of at most 33 bytes

// The key as a point of the curve, or null for anything but an uncompressed point on it.
ivra::EcPointPtr decodeKey(BytesView publicKey, BN_CTX* bn) {
  if (publicKey.size() != kP256PublicLength || publicKey[0] != 0x04) return nullptr;
  const EC_GROUP* group = p256Group();
  ivra::EcPointPtr q(checkPtr(EC_POINT_new(group), "point"));
  if (EC_POINT_oct2point(group, q.get(), publicKey.data(), publicKey.size(), bn) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return q;
}

// r and s of a strictly encoded signature, each in [1, n-1]; false otherwise.
bool decodeSignature(BytesView signature, ivra::BnPtr& r, ivra::BnPtr& s) {
  if (signature.empty() || signature.size() > kMaxDer) return false;
  const unsigned char* at = signature.data();
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &at, long(signature.size())));
  unsigned char der[kMaxDer];
  unsigned char* out = der;
  // The one encoding of its (r, s): decoding is lenient, so re-encode and compare.
  if (!sig || at != signature.data() + signature.size() || i2d_ECDSA_SIG(sig.get(), nullptr) != int(signature.size()) ||
      i2d_ECDSA_SIG(sig.get(), &out) != int(signature.size()) ||
      std::memcmp(der, signature.data(), signature.size()) != 0) {
    ERR_clear_error();
    return false;
  }
  const BIGNUM *sr = nullptr, *ss = nullptr;
  ECDSA_SIG_get0(sig.get(), &sr, &ss);
  const BIGNUM* n = EC_GROUP_get0_order(p256Group());
  for (const BIGNUM* v : {sr, ss})
    if (BN_is_zero(v) || BN_is_negative(v) || BN_ucmp(v, n) >= 0) return false;
  r.reset(checkPtr(BN_dup(sr), "bn"));
  s.reset(checkPtr(BN_dup(ss), "bn"));
  return true;
}

// SHA-256 of the parts as a number; as long as the order, so no truncation (u1 reduces it).
ivra::BnPtr digestNumber(std::initializer_list<BytesView> message) {
  ivra::MdCtxPtr md(checkPtr(EVP_MD_CTX_new(), "digest context"));
  check(EVP_DigestInit_ex(md.get(), sha256Md(), nullptr), "digest init");
  for (BytesView part : message)
    if (!part.empty()) check(EVP_DigestUpdate(md.get(), part.data(), part.size()), "digest update");
  uint8_t digest[kHashLength];
  unsigned int len = 0;
  check(EVP_DigestFinal_ex(md.get(), digest, &len), "digest final");
  return ivra::BnPtr(checkPtr(BN_bin2bn(digest, int(len), nullptr), "digest number"));
}

// With w = s^-1 mod n: the x coordinate of (e w) G + (r w) Q, reduced mod n, equals r.
bool equationHolds(const EC_POINT* q, const BIGNUM* e, const BIGNUM* r, const BIGNUM* w, BN_CTX* bn) {
  const EC_GROUP* group = p256Group();
  const BIGNUM* n = EC_GROUP_get0_order(group);
  BN_CTX_start(bn);
  BIGNUM* u1 = BN_CTX_get(bn);
  BIGNUM* u2 = BN_CTX_get(bn);
  BIGNUM* x = BN_CTX_get(bn);
  bool ok = false;
  if (x && BN_mod_mul(u1, e, w, n, bn) == 1 && BN_mod_mul(u2, r, w, n, bn) == 1) {
    ivra::EcPointPtr p(checkPtr(EC_POINT_new(group), "point"));
    check(EC_POINT_mul(group, p.get(), u1, q, u2, bn), "verify multiplication");
    if (!EC_POINT_is_at_infinity(group, p.get())) {
      check(EC_POINT_get_affine_coordinates(group, p.get(), x, nullptr, bn), "verify point");
      check(BN_nnmod(x, x, n, bn), "verify reduction");
      ok = BN_cmp(x, r) == 0;
    }
  }
  BN_CTX_end(bn);
  return ok;
}

}  // namespace

bool ecdsaVerify(BytesView publicKey, std::initializer_list<BytesView> message, BytesView signature) {
  ivra::BnCtxPtr bn(checkPtr(BN_CTX_new(), "bn context"));
  ivra::EcPointPtr q = decodeKey(publicKey, bn.get());
  ivra::BnPtr r, s;
  if (!q || !decodeSignature(signature, r, s)) return false;
  ivra::BnPtr e = digestNumber(message);
  ivra::BnPtr w(checkPtr(BN_mod_inverse(nullptr, s.get(), EC_GROUP_get0_order(p256Group()), bn.get()), "inverse"));
  return equationHolds(q.get(), e.get(), r.get(), w.get(), bn.get());
}

bool ecdsaVerify(BytesView publicKey, BytesView message, BytesView signature) {
  return ecdsaVerify(publicKey, {message}, signature);
}

void SignatureBatch::add(BytesView publicKey, std::initializer_list<BytesView> message, BytesView signature) {
  ivra::BnCtxPtr bn(checkPtr(BN_CTX_new(), "bn context"));
  Item item;
  item.key = decodeKey(publicKey, bn.get());
  if (item.key && decodeSignature(signature, item.r, item.s))
    item.e = digestNumber(message);
  else
    item.key.reset();
  mItems.push_back(std::move(item));
}

std::vector<bool> SignatureBatch::verify() const {
  std::vector<bool> ok(mItems.size(), false);
  std::vector<const Item*> good;
  for (const Item& item : mItems)
    if (item.key) good.push_back(&item);
  if (good.empty()) return ok;
  ivra::BnCtxPtr bn(checkPtr(BN_CTX_new(), "bn context"));
  const BIGNUM* n = EC_GROUP_get0_order(p256Group());
  // prefix[i] = s0 s1 ... si; one inverse of the whole product, then each si^-1 from it.
  std::vector<ivra::BnPtr> prefix(good.size());
  for (size_t i = 0; i < good.size(); ++i) {
    prefix[i].reset(checkPtr(BN_new(), "bn"));
    if (i == 0)
      checkPtr(BN_copy(prefix[i].get(), good[i]->s.get()), "bn");
    else
      check(BN_mod_mul(prefix[i].get(), prefix[i - 1].get(), good[i]->s.get(), n, bn.get()), "batch product");
  }
  // Every s is in [1, n-1] and n is prime, so the product has an inverse.
  ivra::BnPtr inv(checkPtr(BN_mod_inverse(nullptr, prefix.back().get(), n, bn.get()), "inverse"));
  ivra::BnPtr w(checkPtr(BN_new(), "bn"));
  std::vector<bool> goodOk(good.size());
  for (size_t i = good.size(); i-- > 0;) {
    if (i == 0) {
      checkPtr(BN_copy(w.get(), inv.get()), "bn");
    } else {
      check(BN_mod_mul(w.get(), inv.get(), prefix[i - 1].get(), n, bn.get()), "batch inverse");
      check(BN_mod_mul(inv.get(), inv.get(), good[i]->s.get(), n, bn.get()), "batch inverse");
    }
    goodOk[i] = equationHolds(good[i]->key.get(), good[i]->e.get(), good[i]->r.get(), w.get(), bn.get());
  }
  for (size_t i = 0, g = 0; i < mItems.size(); ++i)
    if (mItems[i].key) ok[i] = goodOk[g++];
  return ok;
}

}  // namespace mls::crypto
