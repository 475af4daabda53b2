// The connection's signalling state, driven without a server: responses go straight into the
// connection, requests come out of its test sink, and the clock is the test's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media_server_client/client_impl.h"
#include "media_server_client/lk_util.h"

using namespace lk;

namespace {

// Encodes one length-delimited field. Messages are nested by nesting calls and sibling fields are
// joined with +, so bf(5, bf(1, "x")) is field 5 holding a message whose field 1 is "x".
std::string bf(uint32_t n, const std::string& v) {
  std::string s;
  appendBytesField(s, n, v);
  return s;
}
// Varint counterpart of bf. It takes the full 64 bits, so a test can send a value wider than the
// field that will read it.
std::string vf(uint32_t n, uint64_t v) {
  std::string s;
  appendVarintField(s, n, v);
  return s;
}

// The extra text must already be encoded; it is appended to the record and carries further fields
// such as the state (3), tracks (4) or permission (11).
std::string participant(const std::string& sid, const std::string& identity, std::string extra = "") {
  return bf(1, sid) + bf(2, identity) + extra;
}
// The flag that counts is inner field 2. A participant without field 11 says nothing about
// publishing, which differs from a permission that denies it.
std::string permission(bool canPublish) { return bf(11, vf(1, 1) + vf(2, canPublish ? 1 : 0)); }

// Callback log as flat strings, so that one comparison checks both the content and the order of
// the calls.
struct Events {
  std::vector<std::string> list;
  void add(std::string e) { list.push_back(std::move(e)); }
  // Searching backwards from position 0 can match just at the start, so "disconnected" counts any
  // reason and "disconnected ping-timeout" counts that one alone.
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (auto& e : list) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

// The callbacks, the clock and the sink capture this, so a harness must stay where it was built; a
// copy's callbacks would still write into the original.
struct Harness {
  Events events;
  std::vector<std::string> sent;  // encoded requests
  std::vector<std::string> logs;
  // Milliseconds; time moves when a test adds to it and at no other moment.
  int64_t clock = 1'000'000;
  std::shared_ptr<Client::Impl> impl;

  explicit Harness(bool withLog = true) {
    Client::Callbacks cb;
    cb.onJoined = [this](const std::string& id, const std::string& sid, bool primary) {
      events.add("joined " + id + " " + sid + (primary ? " primary" : ""));
    };
    cb.onDisconnected = [this](const std::string& r) { events.add("disconnected " + r); };
    cb.onCanPublish = [this](bool b) { events.add(std::string("canPublish ") + (b ? "1" : "0")); };
    cb.onPublishError = [this](Kind k, const std::string& r) {
      events.add(std::string("publishError ") + (k == Kind::Video ? "video " : "audio ") + r);
    };
    cb.onRemoteTrack = [this](const std::string& mid, const std::string& id, const std::string& track, Kind k) {
      events.add("remoteTrack " + mid + " " + id + " " + track + (k == Kind::Video ? " video" : " audio"));
    };
    cb.onParticipantLeft = [this](const std::string& id) { events.add("left " + id); };
    if (withLog) cb.onLog = [this](const std::string& l) { logs.push_back(l); };
    impl = std::make_shared<Client::Impl>(Client::Options{"ws://127.0.0.1:1", "tok", "", true}, cb);
    // With these two hooks the ping schedule needs no real waiting, and requests land in the sent
    // list instead of a socket.
    impl->clock = [this] { return clock; };
    impl->signalSink = [this](const std::string& b) { sent.push_back(b); };
  }
  // Closes while the members the callbacks write to still exist. Tests that close on their own
  // reach a second close here, so close has to tolerate being repeated.
  ~Harness() { impl->close(); }

