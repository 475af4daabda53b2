// Key schedule, pre-shared key chain, secret tree and transcript hashes.
#include "mls/src/crypto/hpke.h"
#include "mls/src/key_schedule.h"
#include "mls/src/message_protection.h"
#include "mls/src/secret_tree.h"
#include "mls/src/transcript.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

// Follows the key schedule over several epochs. The init secret of one epoch is an input of the
// next, so they must run in the listed order and none can be checked alone.
void runKeySchedule(const Json& c) {
  requireSuite(c);
  Bytes groupId = hexMember(c, "group_id");
  SecretBytes init(hexMember(c, "initial_init_secret"));
  const Json& epochs = c.at("epochs");
  for (size_t i = 0; i < epochs.size(); ++i) {
    const Json& e = epochs[i];
    std::string at = "epoch " + std::to_string(i) + ": ";
    GroupContext gc;
    gc.groupId = groupId;
    // The vector gives no epoch number to read here: the position in the list is the number,
    // starting at 0.
    gc.epoch = i;
    gc.treeHash = hexMember(e, "tree_hash");
    gc.confirmedTranscriptHash = hexMember(e, "confirmed_transcript_hash");
    Bytes gcBytes = encodeObject(gc);
    // Compared before any secret because these bytes go into both the joiner and the epoch secret.
    // An encoding fault is then reported here and not as a wrong key.
    expectBytes(gcBytes, hexMember(e, "group_context"), at + "group_context");
    Bytes commit = hexMember(e, "commit_secret"), psk = hexMember(e, "psk_secret");
    SecretBytes joiner = deriveJoinerSecret(init, commit, gcBytes);
    expectBytes(joiner, hexMember(e, "joiner_secret"), at + "joiner_secret");
    // The welcome secret and the epoch secret both branch off the joiner secret with the
    // pre-shared key mixed in, but only the epoch secret also takes the group context.
    expectBytes(deriveWelcomeSecret(joiner, psk), hexMember(e, "welcome_secret"), at + "welcome_secret");
    SecretBytes epochSecret = deriveEpochSecret(joiner, psk, gcBytes);
    EpochSecrets s = deriveEpochSecrets(epochSecret);
    expectBytes(s.initSecret, hexMember(e, "init_secret"), at + "init_secret");
    expectBytes(s.senderDataSecret, hexMember(e, "sender_data_secret"), at + "sender_data_secret");
    expectBytes(s.encryptionSecret, hexMember(e, "encryption_secret"), at + "encryption_secret");
    expectBytes(s.exporterSecret, hexMember(e, "exporter_secret"), at + "exporter_secret");
    expectBytes(s.epochAuthenticator, hexMember(e, "epoch_authenticator"), at + "epoch_authenticator");
    expectBytes(s.externalSecret, hexMember(e, "external_secret"), at + "external_secret");
    expectBytes(s.confirmationKey, hexMember(e, "confirmation_key"), at + "confirmation_key");
    expectBytes(s.membershipKey, hexMember(e, "membership_key"), at + "membership_key");
    expectBytes(s.resumptionPsk, hexMember(e, "resumption_psk"), at + "resumption_psk");
    // The external secret serves as key material for an HPKE key pair, and only the public half is
    // listed in the vector.
    expectBytes(crypto::hpke::deriveKeyPair(s.externalSecret).publicKey(), hexMember(e, "external_pub"),
                at + "external_pub");
    const Json& ex = e.at("exporter");
    expectBytes(mlsExport(s.exporterSecret, stringMember(ex, "label"), hexMember(ex, "context"),
                          size_t(u64Member(ex, "length"))),
                hexMember(ex, "secret"), at + "exporter secret");
    // Our own value is carried on, not the vector's; the two were found equal above.
    init = s.initSecret;
  }
}

