// A receiver refuses commits that break the proposal-list, path and confirmation rules, and still
// applies a valid commit afterwards.
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include "mls/src/group_state.h"
#include "mls/src/message_protection.h"
#include "mls/tests/test_support.h"

namespace mls {
namespace {

using testing::TestKeyPackage;
using testing::makeKeyPackage;
using testing::text;

struct ThreeMembers {
  TestKeyPackage a = makeKeyPackage("a"), b = makeKeyPackage("b"), c = makeKeyPackage("c");
  GroupState ga, gb;
  ThreeMembers() {
    ga = GroupState::create(text("g"), a.keyPackage.leafNode, a.leafKey, a.signatureKey);
    CommitRequest req;
    req.byValue = {Proposal{AddProposal{b.keyPackage}}, Proposal{AddProposal{c.keyPackage}}};
    CommitResult r = ga.commit(req, {});
    gb = GroupState::join(*r.welcome, b.keyPackage, b.initKey, b.leafKey, b.signatureKey, nullptr, {});
    ga = std::move(*r.next);
  }
  // A commit of `a` as a public message, with a made-up confirmation tag unless one is given.
  MlsMessage craft(Commit commit, Bytes tag = {}) {
    AuthenticatedContent ac = ga.frame(std::move(commit), WireFormat::PublicMessage);
    ac.auth.confirmationTag = tag.empty() ? Bytes(32, 7) : tag;
    return ga.protect(ac);
  }
  void expectRefused(const MlsMessage& m, const std::string& why) {
    AuthenticatedContent ac;
    try {
      ac = gb.unprotect(m);
    } catch (const ProtocolError& e) {
      FAIL() << why << ": refused too early: " << e.what();
    }
    try {
      gb.applyCommit(ac, {});
      ADD_FAILURE() << why << ": accepted";
    } catch (const ProtocolError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
};

Proposal remove(uint32_t leaf) { return Proposal{RemoveProposal{leaf}}; }

TEST(CommitValidation, ProposalListRules) {
  ThreeMembers g;
  struct Case {
    std::vector<ProposalOrRef> proposals;
    bool path;
    const char* why;
  } cases[] = {
      {{ProposalOrRef{Bytes(32, 1)}}, false, "unknown proposal"},
      {{ProposalOrRef{remove(0)}}, false, "removes the committer"},
      {{ProposalOrRef{remove(1)}, ProposalOrRef{remove(1)}}, false, "one leaf twice"},
      {{ProposalOrRef{remove(1)}}, false, "lacks the update path"},
      {{ProposalOrRef{remove(3)}}, false, "blank leaf"},
      {{ProposalOrRef{Proposal{AddProposal{g.b.keyPackage}}}}, false, "already a member"},
      {{ProposalOrRef{Proposal{ExternalInitProposal{Bytes(65, 4)}}}}, false, "not supported"},
      {{}, false, "lacks the update path"},
  };
  for (const auto& c : cases) {
    Commit commit;
    commit.proposals = c.proposals;
    g.expectRefused(g.craft(commit), c.why);
  }

  TestKeyPackage forged = makeKeyPackage("d");
  forged.keyPackage.signature.back() ^= 1;
  Commit badKp;
  badKp.proposals = {ProposalOrRef{Proposal{AddProposal{forged.keyPackage}}}};
  g.expectRefused(g.craft(badKp), "key package signature");

  TestKeyPackage same = makeKeyPackage("e");
  Commit twice;
  twice.proposals = {ProposalOrRef{Proposal{AddProposal{same.keyPackage}}},
                     ProposalOrRef{Proposal{AddProposal{same.keyPackage}}}};
  g.expectRefused(g.craft(twice), "one client twice");
}

TEST(CommitValidation, PathAndConfirmationTag) {
  ThreeMembers g;
  CommitRequest req;
  CommitResult genuine = g.ga.commit(req, {});
  const Commit& commit = std::get<Commit>(genuine.content.content.body);
  ASSERT_TRUE(commit.path.has_value());

  // The confirmation tag is not covered by the signature; a wrong one must still be caught.
  Bytes wrongTag = genuine.content.auth.confirmationTag;
  wrongTag[0] ^= 1;
  g.expectRefused(g.craft(commit, wrongTag), "confirmation tag");

  // A leaf whose parent hash does not match the path, correctly signed by the committer.
  Commit badHash = commit;
  badHash.path->leafNode.parentHash[0] ^= 1;
  LeafNode& leaf = badHash.path->leafNode;
  leaf.signature = signWithLabel(g.a.signatureKey, "LeafNodeTBS", leafNodeTbs(leaf, text("g"), 0));
  g.expectRefused(g.craft(badHash, genuine.content.auth.confirmationTag), "parent hash");

  // A path that leaves a node out.
  Commit shortPath = commit;
  shortPath.path->nodes.pop_back();
  g.expectRefused(g.craft(shortPath, genuine.content.auth.confirmationTag), "filtered direct path");

  // A leaf that keeps the committer's old encryption key.
  Commit sameKey = commit;
  sameKey.path->leafNode.encryptionKey = g.ga.tree().leaf(0)->encryptionKey;
  sameKey.path->leafNode.signature =
      signWithLabel(g.a.signatureKey, "LeafNodeTBS", leafNodeTbs(sameKey.path->leafNode, text("g"), 0));
  g.expectRefused(g.craft(sameKey, genuine.content.auth.confirmationTag), "encryption key");

  // After all that the genuine commit applies.
  AuthenticatedContent ac = g.gb.unprotect(genuine.message);
  GroupState next = g.gb.applyCommit(ac, {});
  EXPECT_TRUE(next.epochAuthenticator() == genuine.next->epochAuthenticator());
}

}  // namespace
}  // namespace mls
