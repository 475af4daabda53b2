/*
 * Wraps OpenSSL's P-256 operations behind EcKey and a few free functions. Generation, scalar
 * import and point import each end with an EVP_PKEY handle plus the encoded public point cached
 * beside it, so reading the public key needs no OpenSSL call. Signing, verifying and ecdh work
 * from that handle. Malformed key input raises ProtocolError, asking for a private part that is
 * not there raises StateError, and a failed OpenSSL call raises CryptoError.
 */
#include "mls/src/crypto/p256.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>

#include "mls/errors.h"
#include "mls/src/crypto/hash.h"
#include "mls/src/crypto/openssl_util.h"

namespace mls::crypto {

namespace {

// Exclusive upper bound for private scalars, stored big-endian so that a byte-wise memcmp orders
// values as numbers.
const uint8_t kOrder[kP256ScalarLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                           0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
char kGroupName[] = "prime256v1";

// The 65 bytes are one format byte, 0x04 for uncompressed, then 32 bytes each for x and y. The
// check keeps mPublic in the one form that fromPublic accepts.
Bytes publicOf(EVP_PKEY* key) {
  Bytes out(kP256PublicLength);
  size_t len = 0;
  check(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len),
        "public key export");
  if (len != kP256PublicLength || out[0] != 0x04) throw CryptoError("public key export gave a compressed point");
  return out;
}

// Returns null when OpenSSL refuses the parameters and leaves its error queued, so the caller's
// throwOpenssl can name its own step and still report the reason.
ivra::PkeyPtr fromParams(const OSSL_PARAM* params, int selection) {
  ivra::PkeyCtxPtr ctx(checkPtr(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "key context"));
  check(EVP_PKEY_fromdata_init(ctx.get()), "key import init");
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, const_cast<OSSL_PARAM*>(params)) <= 0 || !key) return nullptr;
  return ivra::PkeyPtr(key);
}

// A key that holds only the curve's parameters, made once for the process and only read afterwards:
// building the group from its name costs more than a signature check's arithmetic.
const EVP_PKEY* parameterKey() {
  // The local static is initialised once even with several threads, and a throw inside the lambda
  // leaves it unset so that the next call tries again.
  static EVP_PKEY* const key = [] {
    ivra::ParamBldPtr bld(checkPtr(OSSL_PARAM_BLD_new(), "param builder"));
    check(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0), "param");
    ivra::ParamPtr params(checkPtr(OSSL_PARAM_BLD_to_param(bld.get()), "params"));
    ivra::PkeyPtr k = fromParams(params.get(), EVP_PKEY_KEY_PARAMETERS);
    if (!k) throwOpenssl("curve parameters");
    return k.release();
  }();
  return key;
}

}  // namespace

const EC_GROUP* p256Group() {
  static EC_GROUP* const group = checkPtr(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "curve");
  return group;
}

// The length check must come first, since memcmp reads 32 bytes. The bound itself is refused
// because memcmp then gives 0, while the same bytes ending in 0x50 instead of 0x51 are accepted.
bool isValidScalar(BytesView scalar) {
  if (scalar.size() != kP256ScalarLength) return false;
  bool allZero = std::all_of(scalar.begin(), scalar.end(), [](uint8_t b) { return b == 0; });
  return !allZero && std::memcmp(scalar.data(), kOrder, kP256ScalarLength) < 0;
}

EcKey EcKey::generate() {
  EcKey k;
  k.mKey.reset(checkPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName), "key generation"));
  k.mHasPrivate = true;
  k.mPublic = publicOf(k.mKey.get());
  return k;
}

// The public point is computed as scalar times generator and imported with the scalar, so the
// handle holds a full pair.
EcKey EcKey::fromPrivate(BytesView scalar) {
  if (!isValidScalar(scalar)) throw ProtocolError("private key is not a valid P-256 scalar");
  const EC_GROUP* group = p256Group();
  ivra::BnCtxPtr bnctx(checkPtr(BN_CTX_new(), "bn context"));
  ivra::BnPtr d(checkPtr(BN_secure_new(), "bn"));
  checkPtr(BN_bin2bn(scalar.data(), int(scalar.size()), d.get()), "scalar import");
  ivra::EcPointPtr point(checkPtr(EC_POINT_new(group), "point"));
  check(EC_POINT_mul(group, point.get(), d.get(), nullptr, nullptr, bnctx.get()), "public point");
  Bytes pub(kP256PublicLength);
  if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(), bnctx.get()) !=
      kP256PublicLength)
    throwOpenssl("public point encoding");

  ivra::ParamBldPtr bld(checkPtr(OSSL_PARAM_BLD_new(), "param builder"));
  check(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0), "param");
  // The builder keeps pointers to d and pub, not copies, so both must stay alive and unchanged
  // until OSSL_PARAM_BLD_to_param has run.
  check(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()), "param");
  check(OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()), "param");
  ivra::ParamPtr params(checkPtr(OSSL_PARAM_BLD_to_param(bld.get()), "params"));
  EcKey k;
  k.mKey = fromParams(params.get(), EVP_PKEY_KEYPAIR);
  if (!k.mKey) throwOpenssl("private key import");
  k.mHasPrivate = true;
  k.mPublic = std::move(pub);
  return k;
}

