// Tree math, crypto basics and vector-length deserialization.
#include <optional>

#include "mls/src/codec.h"
#include "mls/src/crypto/hpke.h"
#include "mls/src/suite.h"
#include "mls/src/tree_math.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace tm = mls::tree_math;

// Compares the tree functions with lists that hold one entry per node, where null means that the
// node has no such relative. For 2 leaves the width is 3 and the root is 1: left is [null, 0,
// null], right is [null, 2, null], parent is [1, null, 1] and sibling is [2, null, 0].
void runTreeMath(const Json& c) {
  uint32_t leaves = uint32_t(u64Member(c, "n_leaves"));
  uint32_t width = tm::nodeWidth(leaves);
  expectTrue(width == u64Member(c, "n_nodes"), "n_nodes differs");
  expectTrue(tm::root(leaves) == u64Member(c, "root"), "root differs");
  auto check = [&](const char* key, auto compute) {
    const Json& list = c.at(key);
    // The length is compared before the loop, so list[i] stays in range and a list with extra
    // entries fails too.
    expectTrue(list.size() == width, std::string(key) + " has the wrong length");
    for (uint32_t i = 0; i < width; ++i) {
      std::optional<uint32_t> got = compute(i);
      const Json& want = list[i];
      // A null entry matches only an empty result, and a number matches only a result that is
      // present and equal. The result is tested before it is dereferenced, so a missing one counts
      // as a difference.
      bool same = want.is_null() ? !got.has_value() : (got && *got == want.get<uint64_t>());
      expectTrue(same, std::string(key) + "[" + std::to_string(i) + "] differs");
    }
  };
  uint32_t r = tm::root(leaves);
  check("left", [&](uint32_t i) -> std::optional<uint32_t> {
    // Leaves have no children, so they are answered here and tm::left is called for inner nodes
    // only.
    if (tm::isLeaf(i)) return std::nullopt;
    return tm::left(i);
  });
  check("right", [&](uint32_t i) -> std::optional<uint32_t> {
    if (tm::isLeaf(i)) return std::nullopt;
    return tm::right(i);
  });
  check("parent", [&](uint32_t i) -> std::optional<uint32_t> {
    // The root has no parent and, below, no sibling. It is an inner node in any tree of two or
    // more leaves, so the leaf test used for the children would not do here.
    if (i == r) return std::nullopt;
    return tm::parent(i, leaves);
  });
  check("sibling", [&](uint32_t i) -> std::optional<uint32_t> {
    if (i == r) return std::nullopt;
    return tm::sibling(i, leaves);
  });
}

void runCryptoBasics(const Json& c) {
  // The suite comes first because the labelled helpers below take no suite argument and can only
  // match vectors of the one they implement.
  requireSuite(c);
  {
    const Json& v = c.at("ref_hash");
    expectBytes(refHash(stringMember(v, "label"), hexMember(v, "value")), hexMember(v, "out"), "ref_hash");
  }
  {
    const Json& v = c.at("expand_with_label");
    auto out = expandWithLabel(hexMember(v, "secret"), stringMember(v, "label"), hexMember(v, "context"),
                               size_t(u64Member(v, "length")));
    expectBytes(out, hexMember(v, "out"), "expand_with_label");
  }
  {
    const Json& v = c.at("derive_secret");
    expectBytes(deriveSecret(hexMember(v, "secret"), stringMember(v, "label")), hexMember(v, "out"), "derive_secret");
  }
  {
    const Json& v = c.at("derive_tree_secret");
    auto out = deriveTreeSecret(hexMember(v, "secret"), stringMember(v, "label"), uint32_t(u64Member(v, "generation")),
                                size_t(u64Member(v, "length")));
    expectBytes(out, hexMember(v, "out"), "derive_tree_secret");
  }
  {
    const Json& v = c.at("sign_with_label");
    Bytes pub = hexMember(v, "pub"), content = hexMember(v, "content");
    std::string label = stringMember(v, "label");
    // The given signature tests verification alone. Our own signature is then judged by verifying
    // it, not by comparing bytes, so signing need not be deterministic.
    expectTrue(verifyWithLabel(pub, label, content, hexMember(v, "signature")),
               "sign_with_label: given signature does not verify");
    EcKey priv = EcKey::fromPrivate(hexMember(v, "priv"));
    // Ties the two halves of the key together first, so that a later failure to verify points at
    // signing and not at a mismatched pair.
    expectBytes(priv.publicKey(), pub, "sign_with_label: public key of priv");
    expectTrue(verifyWithLabel(pub, label, content, signWithLabel(priv, label, content)),
               "sign_with_label: own signature does not verify");
  }
  {
    const Json& v = c.at("encrypt_with_label");
    EcKey priv = EcKey::fromPrivate(hexMember(v, "priv"));
    Bytes pub = hexMember(v, "pub"), context = hexMember(v, "context"), plaintext = hexMember(v, "plaintext");
    std::string label = stringMember(v, "label");
    expectBytes(priv.publicKey(), pub, "encrypt_with_label: public key of priv");
    // Opening the given ciphertext checks decryption against outside data. Sealing draws a new
    // ephemeral key, so its output cannot be compared with the vector and is checked by opening it
    // again.
    auto opened = decryptWithLabel(priv, label, context, hexMember(v, "kem_output"), hexMember(v, "ciphertext"));
    expectBytes(opened, plaintext, "encrypt_with_label: decrypted plaintext");
    auto sealed = encryptWithLabel(pub, label, context, plaintext);
    auto again = decryptWithLabel(priv, label, context, sealed.kemOutput, sealed.ciphertext);
    expectBytes(again, plaintext, "encrypt_with_label: round trip");
  }
}

void runDeserialization(const Json& c) {
  Bytes header = hexMember(c, "vlbytes_header");
  Reader r(header);
  size_t length = r.varint();
  r.finish();
  expectTrue(length == u64Member(c, "length"), "decoded length differs");
  // Writing the length back also pins the width of the prefix: 63 fits in one byte while 64 takes
  // two, so a header wider than its value needs would not compare equal.
  Writer w;
  w.varint(length);
  expectBytes(w.bytes(), header, "re-encoded header");
}

}  // namespace mls::vectors
