// Welcome and passive-client scenarios (welcome, handling-commit and random follow the group).
#include "mls/src/group_state.h"
#include "mls/src/key_schedule.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {

// Returns a copy because the body found by get_if lives inside the local message. A message of
// another type becomes a VectorFailure that names the key, not a variant exception.
template <class T>
T messageBody(const Json& c, const char* key) {
  auto m = decodeObject<MlsMessage>(hexMember(c, key));
  const T* body = std::get_if<T>(&m.body);
  if (!body) throw VectorFailure(std::string(key) + " has another wire format");
  return *body;
}

}  // namespace

// Opens a Welcome without building a group state, then proves the result twice: by the signer's
// signature on the group info, and by a confirmation tag computed anew from the joiner secret.
void runWelcome(const Json& c) {
  requireSuite(c);
  auto kp = messageBody<KeyPackage>(c, "key_package");
  auto welcome = messageBody<Welcome>(c, "welcome");
  EcKey initKey = EcKey::fromPrivate(hexMember(c, "init_priv"));
  expectBytes(initKey.publicKey(), kp.initKey, "public key of init_priv");
  // The lookup has no pre-shared key to offer, whatever id it is asked for.
  auto opened = openWelcome(welcome, kp, initKey, [](const PreSharedKeyId&) { return std::nullopt; });
  expectTrue(groupInfoSignatureValid(opened.groupInfo, hexMember(c, "signer_pub")),
             "group info signature does not verify");
  const GroupContext& gc = opened.groupInfo.groupContext;
  // The context is encoded again from its decoded form and goes into the epoch secret, so an
  // encoding difference would show up as a wrong confirmation tag.
  Bytes gcBytes = encodeObject(gc);
  EpochSecrets s = deriveEpochSecrets(deriveEpochSecret(opened.secrets.joinerSecret, opened.pskSecret, gcBytes));
  expectBytes(confirmationTag(s.confirmationKey, gc.confirmedTranscriptHash), opened.groupInfo.confirmationTag,
              "confirmation tag");
}

// Joins from a Welcome and then only receives. After the join and after each commit the epoch
// authenticator is compared; it derives from the epoch secret, so a match shows that the key
// schedule has kept step with the group.
void runPassiveClient(const Json& c) {
  requireSuite(c);
  auto kp = messageBody<KeyPackage>(c, "key_package");
  EcKey signatureKey = EcKey::fromPrivate(hexMember(c, "signature_priv"));
  EcKey leafKey = EcKey::fromPrivate(hexMember(c, "encryption_priv"));
  EcKey initKey = EcKey::fromPrivate(hexMember(c, "init_priv"));
  // All three private keys are matched with the key package before the join, so a mixed-up key is
  // reported by name and not as a failed decryption.
  expectBytes(signatureKey.publicKey(), kp.leafNode.signatureKey, "signature key of signature_priv");
  expectBytes(leafKey.publicKey(), kp.leafNode.encryptionKey, "encryption key of encryption_priv");
  expectBytes(initKey.publicKey(), kp.initKey, "init key of init_priv");

  ExternalPsks psks;
  for (const Json& p : c.at("external_psks")) psks[hexMember(p, "psk_id")] = SecretBytes(hexMember(p, "psk"));
  std::optional<NodeList> tree;
  // The tree member is optional. Without it join gets a null pointer below.
  if (hasValue(c, "ratchet_tree")) tree = decodeObject<NodeList>(hexMember(c, "ratchet_tree"));

  auto welcome = messageBody<Welcome>(c, "welcome");
  GroupState state = GroupState::join(welcome, kp, initKey, leafKey, signatureKey, tree ? &*tree : nullptr, psks);
  expectBytes(state.epochAuthenticator(), hexMember(c, "initial_epoch_authenticator"), "initial epoch authenticator");

  const Json& epochs = c.at("epochs");
  for (size_t i = 0; i < epochs.size(); ++i) {
    const Json& e = epochs[i];
    std::string at = "epoch " + std::to_string(i) + ": ";
    // Proposals go first, because a commit may refer to them by hash and they must already be in
    // the cache when it is applied.
    for (const Json& p : e.at("proposals")) {
      auto m = decodeObject<MlsMessage>(fromHex(p.get<std::string>()));
      auto ac = state.unprotect(m);
      expectTrue(ac.content.contentType() == ContentType::Proposal, at + "proposal message holds no proposal");
      state.cacheProposal(ac);
    }
    auto m = decodeObject<MlsMessage>(hexMember(e, "commit"));
    // The commit is protected with the keys of the epoch it ends, so it is opened before the state
    // is replaced.
    auto ac = state.unprotect(m);
    expectTrue(ac.content.contentType() == ContentType::Commit, at + "commit message holds no commit");
    // applyCommit hands back the next state, and from here on messages are opened with the new
    // epoch's keys. The external keys are passed again because a later commit may use them too.
    state = state.applyCommit(ac, psks);
    expectBytes(state.epochAuthenticator(), hexMember(e, "epoch_authenticator"), at + "epoch authenticator");
  }
}

}  // namespace mls::vectors
