// A changed byte anywhere in a message is refused, and the refusal leaves the receiver's state
// as it was: the genuine message is accepted afterwards.
#include <gtest/gtest.h>

#include "mls/tests/test_support.h"

namespace mls::testing {
namespace {

// Flips the lowest bit of one byte at a time in a fresh copy of a message and hands each copy,
// with its index, to a callback that expects a refusal. The tests run this against a receiver
// first and then give the same receiver the untouched message, so a refusal that used up a key or
// changed state would make that last step fail.
template <class F>
void forEachTamperedByte(const Bytes& message, F&& refuse) {
  for (size_t i = 0; i < message.size(); ++i) {
    Bytes t = message;
    t[i] ^= 0x01;
    refuse(t, i);
  }
}

TEST(Tamper, ApplicationMessage) {
  Group g("alice");
  g.add("alice", {"bob"});
  Bytes m = g["alice"].protect(text("the secret"), text("aad"));
  // Which error a byte causes depends on the field it hits, so only the general Error type is
  // required.
  forEachTamperedByte(m, [&](const Bytes& t, size_t i) { EXPECT_THROW(g["bob"].unprotect(t), Error) << i; });
  auto r = g["bob"].unprotect(m);
  EXPECT_EQ(r.plaintext.copyOut(), text("the secret"));
  EXPECT_EQ(r.authenticatedData, text("aad"));
}

void tamperedCommit(bool encrypted) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  g["carol"].setEncryptHandshake(encrypted);
  Client dave = Client::create(text("dave"));
  PendingJoin join = dave.startJoin();
  CommitOptions opts;
  opts.add = {join.keyPackage()};
  CommitOutput out = g["carol"].commit(opts);
  forEachTamperedByte(out.commit, [&](const Bytes& t, size_t i) { EXPECT_THROW(g["bob"].handle(t), Error) << i; });
  // Dave is the only newcomer, so the Welcome holds no entry for somebody else, whose changed
  // bytes he might not notice.
  forEachTamperedByte(*out.welcome, [&](const Bytes& t, size_t i) { EXPECT_THROW(join.complete(t), Error) << i; });
  g.deliver(out.commit);
  Session d = join.complete(*out.welcome);
  EXPECT_TRUE(d.epochAuthenticator() == g["bob"].epochAuthenticator());
  g.expectInSync();
}

TEST(Tamper, PrivateCommitAndWelcome) { tamperedCommit(true); }
TEST(Tamper, PublicCommitAndWelcome) { tamperedCommit(false); }

TEST(Tamper, ProposalAndKeyPackage) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  for (bool encrypted : {true, false}) {
    g["bob"].setEncryptHandshake(encrypted);
    Bytes p = g["bob"].proposeRemove(g["carol"].ownIndex());
    forEachTamperedByte(p, [&](const Bytes& t, size_t i) { EXPECT_THROW(g["alice"].handle(t), Error) << i; });
    // Both rounds propose the same removal in the same epoch; nothing is committed, so carol stays
    // a member.
    EXPECT_NO_THROW(g["alice"].handle(p));
  }
  Client dave = Client::create(text("dave"));
  PendingJoin join = dave.startJoin();
  forEachTamperedByte(join.keyPackage(), [&](const Bytes& t, size_t i) {
    EXPECT_THROW(g.client("alice").inspectKeyPackage(t), Error) << i;
  });
  EXPECT_NO_THROW(g.client("alice").inspectKeyPackage(join.keyPackage()));
}

}  // namespace
}  // namespace mls::testing
