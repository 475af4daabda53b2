// Multi-member scenarios over the public API: growth, commits by different members with and
// without update paths, removal, out-of-order and late messages, concurrent commits, storage.
#include <gtest/gtest.h>

#include "mls/src/group_structs.h"
#include "mls/tests/test_support.h"

namespace mls::testing {
namespace {

// Drives sessions through the Group helper, which keeps one session per name and hands each
// handshake message to the members still in its list, sender included. Making a commit or proposal
// leaves the maker's own epoch alone; the state moves when the bytes come back through handle.
// Newcomers made here with startJoin and complete are not in the helper's list and need their
// messages by hand. Refusals are told apart by type: ProtocolError for content that is not
// acceptable, DecodeError for bytes that are not the expected object, StateError for a call the
// session cannot serve.
Bytes plain(const ReceivedMessage& r) { return r.plaintext.copyOut(); }

// Every member can send to every other member.
void expectEveryoneTalks(Group& g) {
  // The same ciphertext is opened by each of the others, so six members make 6 messages and 30
  // openings. The sender is skipped because it cannot open what it protected itself.
  for (const auto& from : g.names()) {
    Bytes m = g[from].protect(text("from " + from));
    for (const auto& to : g.names()) {
      if (to == from) continue;
      auto r = g[to].unprotect(m);
      EXPECT_EQ(plain(r), text("from " + from)) << from << " -> " << to;
      EXPECT_EQ(r.sender.identity, text(from));
      EXPECT_EQ(r.sender.leafIndex, g[from].ownIndex());
    }
  }
}

TEST(Session, GroupGrowsByCommitsOfDifferentMembers) {
  Group g("alice");
  EXPECT_EQ(g["alice"].epoch(), 0u);
  EXPECT_EQ(g["alice"].roster().size(), 1u);
  g.add("alice", {"bob", "carol"});
  g.add("bob", {"dave", "erin"});
  g.add("erin", {"frank"});
  g.expectInSync();
  // One commit per add call, however many newcomers it brings: three calls take the group from
  // epoch 0 to 3. Frank reports 3 although he handled none of them, since a join starts in the
  // epoch the Welcome leads to.
  EXPECT_EQ(g["frank"].epoch(), 3u);
  auto roster = g["carol"].roster();
  ASSERT_EQ(roster.size(), 6u);
  const char* order[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
  for (size_t i = 0; i < roster.size(); ++i) {
    EXPECT_EQ(roster[i].leafIndex, i);
    EXPECT_EQ(roster[i].identity, text(order[i]));
    EXPECT_EQ(roster[i].signatureKey, g.client(order[i]).signaturePublicKey());
  }
  expectEveryoneTalks(g);
}

// An add-only commit may leave the path out; one with a removal must carry it anyway.
TEST(Session, CommitsWithAndWithoutPath) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  // Reads the commit from its wire bytes, which works only for a public message: on an encrypted
  // one std::get would throw std::bad_variant_access. That is why carol, whose commits are
  // inspected, switches handshake encryption off below.
  auto commitHasPath = [](const Bytes& commit) {
    auto m = decodeObject<MlsMessage>(commit);
    const auto& pm = std::get<PublicMessage>(m.body);
    return std::get<Commit>(pm.content.body).path.has_value();
  };

  g["carol"].setEncryptHandshake(false);
  Client daveClient = Client::create(text("dave"));
  PendingJoin daveJoin = daveClient.startJoin();
  CommitOptions noPath;
  noPath.add = {daveJoin.keyPackage()};
  noPath.forcePath = false;
  CommitOutput out = g["carol"].commit(noPath);
  EXPECT_FALSE(commitHasPath(out.commit));
  for (const char* n : {"alice", "bob", "carol"}) g[n].handle(out.commit);
  // Dave was added through CommitOptions rather than Group::add, so the helper does not know him,
  // and later commits must be handed to daveSession directly.
  Session daveSession = daveJoin.complete(*out.welcome);
  EXPECT_TRUE(daveSession.epochAuthenticator() == g["alice"].epochAuthenticator());

  CommitOptions removeNoPath;
  // Leaf 1 is bob: alice made the group at leaf 0, then bob and carol took 1 and 2. The false
  // forcePath is overridden here, as the new epoch's secret has to be kept from the removed
  // member.
  removeNoPath.remove = {1};
  removeNoPath.forcePath = false;
  out = g["carol"].commit(removeNoPath);
  EXPECT_TRUE(commitHasPath(out.commit));
  for (const char* n : {"alice", "carol"}) g[n].handle(out.commit);
  EXPECT_TRUE(daveSession.handle(out.commit).advanced);
  EXPECT_TRUE(g["bob"].handle(out.commit).removed);
  EXPECT_TRUE(daveSession.epochAuthenticator() == g["alice"].epochAuthenticator());

  // An empty commit always refreshes the committer's path.
  out = g["alice"].commit();
  g["alice"].handle(out.commit);
  g["carol"].handle(out.commit);
  daveSession.handle(out.commit);
  EXPECT_TRUE(daveSession.epochAuthenticator() == g["carol"].epochAuthenticator());
  // Epoch 1 comes from the opening add, 2 from dave's add, 3 from bob's removal, 4 from the empty
  // commit.
  EXPECT_EQ(daveSession.epoch(), 4u);
}

// Bob proposes, carol commits by reference, alice is removed and can follow no further.
TEST(Session, RemoveByAnotherMembersProposal) {
  Group g("alice");
  g.add("alice", {"bob", "carol", "dave"});
  Bytes proposal = g["bob"].proposeRemove(g["alice"].ownIndex());
  g.deliver(proposal);
  CommitOutput out = g["carol"].commit();
  EXPECT_FALSE(out.welcome.has_value());
  for (const char* n : {"bob", "carol", "dave"}) EXPECT_TRUE(g[n].handle(out.commit).advanced);
  HandleResult r = g["alice"].handle(out.commit);
  EXPECT_TRUE(r.advanced);
  EXPECT_TRUE(r.removed);
  EXPECT_FALSE(g["alice"].active());
  EXPECT_THROW(g["alice"].protect(text("x")), StateError);
  EXPECT_THROW(g["alice"].commit(), StateError);
  // This only drops the name from the helper's list; the session stays reachable as g["alice"] for
  // the checks below. Without it expectInSync would take alice, first in the list, as the
  // reference for the others.
  g.remove("alice");
  g.expectInSync();
  EXPECT_EQ(g["bob"].roster().size(), 3u);
  EXPECT_FALSE(g["bob"].member(0).has_value());
  // The removed member cannot read the new epoch.
  Bytes secret = g["dave"].protect(text("after"));
  EXPECT_THROW(g["alice"].unprotect(secret), ProtocolError);
  EXPECT_EQ(plain(g["bob"].unprotect(secret)), text("after"));
  // The freed leaf is reused by the next add.
  g.add("dave", {"erin"});
  EXPECT_EQ(g["erin"].ownIndex(), 0u);
  g.expectInSync();
}

// Proposals of several members: a duplicate removal is left out, the rest goes into one commit.
TEST(Session, HeldProposalsOfSeveralMembers) {
  Group g("alice");
  g.add("alice", {"bob", "carol", "dave"});
  uint32_t dave = g["dave"].ownIndex();
  Client erin = Client::create(text("erin"));
  PendingJoin join = erin.startJoin();
  // All three proposals are built before the loop body first runs, so carol proposes dave's
  // removal without having seen bob's. Delivery then gives alice two removals of leaf 3 and one
  // add.
  for (const Bytes& p :
       {g["bob"].proposeRemove(dave), g["carol"].proposeRemove(dave), g["carol"].proposeAdd(join.keyPackage())})
    g.deliver(p);
  CommitOutput out = g["alice"].commit();
  ASSERT_TRUE(out.welcome.has_value());
  for (const char* n : {"alice", "bob", "carol"}) EXPECT_TRUE(g[n].handle(out.commit).advanced);
  EXPECT_TRUE(g["dave"].handle(out.commit).removed);
  g.remove("dave");
  Session e = join.complete(*out.welcome);
  // Removals are applied before adds in a commit, so leaf 3 is already blank when erin is placed;
  // otherwise she would get leaf 4.
  EXPECT_EQ(e.ownIndex(), dave);  // the freed leaf
  EXPECT_TRUE(e.epochAuthenticator() == g["bob"].epochAuthenticator());
  g.expectInSync();
}

// The held proposals are listed with what they do; one left out of a commit stays held while
// the rest is committed.
TEST(Session, HeldProposalsLeftOutOfACommit) {
  Group g("alice");
  g.add("alice", {"bob", "carol", "dave"});
  const uint32_t dave = g["dave"].ownIndex();
  Client erin = Client::create(text("erin"));
  PendingJoin join = erin.startJoin();
  g.deliver(g["bob"].proposeRemove(dave));
  g.deliver(g["carol"].proposeAdd(join.keyPackage()));
  std::vector<HeldProposal> held = g["alice"].heldProposals();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].kind, HeldProposal::Kind::Remove);
  EXPECT_EQ(held[0].removed, dave);
  EXPECT_EQ(held[0].sender, g["bob"].ownIndex());
  EXPECT_EQ(held[1].kind, HeldProposal::Kind::Add);
  ASSERT_TRUE(held[1].leaf.has_value());
  EXPECT_EQ(held[1].leaf->identity, text("erin"));
  EXPECT_EQ(held[1].leaf->signatureKey, erin.signaturePublicKey());
  EXPECT_EQ(held[1].sender, g["carol"].ownIndex());

