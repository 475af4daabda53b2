// A receiver refuses commits that break the proposal-list, path and confirmation rules, and still
// applies a valid commit afterwards.
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include "mls/src/group_state.h"
#include "mls/src/message_protection.h"
#include "mls/tests/test_support.h"

namespace mls {
namespace {

using testing::makeKeyPackage;
using testing::TestKeyPackage;
using testing::text;

struct ThreeMembers {
  TestKeyPackage a, b, c;
  GroupState ga, gb;
  explicit ThreeMembers(const Capabilities& caps = ownCapabilities(), const Capabilities& capsOfC = ownCapabilities())
      : a(makeKeyPackage("a", caps)), b(makeKeyPackage("b", caps)), c(makeKeyPackage("c", capsOfC)) {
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

// New group extensions must fit every member's leaf: the extensions themselves, and what a
// required_capabilities extension among them requires. a and b list extension 0xff01 and proposal
// type 0xff02, c lists neither; nobody lists X.509 credentials.
TEST(CommitValidation, GroupExtensionsEveryMemberSupports) {
  constexpr uint16_t kExtension = 0xff01, kProposal = 0xff02;
  Capabilities extra = ownCapabilities();
  extra.extensions = {kExtension};
  extra.proposals = {kProposal};
  auto required = [](std::vector<uint16_t> extensions, std::vector<uint16_t> proposals,
                     std::vector<uint16_t> credentials) {
    RequiredCapabilities rc;
    rc.extensions = std::move(extensions);
    rc.proposals = std::move(proposals);
    rc.credentials = std::move(credentials);
    return Extension{extension_type::kRequiredCapabilities, encodeObject(rc)};
  };
  struct Case {
    ExtensionList extensions;
    const char* why;
  } cases[] = {
      {{Extension{kExtension, text("x")}}, "does not support an extension of the group"},
      {{required({kExtension}, {}, {})}, "lacks a required extension"},
      {{required({}, {kProposal}, {})}, "lacks a required proposal type"},
      {{required({}, {}, {credential_type::kX509})}, "lacks a required credential type"},
  };

  ThreeMembers g(extra, ownCapabilities());
  for (const auto& c : cases) {
    Proposal p{GroupContextExtensionsProposal{c.extensions}};
    // Held for a later commit, put in another member's commit, or put in an own commit.
    try {
      g.gb.cacheProposal(g.ga.frame(p, WireFormat::PublicMessage));
      ADD_FAILURE() << c.why << ": proposal accepted";
    } catch (const ProtocolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    Commit commit;
    commit.proposals = {ProposalOrRef{p}};
    g.expectRefused(g.craft(commit), c.why);
    CommitRequest own;
    own.byValue = {p};
    EXPECT_THROW(g.gb.commit(own, {}), ProtocolError) << c.why;
  }
  EXPECT_TRUE(g.gb.proposals().empty());

  // When c supports them too, the same extensions are committed and applied.
  ThreeMembers all(extra, extra);
  ExtensionList wanted = {Extension{kExtension, text("x")},
                          required({kExtension}, {kProposal}, {credential_type::kBasic})};
  CommitRequest req;
  req.byValue = {Proposal{GroupContextExtensionsProposal{wanted}}};
  CommitResult r = all.ga.commit(req, {});
  GroupState next = all.gb.applyCommit(all.gb.unprotect(r.message), {});
  EXPECT_EQ(next.context().extensions, wanted);
  EXPECT_TRUE(next.epochAuthenticator() == r.next->epochAuthenticator());
}

// A refused proposal uses no message key: one far ahead in the sender's handshake ratchet does
// not push out the keys that the sender's earlier messages still need.
TEST(CommitValidation, RefusedProposalUsesNoKey) {
  ThreeMembers g;
  AuthenticatedContent good = g.ga.frame(remove(2), WireFormat::PrivateMessage);
  MlsMessage first = g.ga.protect(good);             // generation 0
  for (int i = 0; i < 600; ++i) g.ga.protect(good);  // generations that never arrive
  MlsMessage blank = g.ga.protect(g.ga.frame(remove(3), WireFormat::PrivateMessage));
  EXPECT_THROW(g.gb.receiveHandshake(blank, {}), ProtocolError);
  EXPECT_TRUE(g.gb.proposals().empty());
  EXPECT_FALSE(g.gb.receiveHandshake(first, {}).has_value());
  EXPECT_EQ(g.gb.proposals().size(), 1u);
  EXPECT_THROW(g.gb.receiveHandshake(first, {}), ProtocolError);  // its key is used up now
}

}  // namespace
}  // namespace mls
