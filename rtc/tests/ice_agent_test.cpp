// The ICE agent in virtual time: two agents joined by an in-memory network that can drop packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "rtc/ice_agent.h"
#include "rtc/stun.h"

using namespace rtc;

namespace {

struct Side {
  IceAgent agent;
  Address addr;
  std::vector<IceAgent::State> states;
  std::vector<Candidate> candidates;
  std::vector<binary> data;
  Side(const char* ufrag, bool controlling, uint64_t tie, const char* ip)
      : agent(ufrag, std::string(ufrag) + "-password-0123456789", controlling, tie), addr(*Address::parseIp(ip, 5000)) {
    agent.addLocalSocket(0, addr);
  }
};

struct Net {
  Side a{"aaaa", true, 100, "192.0.2.1"};
  Side b{"bbbb", false, 200, "192.0.2.2"};
  int64_t now = 1000;
  std::function<bool(const Side& from, const binary&)> drop = [](const Side&, const binary&) { return false; };
  int sentByA = 0;
  std::vector<Address> sentToByA;

  void start() {
    a.agent.gather(now);
    b.agent.gather(now);
    a.agent.setRemoteCredentials(b.agent.localUfrag(), b.agent.localPwd(), false);
    b.agent.setRemoteCredentials(a.agent.localUfrag(), a.agent.localPwd(), false);
    events();
    for (auto& c : a.candidates) b.agent.addRemoteCandidate(c, now);
    for (auto& c : b.candidates) a.agent.addRemoteCandidate(c, now);
  }
  void events() {
    for (Side* s : {&a, &b})
      while (auto e = s->agent.pollEvent()) {
        if (e->kind == IceAgent::Event::Kind::LocalCandidate) s->candidates.push_back(e->candidate);
        if (e->kind == IceAgent::Event::Kind::StateChanged) s->states.push_back(e->state);
      }
  }
  void deliver() {
    for (int round = 0; round < 10; ++round) {
      bool any = false;
      for (Side* s : {&a, &b}) {
        Side* other = s == &a ? &b : &a;
        while (auto t = s->agent.pollTransmit()) {
          any = true;
          if (s == &a) {
            sentByA++;
            sentToByA.push_back(t->to);
          }
          if (t->to != other->addr || drop(*s, t->data)) continue;
          if (auto d = other->agent.handlePacket(0, s->addr, t->data.data(), t->data.size(), now))
            other->data.push_back(*d);
        }
      }
      events();
      if (!any) break;
    }
  }
  void run(int64_t ms, int64_t step = 5) {
    for (int64_t end = now + ms; now < end; now += step) {
      a.agent.handleTimeout(now);
      b.agent.handleTimeout(now);
      deliver();
    }
  }
};

}  // namespace

TEST(IceAgent, ConnectsNominatesAndCarriesData) {
  Net n;
  n.start();
  n.run(300);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected);
  EXPECT_EQ(n.b.agent.state(), IceAgent::State::Connected);
  EXPECT_EQ(n.a.agent.selectedRemote().value(), n.b.addr);
  EXPECT_EQ(n.b.agent.selectedRemote().value(), n.a.addr);
  EXPECT_EQ(n.a.agent.selectedRttMs(), 0) << "answered within the same step";
  ASSERT_EQ(n.a.candidates.size(), 1u);
  EXPECT_EQ(n.a.candidates[0].type(), Candidate::Type::Host);
  uint8_t hello[] = {23, 0xFE, 0xFD, 1, 2, 3};
  ASSERT_TRUE(n.a.agent.send(hello, sizeof hello));
  n.deliver();
  ASSERT_EQ(n.b.data.size(), 1u);
  EXPECT_EQ(n.b.data[0], binary(hello, hello + sizeof hello));
}

