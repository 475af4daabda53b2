/*
 * Writes and reads the wire form of the tree's structures, building the larger ones from the
 * encode and decode overloads of the smaller. No field tags are stored, so each decoder has to
 * read in the order its encoder writes. Leaf nodes and key packages have a body encoder without
 * the signature, used for both the full and the to-be-signed form, so the two cannot drift apart.
 * Unknown credential types, leaf sources and node types throw DecodeError, while signatures are
 * only carried, not verified.
 */
#include "mls/src/tree_structs.h"

#include <set>

namespace mls {

namespace {

void encodeU16List(Writer& w, const std::vector<uint16_t>& list) {
  w.vectorOf(list, [](Writer& w, uint16_t v) { w.u16(v); });
}
std::vector<uint16_t> decodeU16List(Reader& r) {
  return r.vectorOf<uint16_t>([](Reader& r) { return r.u16(); });
}

// The fields of LeafNode before the signature.
void encodeLeafNodeBody(Writer& w, const LeafNode& v) {
  w.opaque(v.encryptionKey);
  w.opaque(v.signatureKey);
  encode(w, v.credential);
  encode(w, v.capabilities);
  w.u8(uint8_t(v.source));
  // The source decides which field follows. A lifetime or parent hash set on a leaf of another
  // source is left out, so it is neither sent nor signed.
  switch (v.source) {
    case LeafNodeSource::KeyPackage:
      w.u64(v.lifetime.notBefore);
      w.u64(v.lifetime.notAfter);
      break;
    case LeafNodeSource::Update: break;
    case LeafNodeSource::Commit: w.opaque(v.parentHash); break;
  }
  encode(w, v.extensions);
}

void encodeKeyPackageBody(Writer& w, const KeyPackage& v) {
  w.u16(v.version);
  w.u16(v.cipherSuite);
  w.opaque(v.initKey);
  encode(w, v.leafNode);
  encode(w, v.extensions);
}

}  // namespace

// Returns the first match, or null if there is none. The pointer refers into the list, so it must
// not outlive the list or a change to it.
const Extension* findExtension(const ExtensionList& list, uint16_t type) {
  for (const auto& e : list)
    if (e.type == type) return &e;
  return nullptr;
}

// Decoding a list does not reject repeated types, so this is a separate check. An empty list
// passes.
bool extensionTypesUnique(const ExtensionList& list) {
  std::set<uint16_t> seen;
  for (const auto& e : list)
    if (!seen.insert(e.type).second) return false;
  return true;
}

void encode(Writer& w, const Credential& v) {
  w.u16(v.type);
  if (v.type == credential_type::kBasic) {
    w.opaque(v.identity);
  } else if (v.type == credential_type::kX509) {
    w.vectorOf(v.certificates, [](Writer& w, const Bytes& c) { w.opaque(c); });
  } else {
    throw StateError("cannot encode a credential of unknown type");
  }
}

// Sets only the field that belongs to the type read; the other keeps what v held before.
void decode(Reader& r, Credential& v) {
  v.type = r.u16();
  if (v.type == credential_type::kBasic) {
    v.identity = r.opaque();
  } else if (v.type == credential_type::kX509) {
    v.certificates = r.vectorOf<Bytes>([](Reader& r) { return r.opaque(); });
  } else {
    // Unknown credential types carry no length, so nothing after them can be read.
    throw DecodeError("unknown credential type");
  }
}

void encode(Writer& w, const Capabilities& v) {
  encodeU16List(w, v.versions);
  encodeU16List(w, v.cipherSuites);
  encodeU16List(w, v.extensions);
  encodeU16List(w, v.proposals);
  encodeU16List(w, v.credentials);
}

void decode(Reader& r, Capabilities& v) {
  v.versions = decodeU16List(r);
  v.cipherSuites = decodeU16List(r);
  v.extensions = decodeU16List(r);
  v.proposals = decodeU16List(r);
  v.credentials = decodeU16List(r);
}

void encode(Writer& w, const Extension& v) {
  w.u16(v.type);
  w.opaque(v.data);
}

// The data stays uninterpreted, so an extension of an unknown type is kept and can be encoded
// again.
void decode(Reader& r, Extension& v) {
  v.type = r.u16();
  v.data = r.opaque();
}

void encode(Writer& w, const ExtensionList& v) {
  w.vectorOf(v, [](Writer& w, const Extension& e) { encode(w, e); });
}

void decode(Reader& r, ExtensionList& v) {
  v = r.vectorOf<Extension>([](Reader& r) {
    Extension e;
    decode(r, e);
    return e;
  });
}

void encode(Writer& w, const LeafNode& v) {
  encodeLeafNodeBody(w, v);
  w.opaque(v.signature);
}

void decode(Reader& r, LeafNode& v) {
  v.encryptionKey = r.opaque();
  v.signatureKey = r.opaque();
  decode(r, v.credential);
  decode(r, v.capabilities);
  uint8_t source = r.u8();
  // Switching on the raw byte rejects an unknown value before it becomes a LeafNodeSource. The
  // encoder casts the enum, so its values have to stay in line with these cases.
  switch (source) {
    case 1:
      v.source = LeafNodeSource::KeyPackage;
      v.lifetime.notBefore = r.u64();
      v.lifetime.notAfter = r.u64();
      break;
    case 2: v.source = LeafNodeSource::Update; break;
    case 3:
      v.source = LeafNodeSource::Commit;
      v.parentHash = r.opaque();
      break;
    default: throw DecodeError("unknown leaf node source");
  }
  decode(r, v.extensions);
  v.signature = r.opaque();
}

// The signature of an Update or Commit leaf also covers the group and the leaf's position, so it
// does not verify if the leaf is moved elsewhere. A KeyPackage leaf is made before its group is
// known, so both arguments are ignored for it. Source, keys and parent hash must be final before
// this is called.
Bytes leafNodeTbs(const LeafNode& leaf, BytesView groupId, uint32_t leafIndex) {
  Writer w;
  encodeLeafNodeBody(w, leaf);
  if (leaf.source == LeafNodeSource::Update || leaf.source == LeafNodeSource::Commit) {
    w.opaque(groupId);
    w.u32(leafIndex);
  }
  return w.take();
}

void encode(Writer& w, const ParentNode& v) {
  w.opaque(v.encryptionKey);
  w.opaque(v.parentHash);
  w.vectorOf(v.unmergedLeaves, [](Writer& w, uint32_t i) { w.u32(i); });
}

void decode(Reader& r, ParentNode& v) {
  v.encryptionKey = r.opaque();
  v.parentHash = r.opaque();
  v.unmergedLeaves = r.vectorOf<uint32_t>([](Reader& r) { return r.u32(); });
}

void encode(Writer& w, const Node& v) {
  if (v.isLeaf()) {
    w.u8(uint8_t(NodeType::Leaf));
    encode(w, v.leaf());
  } else {
    w.u8(uint8_t(NodeType::Parent));
    encode(w, v.parent());
  }
}

// The node is decoded into a local and moved into v at the end, so a throw midway leaves v as it
// was.
void decode(Reader& r, Node& v) {
  uint8_t type = r.u8();
  if (type == uint8_t(NodeType::Leaf)) {
    LeafNode leaf;
    decode(r, leaf);
    v.value = std::move(leaf);
  } else if (type == uint8_t(NodeType::Parent)) {
    ParentNode parent;
    decode(r, parent);
    v.value = std::move(parent);
  } else {
    throw DecodeError("unknown node type");
  }
}

void encode(Writer& w, const KeyPackage& v) {
  encodeKeyPackageBody(w, v);
  w.opaque(v.signature);
}

// Version and cipher suite are stored as read; no value is rejected here.
void decode(Reader& r, KeyPackage& v) {
  v.version = r.u16();
  v.cipherSuite = r.u16();
  v.initKey = r.opaque();
  decode(r, v.leafNode);
  decode(r, v.extensions);
  v.signature = r.opaque();
}

// The body contains the leaf node with its own signature, so the leaf must be signed before the
// key package is.
Bytes keyPackageTbs(const KeyPackage& kp) {
  Writer w;
  encodeKeyPackageBody(w, kp);
  return w.take();
}

void encode(Writer& w, const HpkeCiphertext& v) {
  w.opaque(v.kemOutput);
  w.opaque(v.ciphertext);
}

void decode(Reader& r, HpkeCiphertext& v) {
  v.kemOutput = r.opaque();
  v.ciphertext = r.opaque();
}

void encode(Writer& w, const UpdatePathNode& v) {
  w.opaque(v.encryptionKey);
  // The order of the list carries meaning: a ciphertext's position is that of its recipient in the
  // copath resolution.
  w.vectorOf(v.encryptedPathSecret, [](Writer& w, const HpkeCiphertext& c) { encode(w, c); });
}

void decode(Reader& r, UpdatePathNode& v) {
  v.encryptionKey = r.opaque();
  v.encryptedPathSecret = r.vectorOf<HpkeCiphertext>([](Reader& r) {
    HpkeCiphertext c;
    decode(r, c);
    return c;
  });
}

void encode(Writer& w, const UpdatePath& v) {
  encode(w, v.leafNode);
  // No node index is written: nodes[i] belongs to the i-th node of the committer's filtered direct
  // path, counted from the leaf up.
  w.vectorOf(v.nodes, [](Writer& w, const UpdatePathNode& n) { encode(w, n); });
}

void decode(Reader& r, UpdatePath& v) {
  decode(r, v.leafNode);
  v.nodes = r.vectorOf<UpdatePathNode>([](Reader& r) {
    UpdatePathNode n;
    decode(r, n);
    return n;
  });
}

// Holds no versions or cipher suites, unlike Capabilities, so the two encodings are not
// interchangeable.
void encode(Writer& w, const RequiredCapabilities& v) {
  encodeU16List(w, v.extensions);
  encodeU16List(w, v.proposals);
  encodeU16List(w, v.credentials);
}

void decode(Reader& r, RequiredCapabilities& v) {
  v.extensions = decodeU16List(r);
  v.proposals = decodeU16List(r);
  v.credentials = decodeU16List(r);
}

void encode(Writer& w, const ExternalSender& v) {
  w.opaque(v.signatureKey);
  encode(w, v.credential);
}

void decode(Reader& r, ExternalSender& v) {
  v.signatureKey = r.opaque();
  // An unknown credential type throws here as well, which ends the decoding of whatever contains
  // the sender.
  decode(r, v.credential);
}

}  // namespace mls
