/*
 * Turns signed content into public or private messages and back. A sender calls signContent first,
 * because both the membership tag and the encrypted body include the auth data. A private message
 * is sealed twice: the content under a key from the secret tree, then the sender's leaf and
 * generation under a key derived from that ciphertext; receiving undoes this in reverse. The
 * receiving functions do not check the content signature, so the caller must follow them with
 * verifyContentSignature.
 */
#include "mls/src/message_protection.h"

#include <openssl/rand.h>

#include "mls/errors.h"
#include "mls/src/crypto/aead.h"

namespace mls {

namespace {

// Decides whether the group context is part of the signed bytes. Signer and verifier must agree on
// this, or the signature fails.
bool carriesContext(SenderType t) { return t == SenderType::Member || t == SenderType::NewMemberCommit; }

void writeTbs(Writer& w, WireFormat wireFormat, const FramedContent& content, const GroupContext& context) {
  w.u16(kProtocolMls10);
  w.u16(uint16_t(wireFormat));
  encode(w, content);
  // The context goes in for members and joining committers, which binds their signature to one
  // group state.
  if (carriesContext(content.sender.type)) encode(w, context);
}

void randomBytes(uint8_t* out, size_t n) {
  if (RAND_bytes(out, int(n)) != 1) throw CryptoError("random generator failed");
}

}  // namespace

Bytes framedContentTbs(WireFormat wireFormat, const FramedContent& content, const GroupContext& context) {
  Writer w;
  writeTbs(w, wireFormat, content, context);
  return w.take();
}

// The signed bytes hold application data in the clear; they are wiped after use.
void signContent(AuthenticatedContent& ac, const EcKey& signatureKey, const GroupContext& context) {
  SecretBytes tbs = SecretBytes::adopt(framedContentTbs(ac.wireFormat, ac.content, context));
  ac.auth.signature = signWithLabel(signatureKey, "FramedContentTBS", tbs);
}

bool verifyContentSignature(const AuthenticatedContent& ac, BytesView signatureKey, const GroupContext& context) {
  SecretBytes tbs = SecretBytes::adopt(framedContentTbs(ac.wireFormat, ac.content, context));
  return verifyWithLabel(signatureKey, "FramedContentTBS", tbs, ac.auth.signature);
}

// Covers the signed bytes plus the auth data, so the signature, and for a commit its confirmation
// tag, must be set before this is called.
Bytes membershipTag(BytesView membershipKey, const AuthenticatedContent& ac, const GroupContext& context) {
  Writer w;
  writeTbs(w, WireFormat::PublicMessage, ac.content, context);
  encodeAuth(w, ac.content.contentType(), ac.auth);
  return macOf(membershipKey, w.bytes());
}

PublicMessage toPublicMessage(const AuthenticatedContent& ac, BytesView membershipKey, const GroupContext& context) {
  // The wire format is part of the signed bytes, so content signed for one format cannot be sent
  // in the other.
  if (ac.wireFormat != WireFormat::PublicMessage) throw StateError("content was signed for another wire format");
  if (ac.content.contentType() == ContentType::Application)
    throw StateError("application data is never sent as a public message");
  PublicMessage pm;
  pm.content = ac.content;
  pm.auth = ac.auth;
  if (ac.content.sender.type == SenderType::Member) pm.membershipTag = membershipTag(membershipKey, ac, context);
  return pm;
}

// Recomputes the tag for member senders and compares it in constant time. Other sender types hold
// no membership key, so for them the content is returned without a tag check.
AuthenticatedContent fromPublicMessage(const PublicMessage& pm, BytesView membershipKey, const GroupContext& context) {
  if (pm.content.contentType() == ContentType::Application) throw ProtocolError("application data in a public message");
  AuthenticatedContent ac;
  ac.wireFormat = WireFormat::PublicMessage;
  ac.content = pm.content;
  ac.auth = pm.auth;
  if (pm.content.sender.type == SenderType::Member) {
    if (!constantTimeEqual(membershipTag(membershipKey, ac, context), pm.membershipTag))
      throw ProtocolError("membership tag does not verify");
  }
  return ac;
}

SenderDataKey senderDataKey(BytesView senderDataSecret, BytesView ciphertext) {
  // Takes at most kNh bytes from the front of the ciphertext; a shorter ciphertext is used whole.
  BytesView sample = ciphertext.subspan(0, std::min(ciphertext.size(), kNh));
  return SenderDataKey{expandWithLabel(senderDataSecret, "key", sample, kNk),
                       expandWithLabel(senderDataSecret, "nonce", sample, kNn)};
}

namespace {

Bytes senderDataAad(BytesView groupId, uint64_t epoch, ContentType type) {
  Writer w;
  w.opaque(groupId);
  w.u64(epoch);
  w.u8(uint8_t(type));
  return w.take();
}

// Unlike the sender data's associated data, this also covers authenticatedData, which travels in
// the clear but cannot be changed without the content failing to open.
Bytes contentAad(BytesView groupId, uint64_t epoch, ContentType type, BytesView authenticatedData) {
  Writer w;
  w.opaque(groupId);
  w.u64(epoch);
  w.u8(uint8_t(type));
  w.opaque(authenticatedData);
  return w.take();
}

// XORs the guard into the first four nonce bytes, so should a sender reuse a generation, for
// instance after restoring old state, the nonces still most likely differ. A byte 0xA0 with guard
// 0x0F becomes 0xAF. The nonce must hold at least four bytes.
Bytes guardedNonce(const SecretBytes& nonce, const uint8_t guard[4]) {
  Bytes n = nonce.copyOut();
  for (int i = 0; i < 4; ++i) n[i] ^= guard[i];
  return n;
}

RatchetKind kindOf(ContentType t) {
  return t == ContentType::Application ? RatchetKind::Application : RatchetKind::Handshake;
}

}  // namespace

// Each call takes a new key from the sender's ratchet, so the tree changes even if a later step
// throws. A non-null fixedReuseGuard must point to four bytes and replaces the random guard.
PrivateMessage toPrivateMessage(const AuthenticatedContent& ac, SecretTree& tree, BytesView senderDataSecret,
                                size_t paddingBlock, const uint8_t* fixedReuseGuard) {
  if (ac.wireFormat != WireFormat::PrivateMessage) throw StateError("content was signed for another wire format");
  if (ac.content.sender.type != SenderType::Member) throw StateError("only members send private messages");
  const FramedContent& fc = ac.content;
  ContentType type = fc.contentType();

  // PrivateMessageContent: the content, its auth data and zero padding.
  Writer body;
  switch (fc.body.index()) {
    case 0: body.opaque(std::get<0>(fc.body)); break;
    case 1: encode(body, std::get<1>(fc.body)); break;
    default: encode(body, std::get<2>(fc.body)); break;
  }
  encodeAuth(body, type, ac.auth);
  // Pads to a multiple of paddingBlock; zero turns padding off. With a block of 32, a body of 70
  // bytes gets (32 - 6) % 32 = 26 zeros and becomes 96, while a body of 64 gets none thanks to the
  // outer modulo.
  if (paddingBlock) body.raw(Bytes((paddingBlock - body.size() % paddingBlock) % paddingBlock, 0));
  SecretBytes plaintext = SecretBytes::adopt(body.take());

  MessageKey mk = tree.nextForSending(fc.sender.index, kindOf(type));
  SenderData sd;
  sd.leafIndex = fc.sender.index;
  sd.generation = mk.generation;
  if (fixedReuseGuard)
    std::copy(fixedReuseGuard, fixedReuseGuard + 4, sd.reuseGuard);
  else
    randomBytes(sd.reuseGuard, 4);

  PrivateMessage pm;
  pm.groupId = fc.groupId;
  pm.epoch = fc.epoch;
  pm.contentType = type;
  pm.authenticatedData = fc.authenticatedData;
  pm.ciphertext = crypto::aeadSeal(mk.key, guardedNonce(mk.nonce, sd.reuseGuard),
                                   contentAad(pm.groupId, pm.epoch, type, pm.authenticatedData), plaintext);

  Writer sdw;
  sdw.u32(sd.leafIndex);
  sdw.u32(sd.generation);
  sdw.raw(BytesView(sd.reuseGuard, 4));
  // The content has to be sealed by now, because the sender data key is derived from a sample of
  // its ciphertext.
  SenderDataKey sdk = senderDataKey(senderDataSecret, pm.ciphertext);
  pm.encryptedSenderData = crypto::aeadSeal(sdk.key, sdk.nonce, senderDataAad(pm.groupId, pm.epoch, type), sdw.bytes());
  return pm;
}

// Opens the sender data first, since the leaf and generation in it select the content key. Kind
// and generation are returned along with the content.
OpenedPrivateMessage fromPrivateMessage(const PrivateMessage& pm, SecretTree& tree, BytesView senderDataSecret,
                                        const std::function<bool(uint32_t)>& leafOccupied) {
  SenderDataKey sdk = senderDataKey(senderDataSecret, pm.ciphertext);
  SecretBytes sdBytes =
      crypto::aeadOpen(sdk.key, sdk.nonce, senderDataAad(pm.groupId, pm.epoch, pm.contentType), pm.encryptedSenderData);
  Reader sdr(sdBytes);
  SenderData sd;
  // Read in the order toPrivateMessage writes them: leaf index, generation and guard, 12 bytes in
  // all.
  sd.leafIndex = sdr.u32();
  sd.generation = sdr.u32();
  auto guard = sdr.raw(4);
  std::copy(guard.begin(), guard.end(), sd.reuseGuard);
  sdr.finish();
  // Checked before the secret tree is asked, so no key is requested for a leaf without a member.
  if (!leafOccupied(sd.leafIndex)) throw ProtocolError("sender data names a blank leaf");

  OpenedPrivateMessage out;
  out.kind = kindOf(pm.contentType);
  out.generation = sd.generation;
  MessageKey mk = tree.keyFor(sd.leafIndex, out.kind, sd.generation);
  SecretBytes plaintext =
      crypto::aeadOpen(mk.key, guardedNonce(mk.nonce, sd.reuseGuard),
                       contentAad(pm.groupId, pm.epoch, pm.contentType, pm.authenticatedData), pm.ciphertext);

  Reader r(plaintext);
  FramedContent& fc = out.content.content;
  fc.groupId = pm.groupId;
  fc.epoch = pm.epoch;
  // The sender is rebuilt from the decrypted sender data, as the private message has no readable
  // sender field.
  fc.sender = Sender{SenderType::Member, sd.leafIndex};
  fc.authenticatedData = pm.authenticatedData;
  switch (pm.contentType) {
    case ContentType::Application: fc.body = r.secret(); break;
    case ContentType::Proposal: {
      Proposal p;
      decode(r, p);
      fc.body = std::move(p);
      break;
    }
    case ContentType::Commit: {
      Commit c;
      decode(r, c);
      fc.body = std::move(c);
      break;
    }
  }
  // The content type is needed to parse the auth data, because a commit carries a confirmation tag
  // after the signature.
  decodeAuth(r, pm.contentType, out.content.auth);
  // Whatever follows the auth data counts as padding and must be zero, so no extra data can be
  // hidden there.
  while (!r.empty())
    if (r.u8() != 0) throw DecodeError("private message padding holds a non-zero byte");
  out.content.wireFormat = WireFormat::PrivateMessage;
  return out;
}

}  // namespace mls
