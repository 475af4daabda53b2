#include "mls/src/crypto/p256.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>

#include "mls/errors.h"
#include "mls/src/crypto/openssl_util.h"

namespace mls::crypto {

namespace {

const uint8_t kOrder[kP256ScalarLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                           0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
char kGroupName[] = "prime256v1";

Bytes publicOf(EVP_PKEY* key) {
  Bytes out(kP256PublicLength);
  size_t len = 0;
  check(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len),
        "public key export");
  if (len != kP256PublicLength || out[0] != 0x04) throw CryptoError("public key export gave a compressed point");
  return out;
}

ivra::PkeyPtr fromParams(const OSSL_PARAM* params, int selection) {
  ivra::PkeyCtxPtr ctx(checkPtr(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "key context"));
  check(EVP_PKEY_fromdata_init(ctx.get()), "key import init");
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, const_cast<OSSL_PARAM*>(params)) <= 0 || !key) return nullptr;
  return ivra::PkeyPtr(key);
}

}  // namespace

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

EcKey EcKey::fromPrivate(BytesView scalar) {
  if (!isValidScalar(scalar)) throw ProtocolError("private key is not a valid P-256 scalar");
  ivra::EcGroupPtr group(checkPtr(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "curve"));
  ivra::BnCtxPtr bnctx(checkPtr(BN_CTX_new(), "bn context"));
  ivra::BnPtr d(checkPtr(BN_secure_new(), "bn"));
  checkPtr(BN_bin2bn(scalar.data(), int(scalar.size()), d.get()), "scalar import");
  ivra::EcPointPtr point(checkPtr(EC_POINT_new(group.get()), "point"));
  check(EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, bnctx.get()), "public point");
  Bytes pub(kP256PublicLength);
  if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(),
                         bnctx.get()) != kP256PublicLength)
    throwOpenssl("public point encoding");

  ivra::ParamBldPtr bld(checkPtr(OSSL_PARAM_BLD_new(), "param builder"));
  check(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0), "param");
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
  ivra::ParamBldPtr bld(checkPtr(OSSL_PARAM_BLD_new(), "param builder"));
  check(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0), "param");
  check(OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()), "param");
  ivra::ParamPtr params(checkPtr(OSSL_PARAM_BLD_to_param(bld.get()), "params"));
  EcKey k;
  k.mKey = fromParams(params.get(), EVP_PKEY_PUBLIC_KEY);
  if (!k.mKey) {
    ERR_clear_error();
    throw ProtocolError("public key is not a point on P-256");
  }
  k.mPublic.assign(point.begin(), point.end());
  return k;
}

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
  if (BN_bn2binpad(d.get(), out.data(), int(out.size())) != int(kP256ScalarLength)) throwOpenssl("private key export");
  return out;
}

SecretBytes ecdh(const EcKey& priv, const EcKey& peer) {
  if (!priv.hasPrivate() || !peer.valid()) throw StateError("ecdh needs a private and a public key");
  ivra::PkeyCtxPtr ctx(checkPtr(EVP_PKEY_CTX_new(priv.get(), nullptr), "ecdh context"));
  check(EVP_PKEY_derive_init(ctx.get()), "ecdh init");
  check(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), "ecdh peer");
  size_t len = kP256ScalarLength;
  SecretBytes out(kP256ScalarLength);
  check(EVP_PKEY_derive(ctx.get(), out.data(), &len), "ecdh");
  if (len != kP256ScalarLength) throw CryptoError("ecdh produced an unexpected length");
  return out;
}

Bytes ecdsaSign(const EcKey& priv, BytesView message) {
  if (!priv.hasPrivate()) throw StateError("signing needs a private key");
  ivra::MdCtxPtr ctx(checkPtr(EVP_MD_CTX_new(), "sign context"));
  check(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, priv.get()), "sign init");
  size_t len = 0;
  check(EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()), "sign size");
  Bytes sig(len);
  check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()), "sign");
  sig.resize(len);
  return sig;
}

bool ecdsaVerify(const EcKey& pub, BytesView message, BytesView signature) {
  ivra::MdCtxPtr ctx(checkPtr(EVP_MD_CTX_new(), "verify context"));
  check(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()), "verify init");
  int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
  ERR_clear_error();
  return rc == 1;
}

bool ecdsaVerify(BytesView publicKey, BytesView message, BytesView signature) {
  EcKey pub;
  try {
    pub = EcKey::fromPublic(publicKey);
  } catch (const ProtocolError&) {
    return false;
  }
  return ecdsaVerify(pub, message, signature);
}

}  // namespace mls::crypto