  CommitOptions keepDave;
  keepDave.leaveOut = {held[0].ref};
  CommitOutput out = g["alice"].commit(keepDave);
  EXPECT_EQ(g["alice"].heldProposals().size(), 2u);  // nothing changes before the commit is handled
  ASSERT_TRUE(out.welcome.has_value());
  for (const auto& n : g.names()) EXPECT_FALSE(g[n].handle(out.commit).removed) << n;
  Session e = join.complete(*out.welcome);
  EXPECT_EQ(e.roster().size(), 5u);
  EXPECT_TRUE(e.epochAuthenticator() == g["dave"].epochAuthenticator());
  EXPECT_TRUE(g["alice"].heldProposals().empty());  // a new epoch holds none
}

TEST(Session, OutOfOrderApplicationMessagesAndReplays) {
  Group g("alice");
  g.add("alice", {"bob"});
  std::vector<Bytes> sent;
  for (int i = 0; i < 5; ++i) sent.push_back(g["bob"].protect(text("m" + std::to_string(i))));
  // Opening message 4 first moves alice's receiving state past 0 to 3, whose keys must be kept
  // until those messages turn up. Each key serves once, so the next loop finds all five used up.
  for (int i : {4, 2, 0, 1, 3}) EXPECT_EQ(plain(g["alice"].unprotect(sent[i])), text("m" + std::to_string(i)));
  for (const auto& m : sent) EXPECT_THROW(g["alice"].unprotect(m), ProtocolError);
  // Own messages cannot be opened by their sender: the key is gone.
  EXPECT_THROW(g["bob"].unprotect(sent[0]), ProtocolError);
  // Handshake and application paths are kept apart.
  EXPECT_THROW(g["alice"].handle(sent[0]), StateError);
}

