/*
 * Decides whether a leaf node or key package may be part of a group. validateKeyPackage checks the
 * outer package and hands its leaf to validateLeafNode, which checks the leaf alone, then against
 * the group's extensions, then against the other members. LeafCheck selects the parts that run: a
 * null context or tree skips its part. Failures are thrown as ProtocolError through require.
 */
#include "mls/src/leaf_validation.h"

#include <algorithm>

#include "mls/errors.h"
#include "mls/src/suite.h"

namespace mls {

namespace {

bool contains(const std::vector<uint16_t>& list, uint16_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

void require(bool ok, const char* what) {
  if (!ok) throw ProtocolError(what);
}

}  // namespace

bool isDefaultExtension(uint16_t type) { return type >= 1 && type <= 5; }
bool isDefaultProposal(uint16_t type) { return type >= 1 && type <= 7; }

Capabilities ownCapabilities() {
  Capabilities c;
  c.versions = {kProtocolMls10};
  c.cipherSuites = {kSuiteP256};
  c.credentials = {credential_type::kBasic};
  return c;
}

// Checks both the extensions present in the group context and the types listed inside its required
// capabilities. Default extension and proposal types pass unlisted; credential types have no
// defaults and must be listed.
void validateLeafSupportsGroup(const LeafNode& leaf, const ExtensionList& groupExtensions) {
  const Capabilities& caps = leaf.capabilities;
  for (const auto& e : groupExtensions)
    require(isDefaultExtension(e.type) || contains(caps.extensions, e.type),
            "leaf node does not support an extension of the group");
  if (const Extension* rc = findExtension(groupExtensions, extension_type::kRequiredCapabilities)) {
    auto required = decodeObject<RequiredCapabilities>(rc->data);
    for (uint16_t t : required.extensions)
      require(isDefaultExtension(t) || contains(caps.extensions, t), "leaf node lacks a required extension");
    for (uint16_t t : required.proposals)
      require(isDefaultProposal(t) || contains(caps.proposals, t), "leaf node lacks a required proposal type");
    for (uint16_t t : required.credentials)
      require(contains(caps.credentials, t), "leaf node lacks a required credential type");
  }
}

// A normal return does not prove the signature when check.batch is set: the caller must still run
// the batch and read its verdicts, as join does.
void validateLeafNode(const LeafNode& leaf, const LeafCheck& check) {
  const Capabilities& caps = leaf.capabilities;
  require(leaf.source == check.source, "leaf node has the wrong source");
  require(leaf.credential.type == credential_type::kBasic || leaf.credential.type == credential_type::kX509,
          "leaf node credential of an unsupported type");
  require(contains(caps.credentials, leaf.credential.type), "leaf node does not list its own credential type");
  require(contains(caps.versions, kProtocolMls10), "leaf node does not support the protocol version");
  require(contains(caps.cipherSuites, kSuiteP256), "leaf node does not support the cipher suite");
  require(extensionTypesUnique(leaf.extensions), "leaf node repeats an extension type");
  for (const auto& e : leaf.extensions)
    require(isDefaultExtension(e.type) || contains(caps.extensions, e.type),
            "leaf node carries an extension it does not list");
  // There are three outcomes: a known good signature is skipped, a batch defers the check, and
  // otherwise it is verified here at once.
  if (check.batch && !check.signatureKnownGood)
    addWithLabel(*check.batch, leaf.signatureKey, "LeafNodeTBS", leafNodeTbs(leaf, check.groupId, check.leafIndex),
                 leaf.signature);
  else
    require(
        check.signatureKnownGood || verifyWithLabel(leaf.signatureKey, "LeafNodeTBS",
                                                    leafNodeTbs(leaf, check.groupId, check.leafIndex), leaf.signature),
        "leaf node signature does not verify");

  if (check.context) validateLeafSupportsGroup(leaf, check.context->extensions);
  if (check.tree) {
    for (uint32_t i : check.tree->occupiedLeaves()) {
      // Skips the slot this leaf holds or is about to take over, whose old content should not
      // restrict the new leaf.
      if (check.replacing && *check.replacing == i) continue;
      const LeafNode* other = check.tree->leaf(i);
      // Support is needed in both directions. If this leaf uses type A and another uses B, the
      // other must list A and this one must list B.
      require(contains(other->capabilities.credentials, leaf.credential.type),
              "a member does not support the leaf node's credential type");
      require(contains(caps.credentials, other->credential.type),
              "leaf node does not support a credential type in use");
    }
  }
}

void validateKeyPackage(const KeyPackage& kp, const GroupContext* context, const RatchetTree* tree) {
  require(kp.version == kProtocolMls10, "key package of another protocol version");
  require(kp.cipherSuite == kSuiteP256, "key package of another cipher suite");
  if (context) require(kp.cipherSuite == context->cipherSuite, "key package cipher suite differs from the group's");
  require(kp.initKey.size() == crypto::kP256PublicLength, "key package init key has the wrong size");
  // The two keys have separate uses, the init key for opening a Welcome and the encryption key for
  // the tree, so one key may not fill both roles.
  require(kp.initKey != kp.leafNode.encryptionKey, "key package init key equals its encryption key");
  require(extensionTypesUnique(kp.extensions), "key package repeats an extension type");
  // Unknown key package extensions are ignored.
  require(verifyWithLabel(kp.leafNode.signatureKey, "KeyPackageTBS", keyPackageTbs(kp), kp.signature),
          "key package signature does not verify");
  // No batch is set, so the leaf signature is verified before this returns. replacing stays empty,
  // so the leaf is compared with every occupied leaf of the tree.
  LeafCheck check;
  check.source = LeafNodeSource::KeyPackage;
  check.context = context;
  check.tree = tree;
  validateLeafNode(kp.leafNode, check);
}

}  // namespace mls