TEST(IceAgent, RoundTripOfARetransmittedCheckIsUnknown) {
  // Karn's rule: the answer to a check sent twice may belong to either transmission.
  Net n;
  std::set<binary> seen;  // transaction ids of a's requests: the first transmission of each is lost
  n.drop = [&](const Side& from, const binary& d) {
    if (&from != &n.a || d.size() < 20 || d[0] != 0 || d[1] != 1) return false;
    return seen.insert(binary(d.begin() + 8, d.begin() + 20)).second;
  };
  n.start();
  n.run(600);
  ASSERT_EQ(n.a.agent.state(), IceAgent::State::Connected);
  EXPECT_FALSE(n.a.agent.selectedRttMs().has_value());
}

TEST(IceAgent, RoleConflictLeavesExactlyOneControllingAgent) {
  for (bool bothControlling : {true, false}) {
    Net n;
    n.a.agent.setControlling(bothControlling);
    n.b.agent.setControlling(bothControlling);
    n.start();
    n.run(500);
    EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected) << bothControlling;
    EXPECT_EQ(n.b.agent.state(), IceAgent::State::Connected) << bothControlling;
    EXPECT_NE(n.a.agent.controlling(), n.b.agent.controlling()) << bothControlling;
    // The larger tie-breaker (b: 200) wins the controlling role.
    EXPECT_TRUE(n.b.agent.controlling()) << bothControlling;
  }
}

TEST(IceAgent, UnansweredChecksRetransmitThenFail) {
  Net n;
  n.drop = [](const Side&, const binary&) { return true; };
  n.start();
  n.run(8000, 10);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Checking) << "the pair failed, but trickle may still bring one";
  EXPECT_EQ(n.sentByA, IceAgent::Timing{}.maxTransmits) << "one pair, each check sent maxTransmits times";
  n.run(26000, 50);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Failed);
  EXPECT_FALSE(n.a.agent.send(reinterpret_cast<const uint8_t*>("x"), 1));
}

TEST(IceAgent, ConsentLossDisconnectsThenFailsAndRecovers) {
  Net n;
  n.start();
  n.run(300);
  ASSERT_EQ(n.a.agent.state(), IceAgent::State::Connected);
  bool cut = true;
  n.drop = [&](const Side& from, const binary&) { return cut && &from == &n.b; };
  n.run(7000, 50);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected) << "consent still fresh";
  n.run(3000, 50);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Disconnected);
  cut = false;
  n.run(5000, 50);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected) << "answers again: consent renewed";
  cut = true;
  n.run(31000, 100);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Failed);
}

TEST(IceAgent, RequestsWithBadCredentialsAreRefused) {
  Net n;
  n.a.agent.gather(n.now);
  n.b.agent.gather(n.now);
  // b uses a wrong password for a: its checks fail integrity and get 401, no pair forms at a.
  n.a.agent.setRemoteCredentials(n.b.agent.localUfrag(), n.b.agent.localPwd(), false);
  n.b.agent.setRemoteCredentials(n.a.agent.localUfrag(), "not-the-password-of-a-0000", false);
  n.events();
  for (auto& c : n.a.candidates) n.b.agent.addRemoteCandidate(c, n.now);
  int refused = 0;
  n.drop = [&](const Side& from, const binary& d) {
    if (&from != &n.a) return false;
    auto m = stun::parse(d.data(), d.size());
    if (m && m->cls == stun::kError && m->errorCode() == 401) refused++;
    return m && m->cls == stun::kRequest;  // a's own checks are lost: only b's requests matter
  };
  n.run(500);
  EXPECT_GT(refused, 0);
  EXPECT_NE(n.b.agent.state(), IceAgent::State::Connected);
  EXPECT_FALSE(n.a.agent.selectedRemote());
}

