// Checks of leaf nodes and key packages against a group: signature, source, capabilities,
// required capabilities, extension support and credential types in use.
#pragma once

#include <optional>

#include "mls/src/crypto/ecdsa_check.h"
#include "mls/src/group_structs.h"
#include "mls/src/ratchet_tree.h"

namespace mls {

struct LeafCheck {
  LeafNodeSource source = LeafNodeSource::KeyPackage;
  BytesView groupId;                      // Update and Commit sources
  uint32_t leafIndex = 0;                 // Update and Commit sources
  const GroupContext* context = nullptr;  // group parameters, when known
  const RatchetTree* tree = nullptr;      // other members, when known
  std::optional<uint32_t> replacing;      // the member's own leaf, left out of member-wide checks
  bool signatureKnownGood = false;        // the leaf is one this client made and signed itself
  crypto::SignatureBatch* batch = nullptr;  // when set, the signature is added to it, checked later
};

// Throws mls::ProtocolError naming the failed check.
void validateLeafNode(const LeafNode& leaf, const LeafCheck& check);
// The group's part of those checks, also run on every member for new group extensions: the leaf
// supports each extension of the group and has what its required_capabilities extension requires.
void validateLeafSupportsGroup(const LeafNode& leaf, const ExtensionList& groupExtensions);
// The key package rules; the leaf node is checked against the group when context/tree are given.
void validateKeyPackage(const KeyPackage& kp, const GroupContext* context, const RatchetTree* tree);

// Extension types every client supports without listing them.
bool isDefaultExtension(uint16_t type);
// Proposal types every client supports without listing them.
bool isDefaultProposal(uint16_t type);

// The capabilities this library advertises.
Capabilities ownCapabilities();

}  // namespace mls
