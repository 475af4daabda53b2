// A room's talk floor without the room window, for the end-to-end tests (not shipped): one
// app::TalkFloor on the real media-server client and voice engines, against a stand-in on this
// machine over plain HTTP, for a fixed number of seconds. The voice test mode supplies the tone
// (IVRA_VOICE_TEST, IVRA_TEST_TONE) and records what is heard (IVRA_VOICE_DUMP); the automatic talk
// test (IVRA_AUTO_TALK, IVRA_AUTO_REPEAT) presses Talk. Prints one line per event with the steady
// clock, which the test compares across probes:
//   talk-probe <ms> started | talk <state> | first-audio | error <code> | done
//   talk_probe --api http://127.0.0.1:PORT --session ID --room KEY --token PRIVATE --seconds N
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "base/socket.h"
#include "base/text.h"
#include "talk_floor/talk_engines.h"
#include "talk_floor/talk_floor.h"

namespace {

void say(const std::string& line) {
  std::printf("talk-probe %lld %s\n", static_cast<long long>(ivra::steadyMs()), line.c_str());
  std::fflush(stdout);
}

// The UI thread of the probe: closures run in order on the main loop.
class Loop {
 public:
  void post(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(f));
    wake_.notify_one();
  }
  // Runs what is queued, waiting at most ms for the first closure.
  void runFor(int ms) {
    std::deque<std::function<void()>> ready;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue_.empty(); });
      ready.swap(queue_);
    }
    for (auto& f : ready) f();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// One HTTP/1.1 request over a new connection (Connection: close), read to the end.