TEST(Session, GenerationJumpBeyondTheWindowIsRefused) {
  ClientOptions narrow;
  narrow.maxForwardGenerations = 3;
  Group g("alice", narrow);
  g.add("alice", {"bob"});
  std::vector<Bytes> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(g["bob"].protect(text("m")));
  // Alice expects generation 0, and 5 is more than 3 ahead, so it is refused without moving her
  // on. Message 3 lies exactly at the limit; after it she expects 4, which puts message 5 within
  // reach.
  EXPECT_THROW(g["alice"].unprotect(sent[5]), ProtocolError);
  EXPECT_NO_THROW(g["alice"].unprotect(sent[3]));
  EXPECT_NO_THROW(g["alice"].unprotect(sent[5]));
}

TEST(Session, LateMessagesOfEarlierEpochs) {
  ClientOptions opts;
  opts.pastEpochs = 2;
  Group g("alice", opts);
  g.add("alice", {"bob", "carol"});
  // All three are sent in epoch 1 and tried at growing distance: late1 one epoch on, late2 two on,
  // late3 three on, where a pastEpochs of 2 no longer reaches.
  Bytes late1 = g["carol"].protect(text("late one"));
  Bytes late2 = g["carol"].protect(text("late two"));
  Bytes late3 = g["carol"].protect(text("late three"));
  uint64_t sentIn = g["carol"].epoch();
  g.deliver(g["alice"].commit().commit);
  auto r = g["bob"].unprotect(late1);
  EXPECT_EQ(r.epoch, sentIn);
  EXPECT_EQ(plain(r), text("late one"));
  g.deliver(g["bob"].commit().commit);
  EXPECT_EQ(plain(g["alice"].unprotect(late2)), text("late two"));
  g.deliver(g["bob"].commit().commit);  // three epochs later: beyond what is kept
  EXPECT_THROW(g["alice"].unprotect(late3), ProtocolError);

  Bytes late4 = g["carol"].protect(text("late four"));
  g.deliver(g["carol"].commit().commit);
  // Dropping old epochs is local to one session: late4 is just one epoch old and within
  // pastEpochs, yet bob loses it while alice can still open it.
  g["bob"].discardEarlierEpochs();
  EXPECT_THROW(g["bob"].unprotect(late4), ProtocolError);
  EXPECT_EQ(plain(g["alice"].unprotect(late4)), text("late four"));
}

