// Signing and verifying framed content, and turning authenticated content into public messages
// (membership tag) and private messages (sender-data and content encryption with reuse guard and
// padding), and back.
#pragma once

#include <functional>

#include "mls/src/group_structs.h"
#include "mls/src/secret_tree.h"
#include "mls/src/suite.h"

namespace mls {

// FramedContentTBS; the group context is included for member and new-member-commit senders.
Bytes framedContentTbs(WireFormat wireFormat, const FramedContent& content, const GroupContext& context);
// Fills auth.signature.
void signContent(AuthenticatedContent& ac, const EcKey& signatureKey, const GroupContext& context);
bool verifyContentSignature(const AuthenticatedContent& ac, BytesView signatureKey, const GroupContext& context);

Bytes membershipTag(BytesView membershipKey, const AuthenticatedContent& ac, const GroupContext& context);
PublicMessage toPublicMessage(const AuthenticatedContent& ac, BytesView membershipKey, const GroupContext& context);
// Checks the membership tag of member senders (the signature is checked by the caller, who knows
// the sender's key). Throws mls::ProtocolError.
AuthenticatedContent fromPublicMessage(const PublicMessage& pm, BytesView membershipKey, const GroupContext& context);

struct SenderData {
  uint32_t leafIndex = 0;
  uint32_t generation = 0;
  uint8_t reuseGuard[4] = {};
};

struct SenderDataKey {
  SecretBytes key, nonce;
};
SenderDataKey senderDataKey(BytesView senderDataSecret, BytesView ciphertext);

// Encrypts with the sender's next key of the ratchet that fits the content type. Zero bytes pad
// the encrypted content (content, signature and tag) to a multiple of paddingBlock bytes
// (0: no padding). A fixed reuse guard may be given for tests.
PrivateMessage toPrivateMessage(const AuthenticatedContent& ac, SecretTree& tree, BytesView senderDataSecret,
                                size_t paddingBlock = 0, const uint8_t* fixedReuseGuard = nullptr);

struct OpenedPrivateMessage {
  AuthenticatedContent content;
  RatchetKind kind = RatchetKind::Application;
  uint32_t generation = 0;
};
// Decrypts without using up the key; the caller calls SecretTree::consume once every further
// check (signature, epoch) passed. leafOccupied says whether a leaf index names a member.
OpenedPrivateMessage fromPrivateMessage(const PrivateMessage& pm, SecretTree& tree, BytesView senderDataSecret,
                                        const std::function<bool(uint32_t)>& leafOccupied);

}  // namespace mls
