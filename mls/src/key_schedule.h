// The epoch key schedule: joiner, welcome and epoch secrets, the secrets derived from an epoch,
// the pre-shared key chain, the exporter and the welcome key and nonce.
#pragma once

#include <vector>

#include "mls/bytes.h"
#include "mls/src/group_structs.h"

namespace mls {

struct EpochSecrets {
  SecretBytes senderDataSecret;
  SecretBytes encryptionSecret;
  SecretBytes exporterSecret;
  SecretBytes externalSecret;
  SecretBytes confirmationKey;
  SecretBytes membershipKey;
  SecretBytes resumptionPsk;
  SecretBytes epochAuthenticator;
  SecretBytes initSecret;  // init secret handed to the next epoch
};

// joiner_secret = ExpandWithLabel(Extract(init_secret, commit_secret), "joiner", GroupContext, Nh)
SecretBytes deriveJoinerSecret(BytesView previousInitSecret, BytesView commitSecret, BytesView groupContext);
// Extract(joiner_secret, psk_secret); an empty psk secret stands for Nh zero bytes.
SecretBytes deriveMemberSecret(BytesView joinerSecret, BytesView pskSecret);
SecretBytes deriveWelcomeSecret(BytesView joinerSecret, BytesView pskSecret);
SecretBytes deriveEpochSecret(BytesView joinerSecret, BytesView pskSecret, BytesView groupContext);
EpochSecrets deriveEpochSecrets(BytesView epochSecret);

struct WelcomeKey {
  SecretBytes key, nonce;
};
WelcomeKey deriveWelcomeKey(BytesView welcomeSecret);

// One pre-shared key with the id it was injected under.
struct PskInput {
  PreSharedKeyId id;
  SecretBytes secret;
};
// psk_secret of the chain; Nh zero bytes for an empty list.
SecretBytes derivePskSecret(const std::vector<PskInput>& psks);

SecretBytes mlsExport(BytesView exporterSecret, std::string_view label, BytesView context, size_t length);

// MAC(confirmation_key, confirmed_transcript_hash)
Bytes confirmationTag(BytesView confirmationKey, BytesView confirmedTranscriptHash);

}  // namespace mls