TEST(IceAgent, PeerReflexiveRemoteFromAnEarlyCheck) {
  // b learns a's address only from a's check (a's candidate never reaches b): trickle race.
  Net n;
  n.a.agent.gather(n.now);
  n.b.agent.gather(n.now);
  n.a.agent.setRemoteCredentials(n.b.agent.localUfrag(), n.b.agent.localPwd(), false);
  n.b.agent.setRemoteCredentials(n.a.agent.localUfrag(), n.a.agent.localPwd(), false);
  n.events();
  for (auto& c : n.b.candidates) n.a.agent.addRemoteCandidate(c, n.now);
  n.run(300);
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected);
  EXPECT_EQ(n.b.agent.state(), IceAgent::State::Connected);
  EXPECT_NE(n.b.agent.selectedPairText().find("prflx"), std::string::npos) << n.b.agent.selectedPairText();
}

TEST(IceAgent, HostileDatagramsAreIgnored) {
  Net n;
  n.start();
  n.run(300);
  // Broken STUN is swallowed, never handed up as data.
  binary truncated = {0, 1, 0, 8, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 6};
  const binary junk[] = {binary(20, 0), truncated, {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42}};
  for (auto& j : junk) EXPECT_FALSE(n.a.agent.handlePacket(0, n.b.addr, j.data(), j.size(), n.now));
  // Application bytes from an address that is no candidate are dropped.
  Address stranger = *Address::parseIp("192.0.2.99", 1);
  uint8_t d[] = {23, 0xFE, 0xFD};
  EXPECT_FALSE(n.a.agent.handlePacket(0, stranger, d, 3, n.now));
  EXPECT_EQ(n.a.agent.state(), IceAgent::State::Connected);
}

TEST(IceAgent, RemoteCandidatesAreCappedAndSilencePeersFail) {
  Net n;
  // A new check every millisecond: every kept candidate, and any beyond the cap, would be checked
  // within the run.
  IceAgent::Timing fast;
  fast.pacingMs = 1;
  n.a.agent.setTiming(fast);
  n.start();
  for (int i = 0; i < 500; ++i) {
    Address a = Address::v4(0xC6336400u + uint32_t(i), 6000);  // 198.51.100.x: never answers
    n.a.agent.addRemoteCandidate(Candidate::make("x", 1, 100, a, Candidate::Type::Host, std::nullopt, "0"), n.now);
  }
  n.drop = [](const Side&, const binary&) { return true; };
  n.run(1000, 1);
  std::vector<Address> checked;
  for (auto& to : n.sentToByA)
    if (to.ipString().rfind("198.51.100.", 0) == 0 && std::find(checked.begin(), checked.end(), to) == checked.end())
      checked.push_back(to);
  EXPECT_EQ(checked.size(), IceAgent::kMaxRemotes - 1) << "b's candidate and the first 63 of the 500 are kept";

  // Remote credentials but never a candidate: failed after the time limit, not connecting forever.
  IceAgent lonely("l1", "l1-password-0123456789ab", true, 1);
  lonely.addLocalSocket(0, *Address::parseIp("192.0.2.9", 1));
  lonely.gather(0);
  lonely.setRemoteCredentials("r", "remote-password-0123456", false);
  for (int64_t t = 0; t <= 31000; t += 500) lonely.handleTimeout(t);
  EXPECT_EQ(lonely.state(), IceAgent::State::Failed);
}

// Media servers name one host as both STUN and TURN server: its binding answer still gives the
// server-reflexive candidate.
TEST(IceAgent, ServerReflexiveFromTheServerThatIsAlsoTheTurnServer) {
  IceAgent agent("aaaa", "aaaa-password-0123456789", true, 1);
  const Address local = *Address::parseIp("192.0.2.1", 5000);
  const Address server = *Address::parseIp("198.51.100.7", 3478);
  const Address mapped = *Address::parseIp("203.0.113.5", 6000);
  agent.addLocalSocket(0, local);
  agent.addStunServer(server);
  agent.addTurnServer({server, "user", "pass"});
  agent.gather(1000);
  agent.handleTimeout(1000);
  bool queried = false;
  while (auto t = agent.pollTransmit()) {
    auto m = stun::parse(t->data.data(), t->data.size());
    if (!m || t->to != server || m->method != stun::kBinding || m->cls != stun::kRequest) continue;
    queried = true;
    binary answer = stun::Builder(stun::kBinding, stun::kSuccess, m->tid)
                        .addXorAddress(stun::kXorMappedAddress, mapped)
                        .finish("", true);
    agent.handlePacket(0, server, answer.data(), answer.size(), 1010);
  }
  ASSERT_TRUE(queried);
  bool reflexive = false;
  while (auto e = agent.pollEvent())
    if (e->kind == IceAgent::Event::Kind::LocalCandidate && e->candidate.type() == Candidate::Type::ServerReflexive &&
        e->candidate.address() == mapped)
      reflexive = true;
  EXPECT_TRUE(reflexive);
}