TEST(Session, OwnHandshakeMessagesTakeEffectWhenHandled) {
  Group g("alice");
  g.add("alice", {"bob"});
  Client carol = Client::create(text("carol"));
  PendingJoin join = carol.startJoin();
  Bytes add = g["alice"].proposeAdd(join.keyPackage());
  // Not held until it comes back.
  CommitOutput empty = g["alice"].commit();
  EXPECT_FALSE(empty.welcome.has_value());
  g.deliver(add);
  g["alice"].handle(add);  // twice is harmless
  CommitOutput out = g["alice"].commit();
  ASSERT_TRUE(out.welcome.has_value());
  // Making two commits has not moved alice; handling out.commit does, and that move also voids the
  // other commit, which was made for epoch 1.
  EXPECT_EQ(g["alice"].epoch(), 1u);
  EXPECT_TRUE(g["alice"].handle(out.commit).advanced);
  EXPECT_EQ(g["alice"].epoch(), 2u);
  g["bob"].handle(out.commit);
  Session c = join.complete(*out.welcome);
  EXPECT_TRUE(c.epochAuthenticator() == g["bob"].epochAuthenticator());
  // The earlier, never-handled commit is void now.
  EXPECT_THROW(g["alice"].handle(empty.commit), ProtocolError);
}

TEST(Session, ConcurrentCommitsFirstOneWins) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  // Both commits are made in epoch 1 before either is handled. Once alice's is delivered all three
  // members stand in epoch 2, so bob's no longer fits, not even for bob, who gives up his own
  // pending commit.
  CommitOutput fromAlice = g["alice"].commit();
  CommitOutput fromBob = g["bob"].commit();
  g.deliver(fromAlice.commit);
  g.expectInSync();
  for (const char* n : {"alice", "bob", "carol"}) EXPECT_THROW(g[n].handle(fromBob.commit), ProtocolError) << n;
  g.expectInSync();
  expectEveryoneTalks(g);
}

// A refused handshake message leaves the receiver as it was: a commit that arrives before the
// proposal it commits is refused, and accepted once the proposal is there.
TEST(Session, CommitBeforeItsProposalIsAcceptedOnceTheProposalArrives) {
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "private handshake" : "public handshake");
    Group g("alice");
    g.add("alice", {"bob", "carol"});
    g["alice"].setEncryptHandshake(encrypted);
    Bytes proposal = g["alice"].proposeRemove(g["carol"].ownIndex());
    g["alice"].handle(proposal);
    CommitOutput out = g["alice"].commit();
    EXPECT_TRUE(g["alice"].handle(out.commit).advanced);
    // Bob lacks the proposal the commit refers to. In the encrypted case he has to decrypt the
    // commit to learn that, so the refusal must also leave the message key unused, or the same
    // bytes could not be accepted below.
    EXPECT_THROW(g["bob"].handle(out.commit), ProtocolError);
    EXPECT_EQ(g["bob"].epoch(), 1u);
    EXPECT_FALSE(g["bob"].handle(proposal).advanced);
    EXPECT_TRUE(g["bob"].handle(out.commit).advanced);
    EXPECT_TRUE(g["bob"].epochAuthenticator() == g["alice"].epochAuthenticator());
    EXPECT_EQ(plain(g["bob"].unprotect(g["alice"].protect(text("next")))), text("next"));
    EXPECT_EQ(plain(g["alice"].unprotect(g["bob"].protect(text("back")))), text("back"));
  }
}

