// The engine's group methods, driven as the program drives them.
#include <gtest/gtest.h>

#include "e2ee/tests/engine_fixture.h"
#include "e2ee/tests/failure_expect.h"

namespace ivra::e2ee {
namespace {

using fixture::makeGroup;
using fixture::Member;

// Dispatch is called directly here because a Member sends "init" in its constructor, so it could
// not show the engine before that. The refusal of "no-such-method" with "not-initialized" shows
// that the init check comes ahead of the method lookup; the same kind of bad name is refused with
// "method" only after init, at the end of the test.
TEST(EngineSetup, NothingBeforeInitAndInitOnlyOnce) {
  E2eeEngine engine;
  for (const char* method : {"pin", "begin", "info", "seal", "media-open", "close", "no-such-method"}) {
    SCOPED_TRACE(method);
    EXPECT_REJECTS(engine.dispatch(fixture::request(method, {{"id", "x"}})), "not-initialized");
  }
  // A "method" that is not a string fails in the JSON library's type conversion, before the
  // engine's own checks, so the error is Json::type_error and not one of the engine's reasons.
  EXPECT_THROW(engine.dispatch(Json{{"method", 1}}), Json::type_error);
  // The explicit length 3 keeps the NUL inside the identity; built from the bare literal, the
  // string would stop at "a" and be accepted. With the 256 characters accepted below, these cases
  // fix the range at 1 to 256 characters with no NUL.
  for (const std::string& bad : {std::string(), std::string(257, 'u'), std::string("a\0b", 3)}) {
    EXPECT_REJECTS(engine.dispatch(fixture::request("init", {{"identity", bad}})), "identity");
  }
  // Failed attempts leave the engine uninitialised, and a good identity still works afterwards.
  EXPECT_REJECTS(engine.dispatch(fixture::request("begin", {{"id", "x"}, {"group", "g"}})), "not-initialized");
  Json r = engine.dispatch(fixture::request("init", {{"identity", std::string(256, 'u')}}));
  // 130 hex digits are 65 bytes: the prefix byte 04 and two coordinates of 32 bytes each.
  EXPECT_EQ(r["publicKey"].get<std::string>().size(), 130u);
  EXPECT_EQ(r["publicKey"].get<std::string>().substr(0, 2), "04");  // uncompressed point
  // The second init names another identity, so the refusal also shows that an engine cannot be
  // renamed.
  EXPECT_REJECTS(engine.dispatch(fixture::request("init", {{"identity", "other"}})), "already-initialized");
  // Method names are case-sensitive: "Info" is unknown although "info" exists.
  EXPECT_REJECTS(engine.dispatch(fixture::request("Info", {{"id", "x"}})), "method");
}

// The first key pinned under an identity is the one that counts. Repeating it is harmless, which
// lets callers pin again without keeping track, while a different key is refused and not taken as
// an update.
TEST(EngineSetup, PinsAreFixedOnceMade) {
  Member a("alice"), b("bob"), c("carol");
  a.pin(b);
  EXPECT_NO_THROW(a.pin(b));  // the same key again
  EXPECT_REJECTS(a.call("pin", {{"identity", "bob"}, {"publicKey", c.publicKey}}), "identity-changed");
  // The engine's own identity behaves as if pinned to its own key, so nobody else's key can be put
  // under it.
  EXPECT_REJECTS(a.call("pin", {{"identity", "alice"}, {"publicKey", b.publicKey}}), "identity-changed");
  EXPECT_REJECTS(a.call("pin", {{"identity", ""}, {"publicKey", b.publicKey}}), "pin");
  EXPECT_REJECTS(a.call("pin", {{"identity", std::string(257, 'x')}, {"publicKey", b.publicKey}}), "pin");
  // Cutting two digits removes the 04 prefix but leaves valid hex of 64 bytes, so this one passes
  // the hex decoder and is refused by the check of the key itself. "XY" on the next line does not
  // get past the decoder, hence the other reason.
  EXPECT_REJECTS(a.call("pin", {{"identity", "dave"}, {"publicKey", b.publicKey.substr(2)}}), "pin");
  EXPECT_REJECTS(a.call("pin", {{"identity", "dave"}, {"publicKey", "XY"}}), "hex");
}

// Covers the state of a new group, then the limits on the group id and on the number of sessions
// one engine holds.
TEST(EngineSetup, BeginAndItsLimits) {
  Member a("alice");
  Json info = a.call("begin", {{"id", "g0"}, {"group", "group"}});
  EXPECT_EQ(info["epoch"], 0u);
  EXPECT_EQ(info["index"], 0u);
  // 64 hex digits, so the authenticator is 32 bytes.
  EXPECT_EQ(info["authenticator"].get<std::string>().size(), 64u);
  ASSERT_EQ(info["roster"].size(), 1u);
  // The outer parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas and pass too many arguments to the macro.
  EXPECT_EQ(info["roster"][0], (Json{{"identity", "alice"}, {"leafIndex", 0}, {"publicKey", a.publicKey}}));
  EXPECT_EQ(a.call("info", {{"id", "g0"}}), info);
  // Alone in the group and expected alone: sealing works at once.
  EXPECT_FALSE(a.seal("g0", "hello").empty());

  // The session id is what must be unique. The loop below starts many sessions with the same group
  // id "group" under different ids, and that is allowed.
  EXPECT_REJECTS(a.call("begin", {{"id", "g0"}, {"group", "other"}}), "session-exists");
  EXPECT_REJECTS(a.call("begin", {{"id", "g1"}, {"group", ""}}), "group");
  EXPECT_REJECTS(a.call("begin", {{"id", "g1"}, {"group", std::string(257, 'g')}}), "group");
  // g0 and these 31 make 32 sessions, the most an engine takes. The 33rd is refused with
  // "session-exists" too, so that reason means either a used id or a full table.
  for (int i = 1; i < 32; ++i) a.call("begin", {{"id", "g" + std::to_string(i)}, {"group", "group"}});
  EXPECT_REJECTS(a.call("begin", {{"id", "g32"}, {"group", "group"}}), "session-exists");
  // The refused begin left no session behind under g32.
  EXPECT_REJECTS(a.call("info", {{"id", "g32"}}), "session");
  // Closing one session frees its place, and the begin that was just refused goes through.
  a.call("close", {{"id", "g5"}});
  EXPECT_NO_THROW(a.call("begin", {{"id", "g32"}, {"group", "group"}}));
}

// Pending joins have their own limit of 32. As with sessions, one reason, "pending-exists", covers
// both a repeated id and a full table: j0 to j31 fit, j32 does not.
TEST(EngineSetup, JoinStartAndItsLimits) {
  Member a("alice");
  EXPECT_FALSE(a.call("join-start", {{"id", "j0"}})["keyPackage"].get<std::string>().empty());
  EXPECT_REJECTS(a.call("join-start", {{"id", "j0"}}), "pending-exists");
  for (int i = 1; i < 32; ++i) a.call("join-start", {{"id", "j" + std::to_string(i)}});
  EXPECT_REJECTS(a.call("join-start", {{"id", "j32"}}), "pending-exists");
}

TEST(EngineSetup, ExpectMembersChecks) {
  Member a("alice"), b("bob"), c("carol");
  a.pin(b);
  // Expected members belong to an id that has a session or a pending join; with neither there is
  // nothing to attach them to.
  EXPECT_REJECTS(a.expect("nowhere", {&a}), "context");
  a.call("begin", {{"id", "g"}, {"group", "g"}});
  EXPECT_REJECTS(a.call("expect-members", {{"id", "g"}, {"members", {"alice", "bob", "alice"}}}), "roster");
  EXPECT_REJECTS(a.call("expect-members", {{"id", "g"}, {"members", Json::array()}}), "roster");
  EXPECT_REJECTS(a.call("expect-members", {{"id", "g"}, {"members", {"bob"}}}), "roster");  // not self
  // Alice and 32 more make 33 names. Each of the 32 is pinned first so that the count is the only
  // thing wrong with the list; they can share bob's key because a key may be pinned under several
  // identities.
  Json many = Json::array({"alice"});
  for (int i = 0; i < 32; ++i) {
    std::string name = "m" + std::to_string(i);
    a.call("pin", {{"identity", name}, {"publicKey", b.publicKey}});
    many.push_back(name);
  }
  EXPECT_REJECTS(a.call("expect-members", {{"id", "g"}, {"members", many}}), "roster");  // 33
  // Carol was not pinned, and an identity must have a pinned key before it can be expected.
  EXPECT_REJECTS(a.expect("g", {&a, &c}), "unverified-member");
  // Authorising a list does not require its members to be in the group yet. This is what lets an
  // owner expect a joiner before adding it; the price is that sealing stops until roster and list
  // agree.
  EXPECT_EQ(a.call("expect-members", {{"id", "g"}, {"members", {"alice", "bob"}}})["authorized"], true);
  // Expecting bob while he is not in the group makes the roster untrusted until he is.
  EXPECT_REJECTS(a.seal("g", "x"), "roster-not-ready");
  a.expect("g", {&a});
  EXPECT_NO_THROW(a.seal("g", "x"));
}

// TEST_P needs a fixture class of this name to carry the group size. The plain TEST(GroupFlow,
// ...) cases further down do not use it and run once each.
class GroupFlow : public ::testing::TestWithParam<size_t> {};

TEST_P(GroupFlow, EveryMemberSealsAndEveryOtherOpens) {
  auto members = makeGroup(GetParam());
  for (auto& m : members) {
    Json info = m->call("info", {{"id", "ctx"}});
    // The epoch is 1 for both sizes because makeGroup adds all joiners in a single commit: begin
    // gives epoch 0 and that commit moves it to 1.
    EXPECT_EQ(info["epoch"], 1u);
    EXPECT_EQ(info["roster"].size(), GetParam());
  }
  for (size_t from = 0; from < members.size(); ++from) {
    // The escaped bytes lie above 0x7f, so the text also checks that plaintext is carried as bytes
    // and not as ASCII.
    std::string text = "from " + members[from]->identity + " \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
    // One packet serves all receivers: it is sealed once and each other member opens that same
    // packet with its own engine.
    std::string packet = members[from]->seal("ctx", text);
    for (size_t to = 0; to < members.size(); ++to) {
      if (to == from) continue;
      EXPECT_EQ(members[to]->open("ctx", packet, *members[from]), text);
    }
  }
  // An empty plaintext is a message too.
  std::string empty = members[1]->seal("ctx", "");
  EXPECT_EQ(members[0]->open("ctx", empty, *members[1]), "");
}

// Two is the smallest size the test body can take, since it uses members[1]; five gives a group
// with several joiners added by one commit.
INSTANTIATE_TEST_SUITE_P(TwoAndFive, GroupFlow, ::testing::Values(size_t(2), size_t(5)));

TEST(GroupFlow, RemovedMemberLosesTheGroupAndOthersGoOn) {
  auto members = makeGroup(5);
  Member& owner = *members[0];
  Json info = owner.call("info", {{"id", "ctx"}});
  // An engine refuses to propose the removal of its own leaf.
  EXPECT_REJECTS(owner.call("remove", {{"id", "ctx"}, {"index", info["index"]}}), "self-remove");
  // The leaf has to be looked up by identity: the position in the members vector is the order of
  // creation, which need not be the order of the leaves.
  const uint32_t leaving = fixture::leafOf(info, members[4]->identity);
  std::string proposal = owner.call("remove", {{"id", "ctx"}, {"index", leaving}})["packet"].get<std::string>();
  std::vector<const Member*> staying = {members[0].get(), members[1].get(), members[2].get(), members[3].get()};
  // Everybody handles the proposal, its sender included, since a commit can only be applied where
  // the proposals it refers to are held. The four who stay narrow their expected members before
  // the commit arrives, so that the new roster of four matches; the one leaving keeps its old
  // list.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(members[i]->handle("ctx", proposal)["advanced"], false);
    if (i < 4) members[i]->expect("ctx", staying);
  }
  Json commit = owner.call("commit", {{"id", "ctx"}});
  EXPECT_EQ(commit["welcome"], "");  // nobody joins
  // The committer is in this loop as well: "commit" only produces the packet, and the owner's own
  // epoch moves when it handles that packet like the others.
  for (size_t i = 0; i < 4; ++i) {
    Json r = members[i]->handle("ctx", commit["packet"].get<std::string>());
    EXPECT_EQ(r["advanced"], true);
    EXPECT_EQ(r["epoch"], 2u);
    EXPECT_EQ(r["roster"].size(), 4u);
  }
  // For the removed member the commit is refused and its session is dropped, so the next call
  // finds no session under the id.
  EXPECT_REJECTS(members[4]->handle("ctx", commit["packet"].get<std::string>()), "untrusted-roster");
  EXPECT_REJECTS(members[4]->call("info", {{"id", "ctx"}}), "session");
  std::string packet = members[2]->seal("ctx", "after");
  EXPECT_EQ(members[3]->open("ctx", packet, *members[2]), "after");
}

TEST(GroupFlow, OnlyMessagesOfTheCurrentEpochOpenAfterACommit) {
  auto members = makeGroup(2);
  Member &a = *members[0], &b = *members[1];
  // Sealed in epoch 1 and deliberately not opened until b has moved on to epoch 2.
  std::string old = a.seal("ctx", "old epoch");
  // A commit without proposals still starts a new epoch and leaves the roster as it was. It also
  // shows that committing is not reserved to the member who began the group.
  Json commit = b.call("commit", {{"id", "ctx"}});  // an empty commit from the joiner
  EXPECT_EQ(b.handle("ctx", commit["packet"].get<std::string>())["epoch"], 2u);
  EXPECT_EQ(a.handle("ctx", commit["packet"].get<std::string>())["epoch"], 2u);
  EXPECT_ANY_THROW(b.call("open", {{"id", "ctx"}, {"packet", old}}));
  std::string now = a.seal("ctx", "new epoch");
  EXPECT_EQ(b.open("ctx", now, a), "new epoch");
  // A commit handled twice is refused the second time.
  EXPECT_ANY_THROW(a.handle("ctx", commit["packet"].get<std::string>()));
}

// Walks through the ways "join-finish" can be refused, one after another on the same pending join,
// and ends with the call that succeeds.
TEST(JoinFinish, NeedsExpectedMembersAndTheRightGroupAndKeepsThePendingJoin) {
  Member owner("alice"), joiner("bob");
  owner.pin(joiner);
  joiner.pin(owner);
  owner.call("begin", {{"id", "c"}, {"group", "the-group"}});
  owner.expect("c", {&owner, &joiner});
  std::string kp = joiner.call("join-start", {{"id", "c"}})["keyPackage"].get<std::string>();
  // The inner call makes the add packet and the outer one feeds it back to the owner, who must
  // hold the proposal before the commit can include it.
  owner.handle("c", owner.call("add", {{"id", "c"}, {"keyPackage", kp}})["packet"].get<std::string>());
  Json commit = owner.call("commit", {{"id", "c"}});
  // The owner has to apply its own commit, or it would still be in epoch 0 and could not open what
  // the joiner seals in epoch 1.
  owner.handle("c", commit["packet"].get<std::string>());

  Json finish = {{"id", "c"}, {"group", "the-group"}, {"welcome", commit["welcome"]}};
  EXPECT_REJECTS(
      joiner.call("join-finish", {{"id", "nothing"}, {"group", "the-group"}, {"welcome", commit["welcome"]}}),
      "no-pending-join");
  EXPECT_REJECTS(joiner.call("join-finish", finish), "untrusted-roster");  // no expected members yet
  // Listed in the opposite order to the leaves (alice 0, bob 1): expected members are compared as
  // a set, and the join below succeeds.
  joiner.call("expect-members", {{"id", "c"}, {"members", {"bob", "alice"}}});
  // The Welcome itself is good here; only the group named by the caller differs. That mismatch is
  // reported as "untrusted-roster", with no reason of its own.
  Json wrongGroup = finish;
  wrongGroup["group"] = "another-group";
  EXPECT_REJECTS(joiner.call("join-finish", wrongGroup), "untrusted-roster");
  EXPECT_ANY_THROW(joiner.call("join-finish", Json{{"id", "c"}, {"group", "the-group"}, {"welcome", "00"}}));
  // Every failure kept the pending join: the same welcome still works.
  Json joined = joiner.call("join-finish", finish);
  EXPECT_EQ(joined["index"], 1u);
  // Success is what uses up the pending join, so the same call a second time finds none.
  EXPECT_REJECTS(joiner.call("join-finish", finish), "no-pending-join");
  EXPECT_EQ(owner.open("c", joiner.seal("c", "hi"), joiner), "hi");
}

// The newcomer has pinned everyone in the group, so keys are not the problem; the refusal comes
// only from the members it expects.
TEST(JoinFinish, RefusesARosterWithAnUnexpectedMember) {
  auto members = makeGroup(3);  // user-0 owns, user-1 and user-2 are in
  Member newcomer("dave");
  Member& owner = *members[0];
  owner.pin(newcomer);
  newcomer.pin(owner);
  // This pins the owner a second time, which is accepted because the key is the same.
  for (auto& m : members) newcomer.pin(*m);
  owner.expect("ctx", {members[0].get(), members[1].get(), members[2].get(), &newcomer});
  std::string kp = newcomer.call("join-start", {{"id", "ctx"}})["keyPackage"].get<std::string>();
  owner.handle("ctx", owner.call("add", {{"id", "ctx"}, {"keyPackage", kp}})["packet"].get<std::string>());
  // The owner does not need to handle this commit: the Welcome comes back with it, and that is all
  // the newcomer's check uses.
  Json commit = owner.call("commit", {{"id", "ctx"}});
  // The newcomer expects only the owner and itself: the Welcome's roster holds two more.
  newcomer.expect("ctx", {&owner, &newcomer});
  EXPECT_REJECTS(newcomer.call("join-finish", {{"id", "ctx"}, {"group", "group-ctx"}, {"welcome", commit["welcome"]}}),
                 "untrusted-roster");
}

// An owner adds somebody only when three things hold: the key package is intact, its key is the
// one pinned for its identity, and the identity is expected under this id. The steps meet these
// conditions one at a time, so the order of the calls matters.
TEST(Add, ChecksKeyPackageIdentityPinAndExpectedMembers) {
  Member a("alice"), b("bob"), c("carol");
  a.call("begin", {{"id", "g"}, {"group", "g"}});
  std::string kpBob = b.call("join-start", {{"id", "g"}})["keyPackage"].get<std::string>();
  std::string kpCarol = c.call("join-start", {{"id", "g"}})["keyPackage"].get<std::string>();
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", kpBob}}), "untrusted-peer");  // not pinned
  a.pin(b);
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", kpBob}}), "untrusted-peer");  // not expected
  a.call("pin", {{"identity", "carol"}, {"publicKey", b.publicKey}});                     // wrong key for carol
  // Accepted although carol is pinned to bob's key: this call can only see that a pin exists. The
  // wrong key shows up when her key package arrives, on the next line.
  a.call("expect-members", {{"id", "g"}, {"members", {"alice", "bob", "carol"}}});
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", kpCarol}}), "untrusted-peer");
  // Two digits are one byte, so the rest is still valid hex and the refusal comes from reading the
  // key package, not from the decoder.
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", kpBob.substr(0, kpBob.size() - 2)}}), "key-package");
  std::string tampered = kpBob;
  // Swaps one digit for a different one: '0' becomes '1' and anything else becomes '0'. The text
  // therefore really changes, stays valid hex and keeps its length.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == '0' ? '1' : '0';  // inside the signature
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", tampered}}), "key-package");
  EXPECT_REJECTS(a.call("add", {{"id", "g"}, {"keyPackage", "zz"}}), "hex");
  EXPECT_REJECTS(a.call("add", {{"id", "other"}, {"keyPackage", kpBob}}), "untrusted-peer");  // nothing expected there
  // The refusals above left nothing behind that blocks the untouched key package.
  EXPECT_FALSE(a.call("add", {{"id", "g"}, {"keyPackage", kpBob}})["packet"].get<std::string>().empty());
}

// A proposal of another member that adds somebody this engine does not trust arrives through
// "handle" unchecked; it must never be committed and nobody gets a Welcome. It stays out of the
// commit, which goes through when the rest leaves a trusted roster and is refused otherwise.
TEST(CommitTrust, HeldProposalForAnUntrustedJoinerIsNeverCommitted) {
  // ownerPinsRightKey matters only when ownerPinsNewcomer is set; in the "unpinned" case it has no
  // effect.
  struct Case {
    const char* name;
    bool ownerPinsNewcomer;
    bool ownerPinsRightKey;
    bool ownerExpectsNewcomer;
    bool commits;  // without the newcomer the roster is what the owner expects
  };
  // In the first two cases the owner still expects two members, so leaving carol out gives exactly
  // that roster. In the third it expects three, so neither roster is acceptable: with her the key
  // is wrong, without her a member is missing.
  const Case cases[] = {{"unexpected", true, true, false, true},
                        {"unpinned", false, true, false, true},
                        {"pinned to another key", true, false, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto members = makeGroup(2);
    Member &owner = *members[0], &other = *members[1];
    Member newcomer("carol");
    // The other member does trust carol; otherwise its own "add" would be refused and there would
    // be no proposal to hold.
    other.pin(newcomer);
    other.expect("ctx", {&owner, &other, &newcomer});
    // For the wrong-key case the other member's key is pinned under carol, so the pin is well
    // formed but does not match her key package.
    if (k.ownerPinsNewcomer)
      owner.call("pin",
                 {{"identity", "carol"}, {"publicKey", k.ownerPinsRightKey ? newcomer.publicKey : other.publicKey}});
    if (k.ownerExpectsNewcomer) owner.expect("ctx", {&owner, &other, &newcomer});
    std::string kp = newcomer.call("join-start", {{"id", "ctx"}})["keyPackage"].get<std::string>();
    std::string proposal = other.call("add", {{"id", "ctx"}, {"keyPackage", kp}})["packet"].get<std::string>();
    EXPECT_EQ(owner.handle("ctx", proposal)["advanced"], false);

    Json before = owner.call("info", {{"id", "ctx"}});
    if (k.commits) {
      Json commit = owner.call("commit", {{"id", "ctx"}});
      // An empty Welcome shows that the add was left out, since a commit that includes one returns
      // a Welcome.
      EXPECT_EQ(commit["welcome"], "");
      // The other member still expects carol from its own add. It has to go back to two, or it
      // could not seal to the roster this commit leaves.
      other.expect("ctx", {&owner, &other});
      for (Member* m : {&owner, &other}) {
        Json r = m->handle("ctx", commit["packet"].get<std::string>());
        EXPECT_EQ(r["epoch"], 2u);
        EXPECT_EQ(r["roster"], before["roster"]);
      }
    } else {
      EXPECT_REJECTS(owner.call("commit", {{"id", "ctx"}}), "untrusted-roster");
      // The refused commit changed nothing: same epoch, and messages still flow both ways.
      EXPECT_EQ(owner.call("info", {{"id", "ctx"}}), before);
      // Both lists still name carol, who did not get in. Until they are narrowed, neither side
      // could seal the messages below.
      owner.expect("ctx", {&owner, &other});
      other.expect("ctx", {&owner, &other});
    }
    std::string fromOwner = owner.seal("ctx", "still here");
    EXPECT_EQ(other.open("ctx", fromOwner, owner), "still here");
    EXPECT_EQ(owner.open("ctx", other.seal("ctx", "me too"), other), "me too");
  }
}

// A held removal of a member this engine still expects stays out of every commit it makes in the
// epoch, which go on working; it stays held, and is committed once the expected members leave the
// member out.
TEST(CommitTrust, HeldRemovalOfAnExpectedMemberWaitsUntilItIsExpected) {
  // Here b proposes to remove c while a still expects all three.
  auto members = makeGroup(3);
  Member &a = *members[0], &b = *members[1], &c = *members[2];
  const uint32_t leafOfC = fixture::leafOf(a.call("info", {{"id", "ctx"}}), c.identity);
  std::string proposal = b.call("remove", {{"id", "ctx"}, {"index", leafOfC}})["packet"].get<std::string>();
  for (Member* m : {&a, &b, &c}) m->handle("ctx", proposal);
  // Commits made but never sent: each one leaves the removal out.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a.call("commit", {{"id", "ctx"}})["welcome"], "");
  // From here the roster a expects is the one without c, so the held removal now fits and the next
  // commit takes it in.
  a.expect("ctx", {&a, &b});
  b.expect("ctx", {&a, &b});
  Json commit = a.call("commit", {{"id", "ctx"}});
  for (Member* m : {&a, &b}) EXPECT_EQ(m->handle("ctx", commit["packet"].get<std::string>())["roster"].size(), 2u);
  EXPECT_REJECTS(c.handle("ctx", commit["packet"].get<std::string>()), "untrusted-roster");
  EXPECT_EQ(b.open("ctx", a.seal("ctx", "two of us"), a), "two of us");
}

// The same removal, committed while this engine still expects the member: the commit goes
// through without it and the group carries on with all three.
TEST(CommitTrust, CommitLeavingOutAnUncoveredRemovalKeepsEveryone) {
  auto members = makeGroup(3);
  Member &a = *members[0], &b = *members[1], &c = *members[2];
  const uint32_t leafOfC = fixture::leafOf(a.call("info", {{"id", "ctx"}}), c.identity);
  std::string proposal = b.call("remove", {{"id", "ctx"}, {"index", leafOfC}})["packet"].get<std::string>();
  // Only a gets the proposal. That b and c can still apply the commit below, without having
  // handled the removal, shows that the commit does not refer to it.
  a.handle("ctx", proposal);
  Json commit = a.call("commit", {{"id", "ctx"}});
  for (Member* m : {&a, &b, &c}) {
    Json r = m->handle("ctx", commit["packet"].get<std::string>());
    EXPECT_EQ(r["epoch"], 2u);
    EXPECT_EQ(r["roster"].size(), 3u);
  }
  // The member who was to be removed does the sealing, which shows that it holds the keys of the
  // new epoch and that the others still accept it.
  std::string packet = c.seal("ctx", "still in");
  EXPECT_EQ(a.open("ctx", packet, c), "still in");
  EXPECT_EQ(b.open("ctx", packet, c), "still in");
}

// The counterpart of the untrusted cases: with pin, key and expected members all in order, the
// owner commits an add that somebody else proposed, and the Welcome comes from the owner as the
// committer.
TEST(CommitTrust, HeldProposalForATrustedJoinerIsCommitted) {
  auto members = makeGroup(2);
  Member &owner = *members[0], &other = *members[1];
  Member newcomer("carol");
  std::string kp = newcomer.call("join-start", {{"id", "ctx"}})["keyPackage"].get<std::string>();
  for (Member* m : {&owner, &other}) {
    m->pin(newcomer);
    newcomer.pin(*m);
    m->expect("ctx", {&owner, &other, &newcomer});
  }
  // This has to follow the "join-start" above, because the newcomer has no session yet and only
  // the pending join gives the id something to attach the list to.
  newcomer.expect("ctx", {&owner, &other, &newcomer});
  std::string proposal = other.call("add", {{"id", "ctx"}, {"keyPackage", kp}})["packet"].get<std::string>();
  owner.handle("ctx", proposal);
  other.handle("ctx", proposal);
  Json commit = owner.call("commit", {{"id", "ctx"}});
  EXPECT_FALSE(commit["welcome"].get<std::string>().empty());
  for (Member* m : {&owner, &other}) EXPECT_EQ(m->handle("ctx", commit["packet"].get<std::string>())["epoch"], 2u);
  EXPECT_EQ(
      newcomer.call("join-finish", {{"id", "ctx"}, {"group", "group-ctx"}, {"welcome", commit["welcome"]}})["epoch"],
      2u);
  std::string packet = newcomer.seal("ctx", "joined");
  EXPECT_EQ(owner.open("ctx", packet, newcomer), "joined");
  EXPECT_EQ(other.open("ctx", packet, newcomer), "joined");
}

// Another member's commit that brings in somebody this engine does not trust ends the group here.
TEST(HandleTrust, CommitAddingAnUntrustedMemberRemovesTheGroup) {
  // Either gap is enough: a newcomer without a pin, or one with the right pin who is not expected.
  // The result is the same in both.
  for (bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "pinned but not expected" : "not pinned");
    auto members = makeGroup(2);
    Member &owner = *members[0], &other = *members[1];
    Member newcomer("carol");
    other.pin(newcomer);
    other.expect("ctx", {&owner, &other, &newcomer});
    if (pinned) owner.pin(newcomer);
    std::string kp = newcomer.call("join-start", {{"id", "ctx"}})["keyPackage"].get<std::string>();
    std::string proposal = other.call("add", {{"id", "ctx"}, {"keyPackage", kp}})["packet"].get<std::string>();
    // The other member holds its own proposal first, so that its commit takes the add in.
    other.handle("ctx", proposal);
    EXPECT_EQ(owner.handle("ctx", proposal)["advanced"], false);  // proposals pass unchecked
    Json commit = other.call("commit", {{"id", "ctx"}});
    // Uses the local cache before the group is lost. Without this, the "no-local-cache-key" below
    // would prove nothing, as there might not have been a key to forget.
    owner.call("local-cache-seal", {{"id", "ctx"}, {"asset", std::string(36, 'a')}, {"block", 0}, {"data", "00"}});
    EXPECT_REJECTS(owner.handle("ctx", commit["packet"].get<std::string>()), "untrusted-roster");
    EXPECT_REJECTS(owner.seal("ctx", "x"), "session");
    EXPECT_REJECTS(owner.call("info", {{"id", "ctx"}}), "session");
    // The group's cache key went with it.
    owner.call("begin", {{"id", "ctx"}, {"group", "again"}});
    // The id is live again through the new begin, so the refusal is about the key and not about a
    // missing session. The 58 digits are valid hex.
    EXPECT_REJECTS(
        owner.call("local-cache-open",
                   {{"id", "ctx"}, {"asset", std::string(36, 'a')}, {"block", 0}, {"data", std::string(58, '0')}}),
        "no-local-cache-key");
  }
}

// A commit that arrives before the proposal it commits is refused and changes nothing: once the
// proposal is there, the same commit is taken and the member stays in the group.
TEST(HandleTrust, CommitBeforeItsProposalIsTakenWhenItComesAgain) {
  // Compare the untrusted commit above, which costs the engine its session: a commit that merely
  // comes too early must not, because packets can arrive out of order.
  auto members = makeGroup(3);
  Member &a = *members[0], &b = *members[1], &c = *members[2];
  const uint32_t leafOfC = fixture::leafOf(a.call("info", {{"id", "ctx"}}), c.identity);
  // Both lists are narrowed first, so that b's first refusal can only come from the missing
  // proposal and not from the roster.
  a.expect("ctx", {&a, &b});
  b.expect("ctx", {&a, &b});
  std::string proposal = a.call("remove", {{"id", "ctx"}, {"index", leafOfC}})["packet"].get<std::string>();
  a.handle("ctx", proposal);
  const std::string commit = a.call("commit", {{"id", "ctx"}})["packet"].get<std::string>();
  Json applied = a.handle("ctx", commit);
  EXPECT_ANY_THROW(b.handle("ctx", commit));
  // Still the epoch from makeGroup, so the refused commit did not move b halfway.
  EXPECT_EQ(b.call("info", {{"id", "ctx"}})["epoch"], 1u);
  EXPECT_EQ(b.handle("ctx", proposal)["advanced"], false);
  Json r = b.handle("ctx", commit);
  EXPECT_EQ(r["epoch"], 2u);
  // Equal authenticators show that b reached the same state of the group as a, and not just the
  // same epoch number.
  EXPECT_EQ(r["authenticator"], applied["authenticator"]);
  EXPECT_EQ(r["roster"], applied["roster"]);
  EXPECT_EQ(b.open("ctx", a.seal("ctx", "next"), a), "next");
  EXPECT_EQ(a.open("ctx", b.seal("ctx", "back"), b), "back");
}

// One id can hold a session and a pending join at once, and "close" drops both. The calls at the
// end would be refused with "pending-exists" or "session-exists" if either had stayed.
TEST(Close, ForgetsEverythingUnderTheIdAndAcceptsUnknownIds) {
  Member a("alice");
  EXPECT_EQ(a.call("close", {{"id", "never"}})["closed"], true);
  a.call("begin", {{"id", "g"}, {"group", "g"}});
  a.call("join-start", {{"id", "g"}});
  a.call("close", {{"id", "g"}});
  EXPECT_REJECTS(a.call("info", {{"id", "g"}}), "session");
  EXPECT_REJECTS(a.expect("g", {&a}), "context");  // neither session nor pending join
  EXPECT_NO_THROW(a.call("join-start", {{"id", "g"}}));
  EXPECT_NO_THROW(a.call("begin", {{"id", "g"}, {"group", "g"}}));
}

TEST(OpenJson, ContentFilter) {
  auto members = makeGroup(2);
  Member &a = *members[0], &b = *members[1];
  // Seals a new packet for each text, since a packet that was opened successfully cannot be opened
  // again.
  auto openJson = [&](const std::string& text) {
    return b.call("open-json", {{"id", "ctx"}, {"packet", a.seal("ctx", text)}});
  };
  // This is the deepest content allowed: three levels, counting the outer object and counting
  // arrays like objects. Outer, a and b make three, and so do outer, x and the objects in x.
  Json r = openJson("{\"a\":{\"b\":{\"c\":1}},\"x\":[{\"k\":1},{\"k\":2}],\"t\":\"\xd9\x85\"}");
  EXPECT_EQ(r["content"], Json::parse("{\"a\":{\"b\":{\"c\":1}},\"x\":[{\"k\":1},{\"k\":2}],\"t\":\"\xd9\x85\"}"));
  EXPECT_EQ(r["senderIdentity"], a.identity);
  EXPECT_EQ(r["senderPublicKey"], a.publicKey);
  // The reply carries the parsed content in place of the raw plaintext.
  EXPECT_FALSE(r.contains("plaintext"));
  EXPECT_REJECTS(openJson("{\"a\":1,\"a\":2}"), "duplicate-content-key");
  // The repeated key sits in an inner object, with another object between its two uses, so the
  // keys seen so far must be kept per object and survive entering and leaving b.
  EXPECT_REJECTS(openJson("{\"o\":{\"a\":1,\"b\":{},\"a\":3}}"), "duplicate-content-key");
  EXPECT_NO_THROW(openJson("{\"a\":{\"a\":{\"a\":1}},\"b\":{\"a\":2}}"));  // same key, other objects
  EXPECT_REJECTS(openJson("[1]"), "content-object");
  EXPECT_REJECTS(openJson("\"text\""), "content-object");
  // Outer, a, b and c make four levels, one too many. On the next line the outer object and three
  // arrays do the same.
  EXPECT_REJECTS(openJson("{\"a\":{\"b\":{\"c\":{\"d\":1}}}}"), "content-depth");
  EXPECT_REJECTS(openJson("{\"a\":[[[1]]]}"), "content-depth");
  EXPECT_THROW(openJson("{\"a\":1} x"), Json::parse_error);
  // The length 15 is 7 characters, the NUL and 7 more. It keeps the text after the NUL, which must
  // be refused and not silently cut off.
  EXPECT_THROW(openJson(std::string("{\"a\":1}\0{\"a\":2}", 15)), Json::parse_error);
  EXPECT_THROW(openJson("{/*c*/\"a\":1}"), Json::parse_error);
  EXPECT_THROW(openJson("{\"a\":\"\xc3\"}"), Json::parse_error);  // not UTF-8
  // The frame around the p's takes 8 characters, 6 before and 2 after, so this text is exactly
  // kMaxContentPlaintext long. With one p more, below, it is over the limit.
  std::string atLimit = "{\"p\":\"" + std::string(kMaxContentPlaintext - 8, 'p') + "\"}";
  ASSERT_EQ(atLimit.size(), kMaxContentPlaintext);
  EXPECT_NO_THROW(openJson(atLimit));
  EXPECT_REJECTS(openJson("{\"p\":\"" + std::string(kMaxContentPlaintext - 7, 'p') + "\"}"), "content-limit");
}

// "open-json" refuses the plaintext but leaves the message: "open" of the same packet still works
// (and so would another "open-json" of an acceptable one).
TEST(OpenJson, RefusalLeavesTheMessageForOpen) {
  // The third member opens each packet too, to show that what b refuses has no effect on c.
  auto members = makeGroup(3);
  Member &a = *members[0], &b = *members[1], &c = *members[2];
  const std::string tooLong = "{\"p\":\"" + std::string(kMaxContentPlaintext - 7, 'p') + "\"}";
  const struct {
    const char* name;
    std::string plaintext;
  } cases[] = {
      {"not an object", "[1]"},
      {"duplicate key", "{\"a\":1,\"a\":2}"},
      {"too deep", "{\"a\":{\"b\":{\"c\":{\"d\":1}}}}"},
      {"comment", "{/*c*/\"a\":1}"},
      {"trailing text", "{\"a\":1} x"},
      {"invalid UTF-8", "{\"a\":\"\xc3\"}"},
      {"lone surrogate", "{\"a\":\"\\ud800\"}"},
      {"number out of range", "{\"a\":1e400}"},
      {"NUL", std::string("{\"a\":1}\0", 8)},
      {"empty", ""},
      {"over the content limit", tooLong},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Sealing does not look at the content, so text that "open-json" refuses can still be sent.
    const std::string packet = a.seal("ctx", k.plaintext);
    // Two attempts, because a first refusal that used up the message would go unnoticed until the
    // "open" after it.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_ANY_THROW(b.call("open-json", {{"id", "ctx"}, {"packet", packet}}));
    EXPECT_EQ(b.open("ctx", packet, a), k.plaintext);
    EXPECT_EQ(c.open("ctx", packet, a), k.plaintext);
    EXPECT_ANY_THROW(b.call("open", {{"id", "ctx"}, {"packet", packet}}));  // now it is used up
  }
  const std::string good = a.seal("ctx", "{\"ok\":1}");
  // An unknown id does not use up the message either: the same packet is opened under the right id
  // on the next line.
  EXPECT_REJECTS(b.call("open-json", {{"id", "nobody"}, {"packet", good}}), "session");
  EXPECT_EQ(b.call("open-json", {{"id", "ctx"}, {"packet", good}})["content"], Json({{"ok", 1}}));
}

// What one member can seal, every other member can open: the largest plaintext, in a group with
// the longest group id, in both directions; one byte more is refused when sealing.
TEST(Seal, LargestPlaintextOpensForEveryMember) {
  auto members = makeGroup(2, "ctx", std::string(kMaxGroupIdLength, 'g'));
  Member &a = *members[0], &b = *members[1];
  // kMaxHexLength counts hex digits, two for each byte, so half of it is the longest plaintext a
  // request can carry.
  const std::string largest(kMaxHexLength / 2, 'x');
  for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const std::string packet = from->seal("ctx", largest);
    // The packet is longer than the limit for ordinary hex fields, so packet fields need the
    // larger limit checked on the next line. Under the ordinary one, the largest message could be
    // sealed but not opened.
    EXPECT_GT(packet.size(), kMaxHexLength);
    EXPECT_LE(packet.size(), kMaxPacketBytes * 2);
    EXPECT_EQ(to->open("ctx", packet, *from), largest);
    EXPECT_REJECTS(from->seal("ctx", largest + "x"), "hex");
  }
  // A packet beyond what a seal can make is refused before it is opened.
  EXPECT_REJECTS(b.call("open", {{"id", "ctx"}, {"packet", std::string(kMaxPacketBytes * 2 + 2, '0')}}), "hex");
  EXPECT_REJECTS(b.handle("ctx", std::string(kMaxPacketBytes * 2 + 2, '0')), "hex");
}

TEST(Open, NeedsATrustedRoster) {
  auto members = makeGroup(2);
  Member &a = *members[0], &b = *members[1];
  std::string packet = a.seal("ctx", "x");
  // Carol needs some pinned key before she can be expected; which key it is does not matter, as
  // she does not join.
  b.call("pin", {{"identity", "carol"}, {"publicKey", a.publicKey}});
  b.call("expect-members", {{"id", "ctx"}, {"members", {"user-0", "user-1", "carol"}}});
  // The roster is checked before the packet is touched, so the message is not used up and opens
  // once the expected members match again.
  EXPECT_REJECTS(b.call("open", {{"id", "ctx"}, {"packet", packet}}), "roster-not-ready");
  EXPECT_REJECTS(b.seal("ctx", "y"), "roster-not-ready");
  b.expect("ctx", {&a, &b});
  EXPECT_EQ(b.open("ctx", packet, a), "x");
  EXPECT_REJECTS(b.call("open", {{"id", "nope"}, {"packet", packet}}), "session");
  // A single digit is half a byte, which the hex decoder refuses.
  EXPECT_REJECTS(b.call("open", {{"id", "ctx"}, {"packet", "0"}}), "hex");
}

}  // namespace
}  // namespace ivra::e2ee