net::Reply exchange(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                    const net::RequestOptions& options) {
  net::Reply reply;
  std::string error;
  ivra::UniqueSocket s(ivra::tcpConnect(ivra::resolve("127.0.0.1", port, &error), 5000, &error));
  if (s.get() == ivra::kNoSocket || !ivra::setBlocking(s.get(), 10000)) return reply;
  std::string text =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (!body.empty() || method == "POST") {
    text += "Content-Type: " + (options.contentType.empty() ? std::string("application/json") : options.contentType) +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  text += options.extraHeaders + "\r\n" + body;
  for (size_t sent = 0; sent < text.size();) {
    const int n = ivra::tcpSend(s.get(), reinterpret_cast<const uint8_t*>(text.data()) + sent, text.size() - sent);
    if (n <= 0) return reply;
    sent += static_cast<size_t>(n);
  }
  std::string in;
  uint8_t buf[16384];
  for (;;) {
    const int n = ivra::tcpReceive(s.get(), buf, sizeof buf);
    if (n <= 0) break;
    in.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  const size_t head = in.find("\r\n\r\n");
  if (in.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos) return reply;
  reply.status = std::atoi(in.c_str() + 9);
  reply.transportOk = true;
  reply.body = in.substr(head + 4);
  if (!options.rawBody && !reply.body.empty()) reply.jsonOk = app::parseJson(reply.body, reply.json);
  return reply;
}

struct ProbeRoom : app::TalkRoom {
  std::string session, room, token;
  bool muted = false;
  int lastTalk = -1;
  std::function<int()> talkState;

  std::string sessionId() const override { return session; }
  std::string roomKey() const override { return room; }
  std::string privateToken() const override { return token; }
  bool voiceOpen() const override { return true; }
  bool maySendVoice() const override { return true; }
  app::TalkAudioSettings audioSettings() const override { return {}; }
  bool speakerMuted() const override { return muted; }
  void setSpeakerMuted(bool m) override { muted = m; }
  void showVoiceNotAllowed() override { say("error voice-not-allowed"); }
  void showSendError(const std::string& code) override { say("error " + code); }
  void pollState() override {}
  void reconnectNow() override { say("error reconnect-now"); }
  void showTalkControls(const app::TalkControls&) override {
    const int state = talkState ? talkState() : 0;
    if (state != lastTalk) say("talk " + std::to_string(state));
    lastTalk = state;
  }
  void setLevelTimer(bool) override {}
};

// The speaker, telling when the first received audio packet arrives.
class FirstAudioSpeaker : public app::Speaker {
 public:
  explicit FirstAudioSpeaker(std::shared_ptr<app::Speaker> inner) : inner_(std::move(inner)) {}
  bool start(int device) override { return inner_->start(device); }
  void stop() override { inner_->stop(); }
  void setMuted(bool m) override { inner_->setMuted(m); }
  void setVolume(int v) override { inner_->setVolume(v); }
  void push(const std::string& key, uint16_t seq, const uint8_t* data, size_t len) override {
    if (!seen_.exchange(true)) say("first-audio " + key);
    inner_->push(key, seq, data, len);
  }

 private:
  std::shared_ptr<app::Speaker> inner_;
  std::atomic<bool> seen_{false};
};

}  // namespace

int main(int argc, char** argv) {
  std::string api, session, room, token;
  int seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--api") api = v;
    if (k == "--session") session = v;
    if (k == "--room") room = v;
    if (k == "--token") token = v;
    if (k == "--seconds") seconds = std::atoi(v.c_str());
  }
  const std::string prefix = "http://127.0.0.1:";
  if (api.rfind(prefix, 0) != 0 || session.empty()) {
    std::fprintf(stderr,
                 "usage: talk_probe --api http://127.0.0.1:PORT --session ID --room KEY --token T --seconds N\n");
    return 2;
  }
  const uint16_t port = static_cast<uint16_t>(std::atoi(api.c_str() + prefix.size()));

  // Shared with the request threads, which may still run when the floor is gone.
  auto loop = std::make_shared<Loop>();
  ProbeRoom probeRoom;
  probeRoom.session = session;
  probeRoom.room = room;
  probeRoom.token = token;

  app::TalkServices s;
  // As the program's HTTP client does, room calls carry the session's private token.
  auto request = [loop, port, token](const char* method, const std::string& path, const std::string& body,
                                     const net::RequestOptions& options, net::ReplyCallback cb, net::AliveFlag alive) {
    net::RequestOptions sent = options;
    if (!token.empty() && path.rfind("/api/v1/room/", 0) == 0 &&
        app::toLowerAscii(sent.extraHeaders).find("x-ivra-private-token:") == std::string::npos)
      sent.extraHeaders += "X-Ivra-Private-Token: " + token + "\r\n";
    std::thread([loop, port, m = std::string(method), path, body, sent, cb = std::move(cb), alive]() mutable {
      net::Reply r = exchange(port, m, path, body, sent);
      loop->post([r = std::move(r), cb = std::move(cb), alive] {
        if (!alive || *alive) cb(r);
      });
    }).detach();
  };
  s.httpRequest = request;
  s.postJson = [request](const std::string& path, const std::string& json, net::ReplyCallback cb, net::AliveFlag a) {
    request("POST", path, json, {}, std::move(cb), std::move(a));
  };
  s.postToUi = [loop](std::function<void()> f) { loop->post(std::move(f)); };
  s.tick = [] { return static_cast<uint32_t>(ivra::steadyMs()); };
  s.nowMs = [] { return ivra::steadyMs(); };
  s.newConnection = [] { return app::newMediaServerConnection(); };
  s.newMicrophone = [] { return app::newCaptureMicrophone(); };
  s.speaker = std::make_shared<FirstAudioSpeaker>(app::newPlaybackSpeaker());
  s.plainVoiceAllowed = true;  // a local test server by construction
  s.autoTalk = app::autoTalkSettingsFromEnvironment();

  say("started");
  {
    app::TalkFloor floor(probeRoom, std::move(s));
    probeRoom.talkState = [&floor] { return static_cast<int>(floor.talkState()); };
    floor.start();
    const int64_t end = ivra::steadyMs() + seconds * 1000LL;
    int64_t nextTick = ivra::steadyMs();
    while (ivra::steadyMs() < end) {
      loop->runFor(20);
      if (ivra::steadyMs() >= nextTick) {
        floor.tick();
        nextTick += 300;
      }
    }
    floor.close();
    // Replies still out may land on the loop; they are dropped by the floor's liveness flag.
    loop->runFor(50);
  }
  const bool drained = app::drainMediaTeardowns();
  say(drained ? "done" : "done teardown-pending");
  return drained ? 0 : 3;
}