namespace {

// Agent a gathers only a relayed candidate from an in-memory TURN server, which grants
// permissions (unless told to lose or refuse the requests) and relays between a and the peer b
// for peers with a permission, as a real server does.
struct TurnNet {
  IceAgent a{"aaaa", "aaaa-password-0123456789", true, 100};
  IceAgent b{"bbbb", "bbbb-password-0123456789", false, 200};
  const Address aAddr = *Address::parseIp("192.0.2.1", 5000);
  const Address bAddr = *Address::parseIp("203.0.113.9", 7000);
  const Address server = *Address::parseIp("198.51.100.7", 3478);
  const Address relayed = *Address::parseIp("198.51.100.7", 49152);
  const std::string key = stun::longTermKey("user", "realm", "pass");
  int losePermissions = 0;  // CreatePermission requests lost before one gets through
  int refuseWith = 0;       // error code for the first CreatePermission that gets through
  std::vector<std::string> granted;
  struct Request {
    int64_t at;
    stun::TransactionId tid;
  };
  std::vector<Request> permissionRequests;
  int64_t now = 1000;

  TurnNet() {
    a.addLocalSocket(0, aAddr);
    a.addTurnServer({server, "user", "pass"});
    a.setRelayOnly(true);
    b.addLocalSocket(0, bAddr);
    a.gather(now);
    b.gather(now);
    a.setRemoteCredentials(b.localUfrag(), b.localPwd(), false);
    b.setRemoteCredentials(a.localUfrag(), a.localPwd(), false);
  }
  bool isGranted(const Address& peer) const {
    return std::find(granted.begin(), granted.end(), peer.ipString()) != granted.end();
  }
  void toA(const binary& d) { a.handlePacket(0, server, d.data(), d.size(), now); }

  void serve(const binary& d) {
    auto m = stun::parse(d.data(), d.size());
    if (!m) return;
    if (m->cls == stun::kIndication && m->method == stun::kSend) {
      auto peer = m->xorAddress(stun::kXorPeerAddress);
      auto data = m->find(stun::kDataAttr);
      if (peer && data && *peer == bAddr && isGranted(*peer))
        b.handlePacket(0, relayed, m->data + data->offset, data->length, now);
      return;
    }
    if (m->cls != stun::kRequest) return;
    if (m->integrityIndex < 0) {
      toA(stun::Builder(m->method, stun::kError, m->tid)
              .addErrorCode(401, "Unauthorized")
              .add(stun::kRealm, "realm")
              .add(stun::kNonce, "nonce-1")
              .finish("", true));
      return;
    }
    ASSERT_TRUE(stun::checkIntegrity(*m, key));
    stun::Builder ok(m->method, stun::kSuccess, m->tid);
    if (m->method == stun::kAllocate) {
      ok.addXorAddress(stun::kXorRelayedAddress, relayed)
          .addXorAddress(stun::kXorMappedAddress, aAddr)
          .addU32(stun::kLifetime, 600);
    } else if (m->method == stun::kCreatePermission) {
      permissionRequests.push_back({now, m->tid});
      if (losePermissions > 0) {
        losePermissions--;
        return;
      }
      if (refuseWith) {
        toA(stun::Builder(m->method, stun::kError, m->tid).addErrorCode(refuseWith, "Forbidden").finish(key, true));
        return;
      }
      granted.push_back(m->xorAddress(stun::kXorPeerAddress)->ipString());
    }
    toA(ok.finish(key, true));
  }

