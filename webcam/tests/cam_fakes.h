// Fakes of everything a camera publisher talks to: the HTTP calls (kept until a test answers them),
// the media-server connection, the capture device (frames pushed by the test), the UI-thread queue,
// the teardown threads (kept until a test runs them) and a hand-moved clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "webcam/cam_publisher.h"
#include "webcam/frame_convert.h"

namespace camtest {

// One recorded request. The callback is kept with it, so a test decides when the reply arrives, or
// whether it arrives at all.
struct Call {
  std::string method, path, body, headers;
  net::ReplyCallback callback;
  net::AliveFlag alive;
};

// Transport counts as successful for every status, so a 502 made here is an answer from the server
// and not a broken connection. A body that does not parse shows only in jsonOk.
inline net::Reply jsonReply(int status, const std::string& body) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = app::parseJson(body, r.json);
  return r;
}

// Records what the publisher asks for and raises no event by itself. Tests play the server by
// calling the stored callbacks, which are empty until connect has run.
struct FakeConnection : app::CamConnection {
  lk::Client::Options options;
  lk::Client::Callbacks callbacks;
  int connects = 0, disconnects = 0, publishes = 0;
  bool publishEncrypted = false;
  bool sendOk = true;
  std::vector<std::vector<std::string>> permissions;
  struct Sent {
    std::vector<uint8_t> bytes;
    uint32_t ts;
  };
  std::vector<Sent> sent;

  void connect(const lk::Client::Options& o, const lk::Client::Callbacks& c) override {
    options = o;
    callbacks = c;
    ++connects;
  }
  void disconnect() override { ++disconnects; }
  void setSubscriptionPermission(const std::vector<std::string>& ids) override { permissions.push_back(ids); }
  bool publishVideo(int, int, bool encrypted) override {
    ++publishes;
    publishEncrypted = encrypted;
    return true;
  }
  // A refused picture is not recorded, so sent holds just the accepted ones. The bytes are copied,
  // which lets tests inspect them after the caller has reused its buffer.
  bool sendVideo(const uint8_t* data, size_t size, uint32_t ts) override {
    if (!sendOk) return false;
    sent.push_back({std::vector<uint8_t>(data, data + size), ts});
    return true;
  }
};

struct FakeCapture : app::CamSource {
  bool startOk = true;
  std::string error;
  int stateValue = 0;
  unsigned frameCount = 0;
  bool running = false;
  int starts = 0, stops = 0;
  cam::FrameCallback callback;

  bool start(const std::u16string&, double, cam::FrameCallback cb) override {
    ++starts;
    if (!startOk) return false;
    callback = std::move(cb);
    running = true;
    stateValue = 1;
    return true;
  }
  // State 3, the failed state, survives a stop; any other state returns to 0.
  void stop() override {
    ++stops;
    running = false;
    callback = nullptr;
    if (stateValue != 3) stateValue = 0;
  }
  std::string lastError() override { return error; }
  int state() const override { return stateValue; }
  unsigned frames() const override { return frameCount; }
};

// Owns the queues, clocks and fakes behind one publisher. The services capture this object's
// address, so it must outlive the publisher built from them.
struct Harness {
  std::deque<Call> calls;
  std::deque<std::function<void()>> ui;
  std::deque<std::function<void()>> teardowns;
  std::vector<std::shared_ptr<FakeConnection>> connections;
  FakeCapture* capture = nullptr;  // owned by the publisher
  // Made in advance so that a test can set a start failure before the publisher asks for its
  // capture. It is handed over once; nothing refills it.
  std::unique_ptr<FakeCapture> nextCapture = std::make_unique<FakeCapture>();
  // The two clocks move separately: frame() advances steady, while tests move tickMs by hand.
  uint32_t tickMs = 100000;
  int64_t steady = 5000;
  std::atomic<int> pending{0};
  std::vector<std::string> logLines;
  bool plainAllowed = true;
  std::vector<uint8_t> picture = std::vector<uint8_t>(app::kCamPictureBytes);
  uint32_t pictureNo = 0;
  int64_t frameTs = 0;

