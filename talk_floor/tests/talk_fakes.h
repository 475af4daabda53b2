// Fakes of everything a talk floor talks to: the room window, the HTTP calls (kept until a test
// answers them), the media-server connection, the engines, the UI-thread queue, the teardown
// threads (kept until a test runs them) and a hand-moved clock.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "talk_floor/talk_floor.h"

namespace talktest {

// The first fields are what the floor reads and a test may change at any moment; the counters and
// lists record what the floor told the room.
struct FakeRoom : app::TalkRoom {
  std::string session = "s-own";
  std::string room = "lobby-cafe";
  std::string token = "pm-token";
  bool open = true;
  bool sendVoice = true;
  bool muted = false;
  app::TalkAudioSettings settings;
  std::vector<std::string> errors;
  int notAllowed = 0, polls = 0, reconnects = 0;
  app::TalkControls controls;
  int controlUpdates = 0;
  bool levelTimer = false;

  std::string sessionId() const override { return session; }
  std::string roomKey() const override { return room; }
  std::string privateToken() const override { return token; }
  bool voiceOpen() const override { return open; }
  bool maySendVoice() const override { return sendVoice; }
  app::TalkAudioSettings audioSettings() const override { return settings; }
  bool speakerMuted() const override { return muted; }
  void setSpeakerMuted(bool m) override { muted = m; }
  void showVoiceNotAllowed() override { ++notAllowed; }
  void showSendError(const std::string& code) override { errors.push_back(code); }
  void pollState() override { ++polls; }
  void reconnectNow() override { ++reconnects; }
  void showTalkControls(const app::TalkControls& c) override {
    // Only the latest controls are kept; the counter shows how often they were sent.
    controls = c;
    ++controlUpdates;
  }
  void setLevelTimer(bool running) override { levelTimer = running; }
};

// Keeps the callbacks from connect and calls none of them itself, so a test decides when a join, a
// permission or a disconnect happens.
struct FakeConnection : app::VoiceConnection {
  lk::Client::Options options;
  lk::Client::Callbacks callbacks;
  int connects = 0, disconnects = 0, publishes = 0, unpublishes = 0, frames = 0;
  bool expiring = false;
  bool publishOk = true;

  void connect(const lk::Client::Options& o, const lk::Client::Callbacks& c) override {
    options = o;
    callbacks = c;
    ++connects;
  }
  void disconnect() override { ++disconnects; }
  bool turnCredentialsExpiring() override { return expiring; }
  bool publishAudio() override {
    ++publishes;
    return publishOk;
  }
  void unpublishAudio() override { ++unpublishes; }
  // Counts the frame and drops its bytes.
  bool sendAudio(const uint8_t*, size_t, uint32_t) override {
    ++frames;
    return true;
  }
  std::vector<std::string> keyFrameRequests;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rtcp;
  void requestKeyFrame(const std::string& mid) override { keyFrameRequests.push_back(mid); }
  void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet) override { rtcp.emplace_back(mid, packet); }
};

struct FakeMicrophone : app::Microphone {
  bool startOk = true;
  std::string error;
  int levelValue = 0;
  bool running = false;
  // -1 means that setInput has not been called yet.
  int volume = -1, boost = -1;
  bool music = false;
  app::MicrophoneSink sink;
  // Set before startOk is looked at, so a failed attempt shows its device too; -99 means start was
  // never called.
  int startedOn = -99;

  bool start(app::MicrophoneSink s, int device) override {
    startedOn = device;
    // A failed start does not set the error text. The test must fill it in itself.
    if (!startOk) return false;
    sink = std::move(s);
    running = true;
    return true;
  }
  void stop() override {
    running = false;
    // Dropping the sink also frees whatever it captured.
    sink = nullptr;
  }
  std::string lastError() const override { return error; }
  int level() const override { return levelValue; }
  void setInput(int v, int b, bool m) override {
    volume = v;
    boost = b;
    music = m;
  }
};

