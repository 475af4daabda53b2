/*
 * Derives the secrets of an epoch as a one-way chain. The joiner secret and the PSK secret are
 * combined into a member secret, from which the welcome secret and the epoch secret branch off
 * under different labels; the epoch secret is then split into one secret per use. The functions
 * keep no state, so callers pass each result on to the next step.
 */
#include "mls/src/key_schedule.h"

#include "mls/errors.h"
#include "mls/src/suite.h"

namespace mls {

namespace {
const uint8_t kZeros[kNh] = {};
// The returned view points to static storage or to the caller's bytes, so it must not outlive the
// latter.
BytesView orZeros(BytesView v) { return v.empty() ? BytesView(kZeros, kNh) : v; }
}  // namespace

SecretBytes deriveJoinerSecret(BytesView previousInitSecret, BytesView commitSecret, BytesView groupContext) {
  SecretBytes prk = kdfExtract(previousInitSecret, orZeros(commitSecret));
  return expandWithLabel(prk, "joiner", groupContext, kNh);
}

SecretBytes deriveMemberSecret(BytesView joinerSecret, BytesView pskSecret) {
  return kdfExtract(joinerSecret, orZeros(pskSecret));
}

SecretBytes deriveWelcomeSecret(BytesView joinerSecret, BytesView pskSecret) {
  return deriveSecret(deriveMemberSecret(joinerSecret, pskSecret), "welcome");
}

SecretBytes deriveEpochSecret(BytesView joinerSecret, BytesView pskSecret, BytesView groupContext) {
  // The group context enters here but not in the welcome secret, because a joiner must open the
  // group info before knowing the context.
  return expandWithLabel(deriveMemberSecret(joinerSecret, pskSecret), "epoch", groupContext, kNh);
}

EpochSecrets deriveEpochSecrets(BytesView epochSecret) {
  EpochSecrets s;
  s.senderDataSecret = deriveSecret(epochSecret, "sender data");
  s.encryptionSecret = deriveSecret(epochSecret, "encryption");
  s.exporterSecret = deriveSecret(epochSecret, "exporter");
  s.externalSecret = deriveSecret(epochSecret, "external");
  s.confirmationKey = deriveSecret(epochSecret, "confirm");
  s.membershipKey = deriveSecret(epochSecret, "membership");
  s.resumptionPsk = deriveSecret(epochSecret, "resumption");
  s.epochAuthenticator = deriveSecret(epochSecret, "authentication");
  s.initSecret = deriveSecret(epochSecret, "init");
  return s;
}

WelcomeKey deriveWelcomeKey(BytesView welcomeSecret) {
  return WelcomeKey{expandWithLabel(welcomeSecret, "key", {}, kNk), expandWithLabel(welcomeSecret, "nonce", {}, kNn)};
}

SecretBytes derivePskSecret(const std::vector<PskInput>& psks) {
  // Position and count are encoded as 16-bit values, so a longer list could not be labelled
  // without wrapping.
  if (psks.size() > 0xffff) throw ProtocolError("too many pre-shared keys");
  SecretBytes secret(kNh);
  uint16_t count = uint16_t(psks.size());
  for (uint16_t i = 0; i < count; ++i) {
    SecretBytes extracted = kdfExtract({}, psks[i].secret);
    Writer label;
    encode(label, psks[i].id);
    // For two keys the labels end in (0, 2) and (1, 2), so reordering, dropping or adding a key
    // changes the result.
    label.u16(i);
    label.u16(count);
    SecretBytes input = expandWithLabel(extracted, "derived psk", label.bytes(), kNh);
    secret = kdfExtract(input, secret);
  }
  return secret;
}

SecretBytes mlsExport(BytesView exporterSecret, std::string_view label, BytesView context, size_t length) {
  // The label picks a separate base secret, and the context is hashed, so it can have any length.
  SecretBytes base = deriveSecret(exporterSecret, label);
  return expandWithLabel(base, "exported", hashOf(context), length);
}

Bytes confirmationTag(BytesView confirmationKey, BytesView confirmedTranscriptHash) {
  return macOf(confirmationKey, confirmedTranscriptHash);
}

}  // namespace mls