  app::CamServices services() {
    app::CamServices s;
    s.httpRequest = [this](const char* m, const std::string& p, const std::string& b, const net::RequestOptions& o,
                           net::ReplyCallback cb, net::AliveFlag a) {
      calls.push_back({m, p, b, o.extraHeaders, std::move(cb), std::move(a)});
    };
    s.postToUi = [this](std::function<void()> f) { ui.push_back(std::move(f)); };
    s.tick = [this] { return tickMs; };
    s.steadyMs = [this] { return steady; };
    s.newConnection = [this] {
      auto c = std::make_shared<FakeConnection>();
      connections.push_back(c);
      return c;
    };
    s.newCapture = [this]() -> std::unique_ptr<app::CamSource> {
      capture = nextCapture.get();
      return std::move(nextCapture);
    };
    s.runDetached = [this](std::function<void()> f) { teardowns.push_back(std::move(f)); };
    s.caFile = [] { return std::string("ca.pem"); };
    // Returns JSON members without the surrounding braces, ready to be placed inside a larger
    // object. kPublication gives its streamId followed by "revision":3; another protocol gives
    // nullopt.
    s.readPublication = [](const JsonValue& p) -> std::optional<std::string> {
      if (p.getString("protocol") != "ivra-vp8-1" || p.getString("streamId").empty()) return std::nullopt;
      return "\"streamId\":" + app::jsonQuote(p.getString("streamId")) +
             ",\"revision\":" + std::to_string(p.getInt("revision"));
    };
    s.pendingTeardowns = &pending;
    s.log = [this](const std::string& l) { logLines.push_back(l); };
    // Copied here, so a test must change plainAllowed before it calls services().
    s.plainMediaAllowed = plainAllowed;
    return s;
  }

  void runUi() {
    while (!ui.empty()) {
      auto f = std::move(ui.front());
      // Removed before it runs, because the function may post more work. The loop goes on until
      // that work is done too.
      ui.pop_front();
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
  // Takes the oldest call to the path (fails the test when there is none).
  Call take(const std::string& path) {
    for (auto it = calls.begin(); it != calls.end(); ++it) {
      if (it->path == path) {
        Call c = std::move(*it);
        calls.erase(it);
        return c;
      }
    }
    ADD_FAILURE() << "no call to " << path;
    return {};
  }
  size_t count(const std::string& path) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.path == path;
    return n;
  }
  void answer(const std::string& path, int status, const std::string& body) {
    // The request leaves the queue before its callback runs, so a new request to the same path
    // made by the callback stays queued for the next answer.
    Call c = take(path);
    if (c.callback) c.callback(jsonReply(status, body));
  }
  // One captured picture through the capture's callback (the test thread plays the capture thread).
  void frame() {
    // Needs a capture already handed to the publisher. Both times advance after the callback, so
    // the first picture carries time 0 and the second 66, about 15 pictures a second.
    cam::drawTestPattern(picture.data(), app::kCamWidth, app::kCamHeight, pictureNo++);
    ++capture->frameCount;
    capture->stateValue = 2;
    if (capture->callback) capture->callback(picture.data(), frameTs);
    frameTs += 66;
    steady += 66;
  }
  FakeConnection& last() { return *connections.back(); }
};

// Builds a successful token reply. The identity is the session plus ":camera", and publication is
// inserted as a raw JSON object, not as a quoted string.
inline std::string tokenBody(const std::string& session, const std::string& url = "ws://127.0.0.1:7880",
                             const std::string& publication = "") {
  std::string b = "{\"url\":\"" + url + "\",\"token\":\"tok\",\"identity\":\"" + session + ":camera\"";
  if (!publication.empty()) b += ",\"encryptedPublication\":" + publication;
  return b + "}";
}

inline const char* kPublication =
    "{\"streamId\":\"5f0c7a9e-3b1d-4c2a-9e8f-1a2b3c4d5e6f\",\"revision\":3,\"protocol\":\"ivra-vp8-1\",\"active\":"
    "false}";

}  // namespace camtest