  // Wraps the body in the envelope field that selects the response type. It is handled on the
  // calling thread, so tests check the effects right after the call.
  void receive(uint32_t field, const std::string& body) { impl->onSignalMessage(bf(field, body)); }
  // The own record allows publishing, so on an open connection a join leaves two events. Tests
  // that compare the whole list afterwards clear it first.
  void join(const std::string& extra = "") {
    receive(kRespJoin, bf(2, participant("PA_self", "me", permission(true))) + extra);
  }
  void drain() {
    while (impl->runOneTask()) {}
  }
  // The envelope field numbers of the requests sent so far.
  std::vector<uint32_t> sentFields() const {
    // Reads just the first field of each request, as its number tells the request type. A request
    // that does not decode is left out, which would make this list shorter than the sent one.
    std::vector<uint32_t> out;
    for (const auto& m : sent) {
      FieldReader r(m);
      Field f;
      if (r.next(f)) out.push_back(f.number);
    }
    return out;
  }
  // The line may go on after the prefix: "joined sid=PA_self" also accepts the longer line that
  // ends in "(subscriber primary)".
  bool hasLog(const std::string& prefix) const {
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

}  // namespace

// Without ping fields in the join, the interval is 10 s and the timeout 15 s. The permission is
// reported before the join, so a listener knows whether it may publish by the time it hears of
// joining.
TEST(ClientState, JoinDefaultsAndPingSchedule) {
  Harness h;
  h.join();
  ASSERT_EQ(h.events.list.size(), 2u);
  EXPECT_EQ(h.events.list[0], "canPublish 1");
  EXPECT_EQ(h.events.list[1], "joined me PA_self");
  EXPECT_EQ(h.impl->pingIntervalMs, 10000);
  EXPECT_EQ(h.impl->pingTimeoutMs, 15000);
  EXPECT_TRUE(h.hasLog("joined sid=PA_self"));
  EXPECT_FALSE(h.impl->subscriberPrimary);  // the field was left out: false

  Harness primary;
  primary.join(vf(6, 1));
  EXPECT_EQ(primary.events.list.back(), "joined me PA_self primary");
  EXPECT_TRUE(primary.hasLog("joined sid=PA_self (subscriber primary)"));

  // The join itself sends no ping. At 9999 ms nothing is due, and at exactly 10000 ms the ping
  // goes out, so the limit is inclusive.
  h.clock += 9999;
  h.impl->keepAlive();
  EXPECT_TRUE(h.sent.empty());
  h.clock += 1;
  h.impl->keepAlive();
  // One due ping is two requests, the legacy form first, both carrying the same clock value.
  ASSERT_EQ(h.sentFields(), (std::vector<uint32_t>{kReqLegacyPing, kReqPing}));
  EXPECT_EQ(h.sent[0], encodeLegacyPing(h.clock));
  EXPECT_EQ(h.sent[1], encodePing(h.clock));
  h.impl->keepAlive();  // the next ping is a whole interval later
  EXPECT_EQ(h.sent.size(), 2u);
}

// Join field 10 is the timeout and field 11 the interval, both in seconds. The tolerated silence
// is twice the timeout, with the timeout raised to at least 15 s: 5 s gives 2 x 15000 = 30000 ms,
// and 20 s gives 2 x 20000 = 40000 ms.
TEST(ClientState, PingTimeoutAfterTwiceTheTimeoutAtLeastFifteenSeconds) {
  struct Case {
    std::string joinExtra;
    // Longest silence in milliseconds that keeps the connection; one more ends it.
    int64_t silenceLimit;
  } cases[] = {
      {"", 30000},
      {vf(10, 5) + vf(11, 2), 30000},  // 2 x max(5000, 15000)
      {vf(10, 20), 40000},
      {vf(10, 0) + vf(11, 0), 30000},                    // below 1 s: defaults
      {vf(10, UINT64_MAX) + vf(11, UINT64_MAX), 30000},  // -1 as an int32 field: defaults
      {vf(10, 0x100000014ull), 40000},                   // wider than the field: its low 32 bits, 20 s
  };
  for (const auto& c : cases) {
    // A fresh connection for each case, because a disconnect is reported once per connection.
    Harness h;
    h.join(c.joinExtra);
    h.clock += c.silenceLimit;
    h.impl->keepAlive();
    EXPECT_EQ(h.events.count("disconnected"), 0u) << c.silenceLimit;  // exactly the limit: not yet
    h.receive(99, "");                                                // any message is traffic
    h.clock += c.silenceLimit + 1;
    h.impl->keepAlive();
    EXPECT_EQ(h.events.count("disconnected ping-timeout"), 1u) << c.silenceLimit;
    // Once the timeout is reported, later calls add no second event, however long the silence
    // grows.
    h.clock += 100000;
    h.impl->keepAlive();
    EXPECT_EQ(h.events.count("disconnected"), 1u);
  }
}

// Three seconds from the join replace the default of ten. The two messages are a single ping in
// its two forms.
TEST(ClientState, PingIntervalFromTheJoin) {
  Harness h;
  h.join(vf(11, 3));
  h.clock += 3000;
  h.impl->keepAlive();
  EXPECT_EQ(h.sent.size(), 2u);
}

TEST(ClientState, IceServersFilteredAndTurnExpiry) {
  Harness h;
  // Two of these five URLs survive: the stun one and the turn one over UDP. The turns scheme, TCP
  // transport and the unknown scheme are dropped.
  std::string ice1 = bf(1, "stun:127.0.0.1:3478") + bf(1, "turns:127.0.0.1:5349") +
                     bf(1, "turn:127.0.0.1:3478?transport=tcp") + bf(1, "turn:127.0.0.1:3478?transport=udp") +
                     bf(1, "bogus:x") + bf(2, "1900000000:me") + bf(3, "secret");
  std::string ice2 = bf(1, "turn:127.0.0.1:3479") + bf(2, "1800000000:me") + bf(3, "s2");
  // A user name without a readable expiry does not exclude the server; it just contributes nothing
  // to the expiry time.
  std::string ice3 = bf(1, "turn:127.0.0.1:3480") + bf(2, "undecodable");
  h.join(bf(5, ice1) + bf(5, ice2) + bf(5, ice3));
  // Seven URLs from three servers become one entry per usable URL, in the order received, so index
  // 2 belongs to ice2 and index 3 to ice3.
  ASSERT_EQ(h.impl->iceServers.size(), 4u);
  EXPECT_EQ(h.impl->iceServers[0].type, rtc::IceServer::Type::Stun);
  EXPECT_EQ(h.impl->iceServers[1].type, rtc::IceServer::Type::Turn);
  EXPECT_EQ(h.impl->iceServers[1].username, "1900000000:me");
  EXPECT_EQ(h.impl->iceServers[1].password, "secret");
  EXPECT_EQ(h.impl->iceServers[2].port, 3479);
  EXPECT_EQ(h.impl->turnExpiryMs.load(), 1800000000000);  // the earliest

  // With no readable expiry among the servers the result is 0, which stands for unknown.
  Harness none;
  none.join(bf(5, ice3));
  EXPECT_EQ(none.impl->turnExpiryMs.load(), 0);
}

TEST(ClientState, ParticipantsPermissionsAndLeaving) {
  Harness h;
  // The join's other participants fill two maps: sid to identity, and track sid to the identity of
  // its owner.
  h.join(bf(3, participant("PA_bob", "bob", bf(4, bf(1, "TR_b")))));
  EXPECT_EQ(h.impl->participants.at("PA_bob"), "bob");
  EXPECT_EQ(h.impl->trackOwners.at("TR_b"), "bob");
  h.events.list.clear();

  // The own record by sid: the permission change is reported once.
  h.receive(kRespUpdate, bf(1, participant("PA_self", "me", permission(false))));
  h.receive(kRespUpdate, bf(1, participant("PA_self", "me", permission(false))));
  h.receive(kRespUpdate, bf(1, participant("PA_self", "me")));  // no permission: nothing
  // Others: state 3 is a departure; another participant's permission is not ours.
  h.receive(kRespUpdate, bf(1, participant("PA_bob", "bob", vf(3, 3) + permission(true))) +
                             bf(1, participant("PA_eve", "eve", vf(3, 2))) + bf(1, participant("PA_x", "", vf(3, 3))));
  // Eve's state 2 is no departure, so she is just recorded. The record with an empty identity
  // leaves without an event and without an entry in the map.
  EXPECT_EQ(h.events.list, (std::vector<std::string>{"canPublish 0", "left bob"}));
  EXPECT_EQ(h.impl->participants.at("PA_eve"), "eve");
  EXPECT_EQ(h.impl->participants.count("PA_x"), 0u);
}

TEST(ClientState, LeaveIsReportedOnceAndNothingAfterClose) {
  Harness h;
  h.join();
  // Field 2 is the reason and field 3 the action. The action is absent here and reads as 0, giving
  // server-leave:2:action=0. The first report wins: the second leave and the closed socket add
  // nothing.
  h.receive(kRespLeave, vf(1, 1) + vf(2, 2));
  h.receive(kRespLeave, vf(2, 3) + vf(3, 2));
  h.impl->reportDisconnect("ws-closed");
  EXPECT_EQ(h.events.count("disconnected"), 1u);
  EXPECT_EQ(h.events.list.back(), "disconnected server-leave:2:action=0");

  // After close the connection is mute: neither a disconnect nor a join reaches the callbacks or
  // the log.
  Harness c;
  c.impl->close();
  c.impl->reportDisconnect("ws-closed");
  c.join();
  EXPECT_TRUE(c.events.list.empty());
  EXPECT_TRUE(c.logs.empty());
}

TEST(ClientState, MalformedResponseKeepsWhatCameBefore) {
  Harness h;
  std::string msg = bf(kRespJoin, bf(2, participant("PA_self", "me")));
  appendVarint(msg, 9 << 3 | 3);  // damage: wire type 3
  msg += bf(kRespLeave, vf(2, 1));
  h.impl->onSignalMessage(msg);
  // The join was acted on before the damage was met, while the leave behind it is not reached.
  // There is no canPublish event, as this own record carries no permission.
  EXPECT_EQ(h.events.list, (std::vector<std::string>{"joined me PA_self"}));
}

TEST(ClientState, AddTrackRejectionsAndTrackPublished) {
  Harness h;
  h.join();
  h.events.list.clear();
  // Audio is published first and so is the oldest pending request, which lets the rejection of the
  // video track below prove that the name decides and not the position.
  Client::Impl::PendingTrack a1{Kind::Audio, "ivra-a-1"}, v1{Kind::Video, "ivra-v-1", 320, 240, true};
  h.impl->publish(a1);
  h.impl->publish(v1);
  ASSERT_EQ(h.sentFields(), (std::vector<uint32_t>{kReqAddTrack, kReqAddTrack}));

  // A response to another request, and one without a reason, change nothing.
  h.receive(kRespRequestResponse, vf(2, 2) + bf(4, "x"));
  h.receive(kRespRequestResponse, vf(2, 0) + bf(5, "x"));
  EXPECT_EQ(h.impl->pendingTracks.size(), 2u);
  // A rejected add-track drops the request it names, here the newer one, as the server echoes it.
  h.receive(kRespRequestResponse,
            vf(1, 1) + vf(2, 3) + bf(3, "denied") + bf(5, bf(1, "ivra-v-1") + bf(2, "camera") + vf(3, 1)));
  // The reason number ends up in the event; the server's text "denied" goes to the log.
  EXPECT_EQ(h.events.list, (std::vector<std::string>{"publishError video add-track-rejected:3"}));
  EXPECT_TRUE(h.hasLog("request rejected: reason 3 request-field 5 denied"));
  ASSERT_EQ(h.impl->pendingTracks.size(), 1u);
  EXPECT_EQ(h.impl->pendingTracks.front().cid, "ivra-a-1");
  // A refusal naming a track that is not pending drops nothing and reports nothing.
  h.receive(kRespRequestResponse, vf(2, 3) + bf(5, bf(1, "ivra-v-1")));
  EXPECT_EQ(h.events.list.size(), 1u);
  EXPECT_EQ(h.impl->pendingTracks.size(), 1u);
  EXPECT_TRUE(h.hasLog("refused track is not pending (ivra-v-1)"));
  // Naming none, it takes the oldest request; with nothing pending the kind reported is audio.
  h.impl->pendingTracks.clear();
  // Video goes first this time, so that the kind of the oldest request can be told apart from the
  // audio fallback.
  h.impl->publish({Kind::Video, "ivra-v-2"});
  h.impl->publish({Kind::Audio, "ivra-a-2"});
  h.receive(kRespRequestResponse, vf(2, 4) + bf(5, ""));
  EXPECT_EQ(h.events.list.back(), "publishError video add-track-rejected:4");
  ASSERT_EQ(h.impl->pendingTracks.size(), 1u);
  EXPECT_EQ(h.impl->pendingTracks.front().cid, "ivra-a-2");
  h.impl->pendingTracks.clear();
  h.receive(kRespRequestResponse, vf(2, 4) + bf(5, ""));
  EXPECT_EQ(h.events.list.back(), "publishError audio add-track-rejected:4");
  // One event each for the rejected ivra-v-1, for ivra-v-2 and for the refusal that met an empty
  // queue.
  EXPECT_EQ(h.events.list.size(), 3u);

  // A cid that is not pending is ignored; unpublishing removes pending requests of that kind.
  h.impl->publish({Kind::Audio, "ivra-a-2"});
  h.impl->unpublish(Kind::Audio);
  EXPECT_TRUE(h.impl->pendingTracks.empty());
  EXPECT_FALSE(h.impl->audioPublished);
  // A confirmation that arrives after the request was withdrawn finds no matching cid, so no
  // publisher comes into being.
  h.receive(kRespTrackPublished, bf(1, "ivra-a-2"));
  EXPECT_FALSE(h.impl->publisher);
}

TEST(ClientState, SubscriptionPermissionRequest) {
  EXPECT_EQ(encodeSubscriptionPermission({"a:camera"}), bf(11, bf(2, vf(2, 1) + bf(4, "a:camera"))));
}

TEST(ClientState, PostingAfterCloseDropsTheTask) {
  Harness h;
  // The shared flag shows two things: its value tells whether the task ran, and its use count
  // whether the lambda, with what it captured, is still held somewhere.
  auto ran = std::make_shared<bool>(false);
  h.impl->close();
  h.impl->post([ran] { *ran = true; });
  EXPECT_FALSE(h.impl->runOneTask());
  EXPECT_FALSE(*ran);
  EXPECT_EQ(ran.use_count(), 1);  // destroyed, not kept
}

TEST(ClientState, WorkerRunsTasksInOrderAndThrowsAreLogged) {
  Harness h;
  std::vector<int> order;
  std::mutex m;
  // Starts the worker thread. The other tests leave it off and do their work on the test's own
  // thread.
  h.impl->start();
  for (int i = 0; i < 50; ++i) {
    // The index is captured by value, because the loop has moved on by the time the worker runs
    // the task.
    h.impl->post([&, i] {
      std::lock_guard<std::mutex> l(m);
      order.push_back(i);
    });
  }
  // The exception must cost just this task: the one posted after it still has to run, or the wait
  // below fails.
  h.impl->post([] { throw std::runtime_error("boom"); });
  std::atomic<bool> done{false};
  h.impl->post([&] { done = true; });
  // Waits about one second at most (200 x 5 ms), so a stuck worker fails the test instead of
  // hanging it. The flag is set by the last task posted, so seeing it means the earlier ones have
  // run.
  for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(done);
  h.impl->close();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_TRUE(h.hasLog("error: boom"));
}