struct FakeSpeaker : app::Speaker {
  struct Packet {
    std::string key;
    uint16_t seq;
    std::string payload;
  };
  std::vector<Packet> packets;
  bool running = false, mutedValue = false;
  int volume = -1, starts = 0, stops = 0;

  // Ignores the device but counts the calls, so a reopened speaker shows as a second start.
  bool start(int) override {
    ++starts;
    running = true;
    return true;
  }
  void stop() override {
    ++stops;
    running = false;
  }
  void setMuted(bool m) override { mutedValue = m; }
  void setVolume(int v) override { volume = v; }
  void push(const std::string& key, uint16_t seq, const uint8_t* data, size_t len) override {
    // The bytes are copied, so the record stays valid after the caller's buffer is gone.
    packets.push_back({key, seq, std::string(reinterpret_cast<const char*>(data), len)});
  }
};

// One recorded request. An empty callback marks it as answered.
struct Call {
  std::string method;
  std::string path;
  std::string body;
  net::RequestOptions options;
  net::ReplyCallback callback;
  net::AliveFlag alive;
};

// A status of 0 or less stands for a failed transport. An empty body or one that does not parse
// leaves jsonOk false.
inline net::Reply reply(int status, const std::string& body = "{\"ok\":true}") {
  net::Reply r;
  r.transportOk = status > 0;
  r.status = status;
  r.body = body;
  r.jsonOk = !body.empty() && app::parseJson(body, r.json);
  return r;
}

inline net::Reply noTransport() { return net::Reply{}; }

// Nothing runs by itself here: UI work waits in posted, teardowns wait in their own queue, and
// time stands still until a test moves it. The service lambdas point into this object, so it must
// stay where it was built.
struct Harness {
  FakeRoom room;
  std::vector<Call> calls;
  std::deque<std::function<void()>> posted;
  std::deque<std::function<void()>> teardowns;
  std::vector<std::shared_ptr<FakeConnection>> connections;
  std::vector<std::shared_ptr<FakeMicrophone>> microphones;
  std::shared_ptr<FakeSpeaker> speaker = std::make_shared<FakeSpeaker>();
  std::vector<std::string> logLines;
  // The two clocks start at different values, so a time taken from the wrong one stands out.
  uint32_t tickNow = 1000000;
  int64_t msNow = 5000000;
  // Copied into each microphone when it is created. To make a later start of an existing one fail,
  // change startOk on mic().
  bool micStartOk = true;
  // Read at each call, so it may change while the floor runs.
  std::string tone;
  // This flag and autoTalk are copied by services(), so set them before make().
  bool plainAllowed = true;
  app::AutoTalkSettings autoTalk;
  std::unique_ptr<app::TalkFloor> floor;

  app::TalkServices services() {
    app::TalkServices s;
    s.postJson = [this](const std::string& path, const std::string& json, net::ReplyCallback cb, net::AliveFlag a) {
      calls.push_back({"POST", path, json, {}, std::move(cb), std::move(a)});
    };
    s.httpRequest = [this](const char* method, const std::string& path, const std::string& body,
                           const net::RequestOptions& o, net::ReplyCallback cb, net::AliveFlag a) {
      calls.push_back({method, path, body, o, std::move(cb), std::move(a)});
    };
    s.postToUi = [this](std::function<void()> f) { posted.push_back(std::move(f)); };
    s.tick = [this] { return tickNow; };
    s.nowMs = [this] { return msNow; };
    s.newConnection = [this] {
      auto c = std::make_shared<FakeConnection>();
      // The harness keeps its own reference, so a test can still inspect a connection after the
      // floor has let go of it.
      connections.push_back(c);
      return c;
    };
    s.newMicrophone = [this] {
      auto m = std::make_shared<FakeMicrophone>();
      m->startOk = micStartOk;
      microphones.push_back(m);
      return m;
    };
    s.speaker = speaker;
    s.runDetached = [this](std::function<void()> f) { teardowns.push_back(std::move(f)); };
    s.caFile = [] { return std::string("ca.pem"); };
    s.entryToneForUpload = [this] { return tone; };
    s.log = [this](const std::string& line) { logLines.push_back(line); };
    s.plainVoiceAllowed = plainAllowed;
    s.autoTalk = autoTalk;
    return s;
  }