  void step() {
    a.handleTimeout(now);
    b.handleTimeout(now);
    for (int round = 0; round < 10; ++round) {
      bool any = false;
      while (auto t = a.pollTransmit()) {
        any = true;
        if (t->to == server) serve(t->data);
      }
      while (auto t = b.pollTransmit()) {
        any = true;
        if (t->to != relayed || !isGranted(bAddr)) continue;
        toA(stun::Builder(stun::kData, stun::kIndication, stun::randomTransactionId())
                .addXorAddress(stun::kXorPeerAddress, bAddr)
                .add(stun::kDataAttr, t->data.data(), t->data.size())
                .finish("", false));
      }
      while (auto e = a.pollEvent())
        if (e->kind == IceAgent::Event::Kind::LocalCandidate) {
          any = true;
          b.addRemoteCandidate(e->candidate, now);
        }
      while (auto e = b.pollEvent())
        if (e->kind == IceAgent::Event::Kind::LocalCandidate) {
          any = true;
          a.addRemoteCandidate(e->candidate, now);
          a.setRemoteGatheringDone();
        }
      if (!any) break;
    }
  }
  // Runs until the condition holds or the time is up; true when it held.
  template <class F>
  bool runUntil(int64_t ms, F cond) {
    for (int64_t end = now + ms; now < end; now += 10) {
      step();
      if (cond()) return true;
    }
    return cond();
  }
  bool sameTransaction() const {
    for (auto& r : permissionRequests)
      if (r.tid != permissionRequests[0].tid) return false;
    return true;
  }
};

}  // namespace

// A lost CreatePermission is resent on the TURN schedule (500 ms, then 1 s) with its transaction
// id, so the relayed pair connects in a second or two, and it stops once answered.
TEST(IceAgentTurn, LostCreatePermissionIsResentPromptly) {
  for (int lost : {1, 2}) {
    TurnNet n;
    n.losePermissions = lost;
    ASSERT_TRUE(n.runUntil(3000, [&] { return n.a.state() == IceAgent::State::Connected; })) << lost;
    EXPECT_EQ(n.b.state(), IceAgent::State::Connected) << lost;
    n.runUntil(20000, [] { return false; });
    ASSERT_EQ(n.permissionRequests.size(), size_t(lost + 1)) << "resent until answered, then no more";
    EXPECT_TRUE(n.sameTransaction()) << lost;
    const int64_t first = n.permissionRequests[0].at, gaps[] = {500, 1500};
    for (int i = 1; i <= lost; ++i) {
      EXPECT_GE(n.permissionRequests[size_t(i)].at - first, gaps[i - 1]) << lost << " " << i;
      EXPECT_LE(n.permissionRequests[size_t(i)].at - first, gaps[i - 1] + 10) << lost << " " << i;
    }
    EXPECT_EQ(n.a.state(), IceAgent::State::Connected) << lost;
  }
}