// The keys are chained in list order, and each step depends on the key's position and on the total
// count, so the order of the vector must be kept.
void runPskSecret(const Json& c) {
  requireSuite(c);
  std::vector<PskInput> psks;
  for (const Json& p : c.at("psks")) {
    PskInput in;
    in.id.type = PskType::External;
    in.id.pskId = hexMember(p, "psk_id");
    in.id.pskNonce = hexMember(p, "psk_nonce");
    in.secret = SecretBytes(hexMember(p, "psk"));
    psks.push_back(std::move(in));
  }
  expectBytes(derivePskSecret(psks), hexMember(c, "psk_secret"), "psk_secret");
}

void runSecretTree(const Json& c) {
  requireSuite(c);
  const Json& sd = c.at("sender_data");
  // The sender data key depends on the ciphertext as well as on the secret, and it is independent
  // of the tree built below.
  SenderDataKey k = senderDataKey(hexMember(sd, "sender_data_secret"), hexMember(sd, "ciphertext"));
  expectBytes(k.key, hexMember(sd, "key"), "sender data key");
  expectBytes(k.nonce, hexMember(sd, "nonce"), "sender data nonce");
  const Json& leaves = c.at("leaves");
  Bytes secret = hexMember(c, "encryption_secret");
  RatchetPolicy wide;
  // Listed generations may lie far apart. The widest limit keeps the ratchet from refusing a long
  // step forward, which the default policy might do.
  wide.maxForward = UINT32_MAX;
  // One tree serves the whole vector, so a leaf's ratchets go on from one listed generation to the
  // next.
  SecretTree tree(secret, uint32_t(leaves.size()), wide);
  for (size_t i = 0; i < leaves.size(); ++i) {
    for (const Json& g : leaves[i]) {
      uint32_t gen = uint32_t(u64Member(g, "generation"));
      std::string at = "leaf " + std::to_string(i) + " generation " + std::to_string(gen) + ": ";
      // Handshake and application keys come from separate ratchets, so the same generation number
      // gives two unrelated keys.
      MessageKey hs = tree.keyFor(uint32_t(i), RatchetKind::Handshake, gen);
      MessageKey app = tree.keyFor(uint32_t(i), RatchetKind::Application, gen);
      expectBytes(hs.key, hexMember(g, "handshake_key"), at + "handshake key");
      expectBytes(hs.nonce, hexMember(g, "handshake_nonce"), at + "handshake nonce");
      expectBytes(app.key, hexMember(g, "application_key"), at + "application key");
      expectBytes(app.nonce, hexMember(g, "application_nonce"), at + "application nonce");
      // Asking for a key and consuming it are separate steps, and each kind is consumed on its
      // own, once its values have been compared.
      tree.consume(uint32_t(i), RatchetKind::Handshake, gen);
      tree.consume(uint32_t(i), RatchetKind::Application, gen);
    }
  }
}

// Follows one commit through the transcript: the old interim hash and the commit give the
// confirmed hash, that hash gives the confirmation tag, and the two together give the new interim
// hash.
void runTranscriptHashes(const Json& c) {
  requireSuite(c);
  auto ac = decodeObject<AuthenticatedContent>(hexMember(c, "authenticated_content"));
  // Checked first because only a commit carries the confirmation tag that the steps below read.
  expectTrue(ac.content.contentType() == ContentType::Commit, "authenticated content is not a commit");
  Bytes confirmed = confirmedTranscriptHash(hexMember(c, "interim_transcript_hash_before"), ac);
  expectBytes(confirmed, hexMember(c, "confirmed_transcript_hash_after"), "confirmed transcript hash");
  expectBytes(confirmationTag(hexMember(c, "confirmation_key"), confirmed), ac.auth.confirmationTag,
              "confirmation tag");
  // Uses the tag from the message, which the check above has just shown to equal the computed one.
  expectBytes(interimTranscriptHash(confirmed, ac.auth.confirmationTag), hexMember(c, "interim_transcript_hash_after"),
              "interim transcript hash");
}

}  // namespace mls::vectors