// A message the caller's check refuses keeps its key: it opens afterwards, exactly once.
TEST(Session, MessageRefusedByTheCallersCheckOpensLater) {
  Group g("alice");
  g.add("alice", {"bob"});
  Bytes m = g["alice"].protect(text("kept"));
  int checks = 0;
  // The check sees the decrypted message and its sender, and what it throws reaches the caller of
  // unprotect unchanged. The count of two after two refusals shows that the message was decrypted
  // anew for the second call.
  auto refuse = [&](const ReceivedMessage& r) {
    ++checks;
    EXPECT_EQ(plain(r), text("kept"));
    EXPECT_EQ(r.sender.identity, text("alice"));
    throw std::runtime_error("not wanted");
  };
  EXPECT_THROW(g["bob"].unprotect(m, refuse), std::runtime_error);
  EXPECT_THROW(g["bob"].unprotect(m, refuse), std::runtime_error);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(plain(g["bob"].unprotect(m, [&](const ReceivedMessage&) { ++checks; })), text("kept"));
  EXPECT_EQ(checks, 3);
  EXPECT_THROW(g["bob"].unprotect(m), ProtocolError);  // used up now
}

TEST(Session, MessagesOfOtherGroupsAndEpochsAreRefused) {
  Group g1("alice"), g2("xavier");
  g1.add("alice", {"bob"});
  g2.add("xavier", {"yann"});
  // Both groups are in epoch 1 with two members, so epoch and leaf numbers would fit; it is the
  // group that does not match.
  EXPECT_THROW(g1["alice"].unprotect(g2["yann"].protect(text("x"))), ProtocolError);
  EXPECT_THROW(g1["alice"].handle(g2["xavier"].proposeRemove(1)), ProtocolError);

  // Made in epoch 1 and handled in epoch 2. Handshake messages get no grace for earlier epochs,
  // unlike application messages under pastEpochs.
  Bytes oldProposal = g1["bob"].proposeRemove(0);
  g1.deliver(g1["alice"].commit().commit);
  EXPECT_THROW(g1["alice"].handle(oldProposal), ProtocolError);
  EXPECT_THROW(g1["alice"].handle(text("garbage")), DecodeError);
  EXPECT_THROW(g1["alice"].unprotect(Bytes{}), DecodeError);
}

TEST(Session, ExporterAndAuthenticatorChangeEveryEpoch) {
  Group g("alice");
  g.add("alice", {"bob"});
  auto a1 = g["alice"].epochAuthenticator();
  auto e1 = g["bob"].exportSecret("label", text("ctx"), 32);
  EXPECT_FALSE(g["bob"].exportSecret("label", text("ctY"), 32) == e1);
  EXPECT_FALSE(g["bob"].exportSecret("lab3l", text("ctx"), 32) == e1);
  EXPECT_EQ(g["bob"].exportSecret("label", text("ctx"), 16).size(), 16u);
  g.deliver(g["bob"].commit().commit);
  EXPECT_FALSE(g["alice"].epochAuthenticator() == a1);
  // e1 came from bob, but members in the same epoch export equal values, so it can be compared
  // with alice's export in the next one.
  EXPECT_FALSE(g["alice"].exportSecret("label", text("ctx"), 32) == e1);
  g.expectInSync();
}

TEST(Session, PublicHandshakeMessagesWork) {
  Group g("alice");
  g["alice"].setEncryptHandshake(false);
  g.add("alice", {"bob", "carol"});
  g["bob"].setEncryptHandshake(false);
  Bytes p = g["bob"].proposeRemove(g["carol"].ownIndex());
  EXPECT_EQ(decodeObject<MlsMessage>(p).wireFormat(), WireFormat::PublicMessage);
  g.deliver(p);
  CommitOutput out = g["bob"].commit();
  g["alice"].handle(out.commit);
  g["bob"].handle(out.commit);
  EXPECT_TRUE(g["carol"].handle(out.commit).removed);
  EXPECT_TRUE(g["alice"].epochAuthenticator() == g["bob"].epochAuthenticator());
}