EcKey EcKey::fromPublic(BytesView point) {
  if (point.size() != kP256PublicLength || point[0] != 0x04)
    throw ProtocolError("public key is not an uncompressed P-256 point");
  // The point is decoded onto a copy of the curve's parameters; decoding refuses a point that is
  // not on the curve (and with cofactor 1 every point on it is in the group).
  EcKey k;
  k.mKey.reset(checkPtr(EVP_PKEY_new(), "key"));
  check(EVP_PKEY_copy_parameters(k.mKey.get(), const_cast<EVP_PKEY*>(parameterKey())), "key parameters");
  if (EVP_PKEY_set1_encoded_public_key(k.mKey.get(), point.data(), point.size()) != 1) {
    // Empties the queue so that this error cannot show up in the text of a later, unrelated
    // failure.
    ERR_clear_error();
    throw ProtocolError("public key is not a point on P-256");
  }
  k.mPublic.assign(point.begin(), point.end());
  return k;
}

// Copies share one EVP_PKEY through its reference count, so the key behind get() must not be
// changed in place: the other copies would see it.
EcKey::EcKey(const EcKey& other) : mHasPrivate(other.mHasPrivate), mPublic(other.mPublic) {
  if (other.mKey && EVP_PKEY_up_ref(other.mKey.get()) == 1) mKey.reset(other.mKey.get());
}

EcKey& EcKey::operator=(const EcKey& other) {
  if (this != &other) {
    EcKey copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EcKey::EcKey(EcKey&& other) noexcept
    : mKey(std::move(other.mKey)), mHasPrivate(other.mHasPrivate), mPublic(std::move(other.mPublic)) {
  // Moving a bool only copies it, so the flag is cleared by hand; otherwise the emptied key would
  // still claim a private part.
  other.mHasPrivate = false;
}

EcKey& EcKey::operator=(EcKey&& other) noexcept {
  if (this != &other) {
    mKey = std::move(other.mKey);
    mHasPrivate = other.mHasPrivate;
    mPublic = std::move(other.mPublic);
    other.mHasPrivate = false;
  }
  return *this;
}

SecretBytes EcKey::privateScalar() const {
  if (!mHasPrivate) throw StateError("key has no private part");
  BIGNUM* raw = nullptr;
  check(EVP_PKEY_get_bn_param(mKey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw), "private key export");
  ivra::BnPtr d(raw);
  SecretBytes out(kP256ScalarLength);
  // Pads with leading zeros to the full width: a scalar of 5 becomes 31 zero bytes and then 0x05,
  // which fromPrivate accepts again.
  if (BN_bn2binpad(d.get(), out.data(), int(out.size())) != int(kP256ScalarLength)) throwOpenssl("private key export");
  return out;
}

SecretBytes ecdh(const EcKey& priv, const EcKey& peer) {
  if (!priv.hasPrivate() || !peer.valid()) throw StateError("ecdh needs a private and a public key");
  ivra::PkeyCtxPtr ctx(checkPtr(EVP_PKEY_CTX_new(priv.get(), nullptr), "ecdh context"));
  check(EVP_PKEY_derive_init(ctx.get()), "ecdh init");
  // Every EcKey's point was checked on import or made here, so OpenSSL's own check of the peer (a
  // full scalar multiplication by the order) would only repeat it.
  check(EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0), "ecdh peer");
  size_t len = kP256ScalarLength;
  SecretBytes out(kP256ScalarLength);
  check(EVP_PKEY_derive(ctx.get(), out.data(), &len), "ecdh");
  if (len != kP256ScalarLength) throw CryptoError("ecdh produced an unexpected length");
  return out;
}

Bytes ecdsaSign(const EcKey& priv, BytesView message) {
  if (!priv.hasPrivate()) throw StateError("signing needs a private key");
  ivra::MdCtxPtr ctx(checkPtr(EVP_MD_CTX_new(), "sign context"));
  check(EVP_DigestSignInit(ctx.get(), nullptr, sha256Md(), nullptr, priv.get()), "sign init");
  size_t len = 0;
  // This call only reports the largest possible size. DER integers vary in length, so a P-256
  // signature takes at most 72 bytes and often fewer; the second call sets len to the real size
  // for the trim.
  check(EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()), "sign size");
  Bytes sig(len);
  check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()), "sign");
  sig.resize(len);
  return sig;
}

bool ecdsaVerify(const EcKey& pub, std::initializer_list<BytesView> message, BytesView signature) {
  ivra::MdCtxPtr ctx(checkPtr(EVP_MD_CTX_new(), "verify context"));
  check(EVP_DigestVerifyInit(ctx.get(), nullptr, sha256Md(), nullptr, pub.get()), "verify init");
  for (BytesView part : message)
    if (!part.empty()) check(EVP_DigestVerifyUpdate(ctx.get(), part.data(), part.size()), "verify update");
  // A wrong signature gives 0 and a malformed one may give a negative value; both count as not
  // verified, and their queued errors are dropped.
  int rc = EVP_DigestVerifyFinal(ctx.get(), signature.data(), signature.size());
  ERR_clear_error();
  return rc == 1;
}

bool ecdsaVerify(const EcKey& pub, BytesView message, BytesView signature) {
  return ecdsaVerify(pub, {message}, signature);
}

}  // namespace mls::crypto
