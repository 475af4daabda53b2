// Ratchet-tree checks a joiner relies on: structure of the wire form, parent hashes, unmerged
// leaves and key uniqueness; a join that takes the tree from outside the Welcome; and a join from a
// Welcome whose group info carries a bad signature.
#include <gtest/gtest.h>

#include "mls/src/crypto/aead.h"
#include "mls/src/group_state.h"
#include "mls/src/key_schedule.h"
#include "mls/src/leaf_validation.h"
#include "mls/tests/test_support.h"

namespace mls {
namespace {

using testing::Group;
using testing::text;

RatchetTree treeOf(const Session& s) { return RatchetTree::fromNodes(decodeObject<NodeList>(s.ratchetTree())); }

TEST(Tree, WireFormRefusals) {
  EXPECT_THROW(RatchetTree::fromNodes({}), ProtocolError);
  Group g("a");
  g.add("a", {"b", "c"});
  NodeList nodes = decodeObject<NodeList>(g["a"].ratchetTree());
  NodeList blankLast = nodes;
  blankLast.push_back(std::nullopt);
  EXPECT_THROW(RatchetTree::fromNodes(blankLast), ProtocolError);
  NodeList wrongKind = nodes;
  std::swap(wrongKind[0], wrongKind[1]);  // a parent where a leaf belongs
  EXPECT_THROW(RatchetTree::fromNodes(wrongKind), ProtocolError);
  // Three leaves fill a four-leaf tree; trailing blanks are not sent.
  RatchetTree t = RatchetTree::fromNodes(nodes);
  EXPECT_EQ(t.leafCount(), 4u);
  EXPECT_EQ(t.toNodes().size(), 5u);
}

TEST(Tree, JoinerChecksCatchAlteredTrees) {
  Group g("a");
  g.add("a", {"b", "c", "d"});
  g.add("b", {"e"});  // e is unmerged at the nodes above it that b did not refresh
  RatchetTree good = treeOf(g["e"]);
  EXPECT_TRUE(good.parentHashesValid());
  EXPECT_TRUE(good.unmergedLeavesValid());
  EXPECT_TRUE(good.keysUnique());

  uint32_t parentIndex = 0;
  for (uint32_t i = 1; i < good.width(); i += 2)
    if (good.parent(i)) parentIndex = i;
  ASSERT_NE(parentIndex, 0u);

  RatchetTree badKey = good;
  ParentNode p = *badKey.parent(parentIndex);
  p.encryptionKey = crypto::EcKey::generate().publicKey();
  badKey.setParent(parentIndex, p);
  EXPECT_FALSE(badKey.parentHashesValid());

  RatchetTree badUnmerged = good;
  p = *badUnmerged.parent(parentIndex);
  p.unmergedLeaves.push_back(7);  // not a member
  badUnmerged.setParent(parentIndex, p);
  EXPECT_FALSE(badUnmerged.unmergedLeavesValid());

  // An unmerged entry naming a blank leaf or one outside the tree is refused, not followed.
  for (uint32_t bogus : {uint32_t(good.leafCount() - 1), uint32_t(0x80000001)}) {
    RatchetTree t = good;
    ParentNode q = *t.parent(t.rootIndex());
    q.unmergedLeaves.push_back(bogus);
    t.setParent(t.rootIndex(), q);
    EXPECT_FALSE(t.unmergedLeavesValid()) << bogus;
    (void)t.parentHashesValid();  // must not follow the bogus entry
    for (uint32_t i = 0; i < t.width(); ++i) (void)t.resolution(i);
  }

  RatchetTree duplicate = good;
  LeafNode l1 = *duplicate.leaf(1);
  l1.encryptionKey = duplicate.leaf(0)->encryptionKey;
  duplicate.setLeaf(1, l1);
  EXPECT_FALSE(duplicate.keysUnique());
}

// A Welcome without the ratchet_tree extension needs the tree from the caller, and the tree must
// match the group's tree hash.
TEST(Tree, JoinWithTreeFromOutside) {
  auto a = testing::makeKeyPackage("alice");
  auto b = testing::makeKeyPackage("bob");
  GroupState ga = GroupState::create(text("g"), a.keyPackage.leafNode, a.leafKey, a.signatureKey);
  CommitRequest req;
  req.byValue.push_back(Proposal{AddProposal{b.keyPackage}});
  req.ratchetTreeInWelcome = false;
  CommitResult res = ga.commit(req, {});
  ASSERT_TRUE(res.welcome.has_value());
  NodeList tree = res.next->tree().toNodes();

  EXPECT_THROW(GroupState::join(*res.welcome, b.keyPackage, b.initKey, b.leafKey, b.signatureKey, nullptr, {}),
               ProtocolError);
  NodeList altered = tree;
  altered[0]->leaf().signature.back() ^= 1;
  EXPECT_THROW(GroupState::join(*res.welcome, b.keyPackage, b.initKey, b.leafKey, b.signatureKey, &altered, {}),
               ProtocolError);
  GroupState gb = GroupState::join(*res.welcome, b.keyPackage, b.initKey, b.leafKey, b.signatureKey, &tree, {});
  EXPECT_TRUE(gb.epochAuthenticator() == res.next->epochAuthenticator());
  EXPECT_EQ(gb.ownLeaf(), 1u);
}

// A Welcome for b rebuilt around a changed group info, as a committer holding the group's secrets
// could send it: the group info sealed again under the welcome key, the secrets under b's init key.
Welcome rewrap(const OpenedWelcome& opened, const GroupInfo& gi, const testing::TestKeyPackage& b) {
  WelcomeKey wk = deriveWelcomeKey(deriveWelcomeSecret(opened.secrets.joinerSecret, opened.pskSecret));
  Welcome w;
  w.encryptedGroupInfo = crypto::aeadSeal(wk.key, wk.nonce, {}, encodeObject(gi));
  EncryptedGroupSecrets egs;
  egs.newMember = makeKeyPackageRef(encodeObject(b.keyPackage));
  egs.encryptedGroupSecrets =
      encryptWithLabel(b.keyPackage.initKey, "Welcome", w.encryptedGroupInfo, encodeObject(opened.secrets));
  w.secrets.push_back(std::move(egs));
  return w;
}

// The group info's signature and every member's leaf signature are checked before a join succeeds,
// even when the group info is consistent otherwise (tree hash and signature made anew by the
// committer over a changed leaf).
TEST(Tree, JoinRefusesBadGroupInfoAndLeafSignatures) {
  auto a = testing::makeKeyPackage("alice");
  auto b = testing::makeKeyPackage("bob");
  auto c = testing::makeKeyPackage("carol");
  GroupState ga = GroupState::create(text("g"), a.keyPackage.leafNode, a.leafKey, a.signatureKey);
  CommitRequest req;
  req.byValue.push_back(Proposal{AddProposal{b.keyPackage}});
  req.byValue.push_back(Proposal{AddProposal{c.keyPackage}});
  CommitResult res = ga.commit(req, {});
  ASSERT_TRUE(res.welcome.has_value());
  const OpenedWelcome opened =
      openWelcome(*res.welcome, b.keyPackage, b.initKey, [](const PreSharedKeyId&) { return std::nullopt; });
  auto join = [&](const GroupInfo& gi) {
    return GroupState::join(rewrap(opened, gi, b), b.keyPackage, b.initKey, b.leafKey, b.signatureKey, nullptr, {});
  };
  auto refusal = [&](const GroupInfo& gi) -> std::string {
    try {
      join(gi);
    } catch (const ProtocolError& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(join(opened.groupInfo).ownLeaf(), 1u);  // the rebuilt Welcome itself is good

  GroupInfo badSignature = opened.groupInfo;
  badSignature.signature[10] ^= 1;
  EXPECT_EQ(refusal(badSignature), "group info signature does not verify");

  GroupInfo badLeaf = opened.groupInfo;
  Extension* rt = nullptr;
  for (auto& e : badLeaf.extensions)
    if (e.type == extension_type::kRatchetTree) rt = &e;
  ASSERT_NE(rt, nullptr);
  NodeList nodes = decodeObject<NodeList>(rt->data);
  nodes[0]->leaf().signature[12] ^= 1;  // alice: her leaf is in no parent hash of her own path
  rt->data = encodeObject(nodes);
  badLeaf.groupContext.treeHash = RatchetTree::fromNodes(nodes).treeHash();
  badLeaf.signature = signWithLabel(a.signatureKey, "GroupInfoTBS", groupInfoTbs(badLeaf));
  EXPECT_EQ(refusal(badLeaf), "leaf node signature does not verify");
}

}  // namespace
}  // namespace mls
