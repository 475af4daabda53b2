/*
 * Derives message keys for each member from one epoch secret, splitting the tree of secrets
 * downwards as leaves are first needed. A leaf's secret is used once to start two ratchets, one
 * per message kind, which then live in mRatchets. Senders take a key and advance in one call,
 * while receivers look a key up with keyFor() and advance with consume() after their checks.
 * Whatever has been split, stepped past or consumed is removed from the stored state, apart from
 * the retained keys of skipped generations.
 */
#include "mls/src/secret_tree.h"

#include "mls/errors.h"
#include "mls/src/suite.h"
#include "mls/src/tree_math.h"

namespace mls {

namespace tm = tree_math;

SecretTree::SecretTree(BytesView encryptionSecret, uint32_t leafCount, RatchetPolicy policy)
    : mLeafCount(leafCount), mPolicy(policy) {
  if (leafCount == 0) throw StateError("secret tree without leaves");
  mNodes.emplace(tm::root(leafCount), SecretBytes(encryptionSecret));
}

// With 4 leaves, asking for leaf 2 splits node 3 into 1 and 5, then 5 into 4 and 6, and returns
// the secret of node 4. Nodes 1 and 6 stay for the other members. A second request for leaf 2
// finds nothing on its path and throws.
SecretBytes SecretTree::leafSecret(uint32_t leaf) {
  uint32_t target = tm::nodeOfLeaf(leaf);
  // The lowest stored node on the path from the root covers the leaf; split down from it.
  uint32_t node = target;
  std::vector<uint32_t> path{target};
  for (uint32_t p : tm::directPath(target, mLeafCount)) path.push_back(p);
  auto found = mNodes.end();
  for (uint32_t n : path) {
    found = mNodes.find(n);
    if (found != mNodes.end()) {
      node = n;
      break;
    }
  }
  if (found == mNodes.end()) throw ProtocolError("secret of this member is already consumed");
  while (node != target) {
    // The parent leaves the map before its children enter, so a stored node has no stored
    // ancestor.
    SecretBytes secret = std::move(found->second);
    mNodes.erase(found);
    uint32_t l = tm::left(node), r = tm::right(node);
    mNodes[l] = expandWithLabel(secret, "tree", asBytes("left"), kNh);
    mNodes[r] = expandWithLabel(secret, "tree", asBytes("right"), kNh);
    node = tm::inSubtree(target, l) ? l : r;
    found = mNodes.find(node);
  }
  SecretBytes out = std::move(found->second);
  mNodes.erase(found);
  return out;
}

// Checks the range before any derivation. The returned reference stays valid while other ratchets
// are added, because std::map does not move its elements.
SecretTree::Ratchet& SecretTree::ratchet(uint32_t leaf, RatchetKind kind) {
  if (leaf >= mLeafCount) throw ProtocolError("sender leaf outside the tree");
  uint64_t id = uint64_t(leaf) * 2 + uint8_t(kind);
  auto it = mRatchets.find(id);
  if (it != mRatchets.end()) return it->second;
  // Both ratchets of a leaf start from its secret; create both at once since the secret goes.
  SecretBytes base = leafSecret(leaf);
  Ratchet hs, app;
  hs.secret = expandWithLabel(base, "handshake", {}, kNh);
  app.secret = expandWithLabel(base, "application", {}, kNh);
  mRatchets[uint64_t(leaf) * 2] = std::move(hs);
  mRatchets[uint64_t(leaf) * 2 + 1] = std::move(app);
  return mRatchets[id];
}

// Key and nonce come from the same secret under different labels; the ratchet is left where it is.
MessageKey SecretTree::keyAt(const Ratchet& r) {
  MessageKey k;
  k.generation = r.next;
  k.key = deriveTreeSecret(r.secret, "key", r.next, kNk);
  k.nonce = deriveTreeSecret(r.secret, "nonce", r.next, kNn);
  return k;
}

// The last generation cannot be followed by another: wrapping to 0 would repeat numbers, so the
// secret is cleared and the ratchet marked exhausted instead.
void SecretTree::step(Ratchet& r) {
  if (r.next == UINT32_MAX) {
    r.secret.clear();
    r.exhausted = true;
    return;
  }
  r.secret = deriveTreeSecret(r.secret, "secret", r.next, kNh);
  ++r.next;
}

MessageKey SecretTree::nextForSending(uint32_t leaf, RatchetKind kind) {
  Ratchet& r = ratchet(leaf, kind);
  if (r.exhausted) throw StateError("message ratchet exhausted for this epoch");
  MessageKey k = keyAt(r);
  step(r);
  return k;
}

// Works on a probe copy, so a forged or failing message cannot move the ratchet, and repeated
// calls give the same key until consume(). With next at 5, generation 8 takes three probe steps,
// while generation 3 is found only if it was retained.
MessageKey SecretTree::keyFor(uint32_t leaf, RatchetKind kind, uint32_t generation) {
  Ratchet& r = ratchet(leaf, kind);
  if (r.exhausted || generation < r.next) {
    auto it = r.retained.find(generation);
    if (it == r.retained.end()) throw ProtocolError("message generation already used or too old");
    return it->second;
  }
  // The branch above guarantees generation >= next, so the subtraction cannot wrap. The limit also
  // caps the derivation work one message can cause.
  if (generation - r.next > mPolicy.maxForward) throw ProtocolError("message generation too far ahead");
  Ratchet probe;
  probe.secret = r.secret;
  probe.next = r.next;
  while (probe.next < generation) step(probe);
  return keyAt(probe);
}

// With next at 5, consuming 8 retains the keys of 5, 6 and 7 and moves next to 9; the key of 8
// itself is not kept. For an older generation, just its retained key is erased.
void SecretTree::consume(uint32_t leaf, RatchetKind kind, uint32_t generation) {
  Ratchet& r = ratchet(leaf, kind);
  if (r.exhausted || generation < r.next) {
    r.retained.erase(generation);
    return;
  }
  if (generation - r.next > mPolicy.maxForward) throw ProtocolError("message generation too far ahead");
  while (r.next < generation) {
    MessageKey skipped = keyAt(r);
    r.retained[skipped.generation] = std::move(skipped);
    while (r.retained.size() > mPolicy.maxRetained) r.retained.erase(r.retained.begin());
    step(r);
  }
  step(r);
}

// Writes live secrets in the clear, in the field order that decode() reads back.
void SecretTree::encode(Writer& w) const {
  w.u32(mLeafCount);
  w.u32(mPolicy.maxForward);
  w.u32(mPolicy.maxRetained);
  w.u32(uint32_t(mNodes.size()));
  for (const auto& [node, secret] : mNodes) {
    w.u32(node);
    w.opaque(secret);
  }
  w.u32(uint32_t(mRatchets.size()));
  for (const auto& [id, r] : mRatchets) {
    w.u64(id);
    w.opaque(r.secret);
    w.u32(r.next);
    w.u8(r.exhausted ? 1 : 0);
    w.u32(uint32_t(r.retained.size()));
    for (const auto& [gen, k] : r.retained) {
      w.u32(gen);
      w.opaque(k.key);
      w.opaque(k.nonce);
    }
  }
}

SecretTree SecretTree::decode(Reader& r) {
  SecretTree t;
  t.mLeafCount = r.u32();
  // Checked first because the node and ratchet bounds below are computed from the leaf count.
  if (t.mLeafCount == 0 || t.mLeafCount > tm::kMaxLeaves) throw DecodeError("secret tree of a bad size");
  t.mPolicy.maxForward = r.u32();
  t.mPolicy.maxRetained = r.u32();
  uint32_t nodes = r.u32();
  for (uint32_t i = 0; i < nodes; ++i) {
    uint32_t node = r.u32();
    if (node >= tm::nodeWidth(t.mLeafCount)) throw DecodeError("secret tree node outside the tree");
    t.mNodes[node] = r.secret();
  }
  uint32_t ratchets = r.u32();
  for (uint32_t i = 0; i < ratchets; ++i) {
    uint64_t id = r.u64();
    // Undoes the leaf * 2 + kind numbering: id 7 belongs to leaf 3.
    if (id / 2 >= t.mLeafCount) throw DecodeError("ratchet outside the tree");
    Ratchet rt;
    rt.secret = r.secret();
    rt.next = r.u32();
    rt.exhausted = r.present();
    uint32_t kept = r.u32();
    for (uint32_t j = 0; j < kept; ++j) {
      MessageKey k;
      k.generation = r.u32();
      k.key = r.secret();
      k.nonce = r.secret();
      rt.retained[k.generation] = std::move(k);
    }
    t.mRatchets[id] = std::move(rt);
  }
  return t;
}

}  // namespace mls