  // Takes the services as they are now and replaces any earlier floor.
  app::TalkFloor& make() {
    floor = std::make_unique<app::TalkFloor>(room, services());
    return *floor;
  }

  // The floor goes first because its end can queue teardowns. They are then run while the fakes
  // still exist; left unrun, they would stay in the global count of pending teardowns.
  ~Harness() {
    floor.reset();
    runTeardowns();
  }

  // Moves both clocks together but runs nothing. Timed work happens only when the test calls
  // tick() on the floor.
  void advance(uint32_t ms) {
    tickNow += ms;
    msNow += ms;
  }

  void pump() {
    while (!posted.empty()) {
      // Taken out of the queue before it runs, so work that posts more work is safe, and the new
      // entries run in the same pump.
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }

  void runTeardowns() {
    while (!teardowns.empty()) {
      auto f = std::move(teardowns.front());
      teardowns.pop_front();
      f();
    }
  }

  // The calls to a path, oldest first.
  std::vector<Call*> callsTo(const std::string& path) {
    // The pointers lead into the calls vector. A new request can move its elements, so don't keep
    // them past the next step of the floor.
    std::vector<Call*> out;
    for (auto& c : calls)
      if (c.path == path) out.push_back(&c);
    return out;
  }
  size_t countOf(const std::string& path) { return callsTo(path).size(); }

  // Answers the newest unanswered call to the path (the callback runs as the HTTP client would:
  // not when its liveness flag has gone false).
  void answer(const std::string& path, const net::Reply& r) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->path == path && it->callback) {
        // The callback may send new requests and so move the vector. It is therefore taken out
        // first, and the entry is not touched after it runs. Clearing it marks the call as
        // answered, also when the liveness flag stops it.
        auto cb = std::move(it->callback);
        it->callback = nullptr;
        if (!it->alive || *it->alive) cb(r);
        return;
      }
    }
    ADD_FAILURE() << "no open call to " << path;
  }

  // The newest one; at least one connection must exist. To look at an older one after a reconnect,
  // index connections directly.
  FakeConnection& client() { return *connections.back(); }
  FakeMicrophone& mic() { return *microphones.back(); }

  void tokenOk(const std::string& url = "wss://media.example:7880", bool recovery = true) {
    answer("/api/v1/room/voice/token",
           reply(200, "{\"ok\":true,\"url\":\"" + url +
                          "\",\"token\":\"jwt\",\"voiceRecovery\":" + (recovery ? "true" : "false") + "}"));
  }

  void joined(const std::string& sid = "PA_1") {
    // The event only queues work for the UI thread; pump then carries it out. The helpers below do
    // the same.
    client().callbacks.onJoined("s-own", sid, true);
    pump();
  }

  // Started, connected and joined.
  app::TalkFloor& joinedFloor(bool recovery = true) {
    auto& f = make();
    f.start();
    tokenOk("wss://media.example:7880", recovery);
    joined();
    return f;
  }

  void permission(bool granted) {
    client().callbacks.onCanPublish(granted);
    pump();
  }
  void trackOpen() {
    client().callbacks.onTrackOpen(lk::Kind::Audio);
    pump();
  }
  void disconnected(const std::string& reason) {
    client().callbacks.onDisconnected(reason);
    pump();
  }

  // joinedFloor, then through request and grant to live.
  app::TalkFloor& liveFloor() {
    // The order matters: the request is answered first, then the server grants publishing, and the
    // opened track makes the floor live.
    auto& f = joinedFloor();
    f.requestTalk();
    answer("/api/v1/room/voice/request", reply(200, "{\"ok\":true,\"queued\":false}"));
    permission(true);
    trackOpen();
    return f;
  }

  // Compares only the beginning of each line, so a test can leave out a changing tail.
  bool logged(const std::string& prefix) const {
    for (auto& l : logLines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

}  // namespace talktest