// A permission the server never grants fails the relayed pair: after five unanswered
// transmissions (the last at 7.5 s, given up 4 s later) or at once when refused. The checks are
// given more time than that here, so the failure is the permission's.
TEST(IceAgentTurn, CreatePermissionNeverGrantedFailsTheRelayedPair) {
  struct Case {
    int lose, refuse;
    size_t requests;
    int64_t failedBy;  // ms after the first request
  };
  for (const Case& c : {Case{1000, 0, 5, 11500}, Case{0, 403, 1, 0}}) {
    TurnNet n;
    IceAgent::Timing slowChecks;
    slowChecks.maxTransmits = 40;
    slowChecks.failedAfterMs = 120000;
    n.a.setTiming(slowChecks);
    n.losePermissions = c.lose;
    n.refuseWith = c.refuse;
    ASSERT_TRUE(n.runUntil(1000, [&] { return !n.permissionRequests.empty(); })) << c.refuse;
    const int64_t first = n.permissionRequests[0].at;
    if (c.failedBy > 0) {
      n.runUntil(first + c.failedBy - 500 - n.now, [] { return false; });
      EXPECT_EQ(n.a.state(), IceAgent::State::Checking) << "still trying";
    }
    EXPECT_TRUE(n.runUntil(first + c.failedBy + 20 - n.now, [&] { return n.a.state() == IceAgent::State::Failed; }))
        << c.refuse;
    n.runUntil(20000, [] { return false; });
    ASSERT_EQ(n.permissionRequests.size(), c.requests) << c.refuse;
    EXPECT_TRUE(n.sameTransaction());
    const int64_t at[] = {0, 500, 1500, 3500, 7500};
    for (size_t i = 0; i < c.requests; ++i) EXPECT_EQ(n.permissionRequests[i].at - first, at[i]) << i;
  }
}

// Which sockets ask which STUN servers, and the server-reflexive candidate an answer gives: a
// loopback socket asks only a server on loopback, and an answer equal to the base (no translation
// on the way, as on loopback) still gives a candidate, the host being its related address.
TEST(IceAgent, ServerReflexiveQueriesAndCandidates) {
  struct Case {
    const char *local, *server, *mapped;
    bool queried, kept;
  };
  const Case cases[] = {
      {"192.0.2.1:5000", "198.51.100.7:3478", "203.0.113.5:6000", true, true},
      // No translation on the way: the candidate would repeat the host candidate.
      {"192.0.2.1:5000", "198.51.100.7:3478", "192.0.2.1:5000", true, false},
      {"127.0.0.1:5000", "127.0.0.1:3478", "127.0.0.1:5000", true, true},
      {"127.0.0.1:5000", "198.51.100.7:3478", "", false, false},
  };
  auto addr = [](std::string text) {
    size_t colon = text.find(':');
    return *Address::parseIp(text.substr(0, colon), uint16_t(std::stoi(text.substr(colon + 1))));
  };
  for (const Case& c : cases) {
    IceAgent agent("aaaa", "aaaa-password-0123456789", true, 1);
    const Address local = addr(c.local), server = addr(c.server);
    agent.addLocalSocket(0, local);
    agent.addStunServer(server);
    agent.gather(1000);
    agent.handleTimeout(1000);
    int queries = 0;
    while (auto t = agent.pollTransmit()) {
      auto m = stun::parse(t->data.data(), t->data.size());
      ASSERT_TRUE(m && t->to == server && m->method == stun::kBinding && m->cls == stun::kRequest) << c.local;
      queries++;
      binary answer = stun::Builder(stun::kBinding, stun::kSuccess, m->tid)
                          .addXorAddress(stun::kXorMappedAddress, addr(c.mapped))
                          .finish("", true);
      agent.handlePacket(0, server, answer.data(), answer.size(), 1010);
    }
    EXPECT_EQ(queries, c.queried ? 1 : 0) << c.local << " " << c.server;
    std::vector<Candidate> reflexive;
    bool done = false;
    while (auto e = agent.pollEvent()) {
      if (e->kind == IceAgent::Event::Kind::LocalCandidate && e->candidate.type() == Candidate::Type::ServerReflexive)
        reflexive.push_back(e->candidate);
      done = done || e->kind == IceAgent::Event::Kind::GatheringDone;
    }
    EXPECT_TRUE(done) << c.local << " " << c.server;
    ASSERT_EQ(reflexive.size(), c.kept ? 1u : 0u) << c.local << " " << c.server << " " << c.mapped;
    if (!c.kept) continue;
    EXPECT_EQ(reflexive[0].address(), addr(c.mapped)) << c.mapped;
    EXPECT_NE(reflexive[0].candidate().find(" raddr " + local.ipString() + " rport 5000"), std::string::npos)
        << reflexive[0].candidate();
  }
}