TEST(Session, KeyPackageChecks) {
  uint64_t now = 2000000000;
  ClientOptions atNow;
  // The clock captures now by reference, so assigning to now later moves time for both clients and
  // for the session alice starts.
  atNow.clock = [&] { return now; };
  Client carol = Client::create(text("carol"), atNow);
  Client alice = Client::create(text("alice"), atNow);
  PendingJoin join = carol.startJoin();
  KeyPackageInfo info = alice.inspectKeyPackage(join.keyPackage());
  EXPECT_EQ(info.identity, text("carol"));
  EXPECT_EQ(info.signatureKey, carol.signaturePublicKey());
  EXPECT_EQ(info.credentialType, kCredentialBasic);
  EXPECT_EQ(info.reference.size(), 32u);
  EXPECT_LE(info.notBefore, now);
  EXPECT_GT(info.notAfter, now);

  Session a = alice.beginSession(text("g"));
  now = info.notAfter + 1;
  EXPECT_THROW(alice.inspectKeyPackage(join.keyPackage()), ProtocolError);
  EXPECT_THROW(a.proposeAdd(join.keyPackage()), ProtocolError);
  now = info.notBefore - 1;
  EXPECT_THROW(alice.inspectKeyPackage(join.keyPackage()), ProtocolError);
  now = 2000000000;

  EXPECT_THROW(alice.inspectKeyPackage(a.groupInfo()), DecodeError);
  // The same client twice in one commit, or a client that is already a member.
  CommitOptions twice;
  twice.add = {join.keyPackage(), join.keyPackage()};
  EXPECT_THROW(a.commit(twice), ProtocolError);
  CommitOptions once;
  once.add = {join.keyPackage()};
  CommitOutput out = a.commit(once);
  a.handle(out.commit);
  // The first use of this key package succeeded, so carol is a member now. A fresh package from
  // startJoin still carries her signature key, which is enough for the last refusal.
  EXPECT_THROW(a.commit(once), ProtocolError);
  PendingJoin again = carol.startJoin();
  CommitOptions sameSigner;
  sameSigner.add = {again.keyPackage()};
  EXPECT_THROW(a.commit(sameSigner), ProtocolError);
}

TEST(Session, StoredStateContinues) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  Bytes before = g["carol"].protect(text("before"));

  SecretBytes stored = g["bob"].serialize();
  // From here on the restored copy acts for bob; g["bob"] stays behind in epoch 1, so messages are
  // handed out one by one instead of through deliver.
  Session bob = Session::deserialize(stored);
  EXPECT_EQ(bob.epoch(), g["bob"].epoch());
  EXPECT_TRUE(bob.epochAuthenticator() == g["bob"].epochAuthenticator());
  EXPECT_EQ(plain(bob.unprotect(before)), text("before"));

  CommitOutput out = bob.commit();
  // A pending commit survives storage too.
  Session bob2 = Session::deserialize(bob.serialize());
  // Handling one's own commit relies on what commit() set aside, as the path secrets in it are
  // encrypted to the others; bob2 has that only through the stored bytes.
  EXPECT_TRUE(bob2.handle(out.commit).advanced);
  g["alice"].handle(out.commit);
  g["carol"].handle(out.commit);
  EXPECT_TRUE(bob2.epochAuthenticator() == g["alice"].epochAuthenticator());
  EXPECT_EQ(plain(g["alice"].unprotect(bob2.protect(text("after")))), text("after"));

  // A pending join survives storage.
  Client dave = Client::create(text("dave"));
  PendingJoin join = dave.startJoin();
  PendingJoin restored = PendingJoin::deserialize(join.serialize());
  EXPECT_EQ(restored.keyPackage(), join.keyPackage());
  CommitOptions add;
  add.add = {restored.keyPackage()};
  CommitOutput welcome = g["alice"].commit(add);
  Session d = restored.complete(*welcome.welcome);
  g["alice"].handle(welcome.commit);
  EXPECT_TRUE(d.epochAuthenticator() == g["alice"].epochAuthenticator());

  Bytes broken = stored.copyOut();
  broken.resize(broken.size() / 2);
  EXPECT_THROW(Session::deserialize(broken), DecodeError);
  EXPECT_THROW(PendingJoin::deserialize(text("nonsense")), DecodeError);
}

TEST(Session, ClientFromStoredSignatureKey) {
  Client a = Client::create(text("alice"));
  // Only the private key is handed over and the public key is derived from it, so the identity and
  // that key are enough to rebuild the client.
  Client b = Client::fromSignatureKey(text("alice"), a.signaturePrivateKey());
  EXPECT_EQ(a.signaturePublicKey(), b.signaturePublicKey());
  EXPECT_THROW(Client::create(Bytes{}), StateError);
  EXPECT_THROW(Client::fromSignatureKey(text("x"), SecretBytes(Bytes(32, 0))), ProtocolError);
}

}  // namespace
}  // namespace mls::testing
