// A media-server participant for the end-to-end tests: one lk::Client driven by JSON commands from
// a test script over a WebSocket control channel (ws://127.0.0.1:PORT, given by --control), with
// events and counters sent back the same way. Publishes a generated Opus tone and VP8 pictures,
// counts what it receives, and can reconnect the way the talk floor does (not after a duplicate
// identity leave).
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.h"
#include "media_server_client/client.h"
#include "rtc/websocket.h"
#include "voice/opus_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string q(const std::string& s) { return app::jsonQuote(s); }

// Draws a moving test picture into one reused I420 image and encodes it with libvpx. Not locked:
// sendLoop() creates it and is its one user.
class Vp8Source {
 public:
  Vp8Source(int w, int h) : w_(w), h_(h) {
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg_, 0);
    cfg_.g_w = unsigned(w);
    cfg_.g_h = unsigned(h);
    // Time is counted in 90 kHz ticks, the RTP clock of video, so the same number serves as
    // encoder time and RTP timestamp.
    cfg_.g_timebase = {1, 90000};
    cfg_.rc_target_bitrate = 300;
    // No look-ahead: the encoder does not hold pictures back, so encode() can return the data of
    // the picture it was just given.
    cfg_.g_lag_in_frames = 0;
    // At most 60 pictures between key frames, the same interval at which sendLoop() asks for one.
    cfg_.kf_max_dist = 60;
    cfg_.g_error_resilient = 1;
    ok_ = vpx_codec_enc_init(&ctx_, vpx_codec_vp8_cx(), &cfg_, 0) == VPX_CODEC_OK;
    if (ok_) vpx_codec_control(&ctx_, VP8E_SET_CPUUSED, 8);
    vpx_img_alloc(&img_, VPX_IMG_FMT_I420, unsigned(w), unsigned(h), 16);
  }
  ~Vp8Source() {
    // The image is allocated whether or not the encoder started, but the encoder context may be
    // destroyed only after a successful init.
    vpx_img_free(&img_);
    if (ok_) vpx_codec_destroy(&ctx_);
  }
  // Returns one encoded picture, or an empty string if the encoder did not start, the encode
  // failed or no frame came out; the caller skips empty results. n sets both the picture content
  // and its time.
  std::string encode(int n, bool key) {
    std::string out;
    if (!ok_) return out;
    // Luma is a diagonal gradient that moves by 4 levels per picture: pixel (0,0) is 0, 4, 8 and
    // so on, back at 0 after 64 pictures. Rows are addressed by stride, which may exceed the
    // width.
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) img_.planes[0][y * img_.stride[0] + x] = uint8_t((x + y + n * 4) & 0xff);
    // The two chroma planes have half the width and height and stay flat, at 148 and 168.
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < h_ / 2; ++y)
        for (int x = 0; x < w_ / 2; ++x) img_.planes[p][y * img_.stride[p] + x] = uint8_t(128 + p * 20);
    if (vpx_codec_encode(&ctx_, &img_, n * 6000, 6000, key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME) != VPX_CODEC_OK)
      return out;
    // The packet memory belongs to the encoder, so the bytes are copied out before the next call
    // into it.
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&ctx_, &it))
      if (p->kind == VPX_CODEC_CX_FRAME_PKT) out.append(static_cast<const char*>(p->data.frame.buf), p->data.frame.sz);
    return out;
  }

 private:
  int w_, h_;
  bool ok_ = false;
  vpx_codec_enc_cfg_t cfg_{};
  vpx_codec_ctx_t ctx_{};
  vpx_image_t img_{};
};

// Script commands and the probe's own "closed" and "quit" lines pass through one queue, so client_
// is connected and disconnected only on the thread in run(). A second thread, sendLoop(), produces
// media through the same client_, and callbacks report events and update counters.
class Probe {
 public:
  void run(const std::string& controlUrl) {
    control_ = std::make_shared<rtc::WebSocket>();
    control_->onMessage([this](rtc::message_variant m) {
      if (auto* text = std::get_if<std::string>(&m)) push(*text);
    });
    // Losing the control channel ends the probe: the quit line queues behind the commands already
    // waiting.
    control_->onClosed([this] { push("{\"cmd\":\"quit\"}"); });
    control_->onError([this](std::string) { push("{\"cmd\":\"quit\"}"); });
    control_->onOpen([this] { emit("{\"ev\":\"ready\"}"); });
    control_->open(controlUrl);
    sender_ = std::thread([this] { sendLoop(); });
    for (;;) {
      std::string line;
      {
        std::unique_lock<std::mutex> l(mutex_);
        // The wait is timed so that maybeReconnect() runs even when no command arrives; a due
        // reconnect starts at most about 100 ms late unless a command is being handled.
        wake_.wait_for(l, std::chrono::milliseconds(100), [&] { return !commands_.empty(); });
        if (!commands_.empty()) {
          line = std::move(commands_.front());
          commands_.pop_front();
        }
      }
      // An empty line means the wait timed out. The lock is already released here, so callbacks
      // can push while a command runs.
      if (!line.empty() && !handle(line)) break;
      maybeReconnect();
    }
    // Order matters: the sending thread is joined before the client it uses is disconnected, and
    // the control channel closes after that, so events raised by the disconnect can still be sent.
    quitting_ = true;
    sender_.join();
    client_.disconnect();
    control_->close();
    control_.reset();
    lk::shutdown();
  }

 private:
  void push(std::string line) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      commands_.push_back(std::move(line));
    }
    wake_.notify_one();
  }

  void emit(const std::string& json) {
    auto c = control_;
    if (c) c->send(json);
  }

  // Each connection's callbacks carry the generation they were made for. One that differs from
  // generation_ belongs to a replaced connection, and its join or end must not change the current
  // state.
  lk::Client::Callbacks callbacks(uint64_t generation) {
    lk::Client::Callbacks cb;
    cb.onJoined = [this, generation](const std::string& identity, const std::string& sid, bool primary) {
      if (generation != generation_) return;
      joined_ = true;
      // A successful join starts the back-off again at one second.
      reconnectDelayMs_ = 1000;
      emit("{\"ev\":\"joined\",\"identity\":" + q(identity) + ",\"sid\":" + q(sid) +
           ",\"primary\":" + (primary ? "true" : "false") + ",\"ms\":" + std::to_string(msSince(connectedAt_)) + "}");
    };
    cb.onDisconnected = [this, generation](const std::string& reason) {
      // Reported before the generation check, so the script also sees the end of a replaced
      // connection and can tell it by its number.
      emit("{\"ev\":\"disconnected\",\"reason\":" + q(reason) + ",\"generation\":" + std::to_string(generation) + "}");
      if (generation != generation_) return;
      joined_ = false;
      // Queued rather than handled here, so that the disconnect and the reconnect timing happen on
      // the run() thread and not inside the client's callback.
      push("{\"cmd\":\"closed\",\"reason\":" + q(reason) + "}");
    };
    cb.onCanPublish = [this](bool can) {
      emit(std::string("{\"ev\":\"canPublish\",\"value\":") + (can ? "true" : "false") + "}");
    };
    cb.onTrackOpen = [this](lk::Kind k) {
      emit("{\"ev\":\"trackOpen\",\"kind\":" + std::to_string(int(k)) +
           ",\"ms\":" + std::to_string(msSince(connectedAt_)) + "}");
    };
    cb.onPublishError = [this](lk::Kind k, const std::string& r) {
      emit("{\"ev\":\"publishError\",\"kind\":" + std::to_string(int(k)) + ",\"reason\":" + q(r) + "}");
    };
    cb.onRemoteTrack = [this](const std::string& mid, const std::string& identity, const std::string& track,
                              lk::Kind k) {
      emit("{\"ev\":\"remoteTrack\",\"mid\":" + q(mid) + ",\"identity\":" + q(identity) + ",\"track\":" + q(track) +
           ",\"kind\":" + std::to_string(int(k)) + "}");
    };
    cb.onMedia = [this](const std::string& mid, lk::Kind k, const uint8_t*, uint32_t length) {
      (k == lk::Kind::Video ? videoPackets_ : audioPackets_)++;
      (k == lk::Kind::Video ? videoBytes_ : audioBytes_) += length;
      bool first = false;
      {
        std::lock_guard<std::mutex> l(statsMutex_);
        // A new mid starts at 0 in the map and the old value is compared, so only its first packet
        // gives true. The event is sent after the lock is released.
        first = mediaMids_[mid]++ == 0;
      }
      if (first)
        emit("{\"ev\":\"media\",\"mid\":" + q(mid) + ",\"kind\":" + std::to_string(int(k)) +
             ",\"ms\":" + std::to_string(msSince(connectedAt_)) + "}");
    };
    cb.onKeyFrameRequest = [this] {
      keyFrameRequests_++;
      // Taken up by sendLoop() at its next picture.
      forceKey_ = true;
    };
    cb.onParticipantLeft = [this](const std::string& identity) {
      emit("{\"ev\":\"participantLeft\",\"identity\":" + q(identity) + "}");
    };
    if (std::getenv("IVRA_LK_PROBE_LOG"))
      cb.onLog = [this](const std::string& line) {
        std::fprintf(stderr, "lk %6lld ms: %s\n", static_cast<long long>(msSince(connectedAt_)), line.c_str());
      };
    return cb;
  }

  // Raises the generation first, so late callbacks of the previous connection are recognised as
  // old. The clock starts before the client connects, so every "ms" value includes connection
  // setup. Packet totals are not reset and run on across reconnects.
  void connect() {
    ++generation_;
    {
      // Each connection reports its own first packet per mid.
      std::lock_guard<std::mutex> l(statsMutex_);
      mediaMids_.clear();
    }
    connectedAt_ = Clock::now();
    joined_ = false;
    client_.connect(options_, callbacks(generation_));
  }

  // The talk floor's rule: every end but a duplicate-identity leave is followed by a new connection.
  void maybeReconnect() {
    if (!reconnectDue_ || Clock::now() < reconnectAt_) return;
    reconnectDue_ = false;
    emit("{\"ev\":\"reconnecting\"}");
    connect();
  }

  // Returns false only for "quit", which ends run(). Text that is not a JSON object and unknown
  // commands are ignored.
  bool handle(const std::string& line) {
    JsonValue v;
    if (!app::parseJson(line, v) || !v.isObject()) return true;
    std::string cmd = v.getString("cmd");
    if (cmd == "quit") return false;
    if (cmd == "connect") {
      options_.url = v.getString("url");
      options_.token = v.getString("token");
      options_.caFile = v.getString("caFile");
      // Subscribing is on unless the command says otherwise.
      options_.autoSubscribe = !v.find("autoSubscribe") || v.getBool("autoSubscribe");
      reconnect_ = v.getBool("reconnect");
      // An explicit connect replaces a reconnect that is still waiting.
      reconnectDue_ = false;
      connect();
    } else if (cmd == "closed") {
      std::string reason = v.getString("reason");
      // rfind at position 0 tests for a prefix: "server-leave:2:" marks the duplicate-identity
      // leave, which is not retried. Other ends are retried after 1000, 2000, 4000 and then 4000
      // ms each time, until a join resets the delay.
      if (reconnect_ && reason.rfind("server-leave:2:", 0) != 0) {
        client_.disconnect();
        reconnectDue_ = true;
        reconnectAt_ = Clock::now() + std::chrono::milliseconds(reconnectDelayMs_);
        reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, 4000);
      }
    } else if (cmd == "disconnect") {
      reconnectDue_ = false;
      client_.disconnect();
      emit("{\"ev\":\"disconnectDone\"}");
    } else if (cmd == "publishAudio") {
      emit(std::string("{\"ev\":\"publishCalled\",\"ok\":") + (client_.publishAudio() ? "true" : "false") + "}");
    } else if (cmd == "publishVideo") {
      // A width above 0 is also the signal for sendLoop() to create its video encoder.
      width_ = v.find("width") ? v.getInt("width") : 320;
      height_ = v.find("height") ? v.getInt("height") : 240;
      emit(std::string("{\"ev\":\"publishCalled\",\"ok\":") +
           (client_.publishVideo(width_, height_, v.getBool("encrypted")) ? "true" : "false") + "}");
    } else if (cmd == "unpublishAudio") {
      client_.unpublishAudio();
    } else if (cmd == "permission") {
      std::vector<std::string> ids;
      // Without "identities" the client gets an empty list.
      if (const JsonValue* list = v.find("identities"))
        for (const auto& item : list->items()) ids.push_back(item.text());
      client_.setSubscriptionPermission(ids);
    } else if (cmd == "keyFrame") {
      client_.requestKeyFrame(v.getString("mid"));
    } else if (cmd == "stats") {
      std::string mids;
      {
        std::lock_guard<std::mutex> l(statsMutex_);
        // Builds the members of a JSON object from mid to packet count, such as "0":120,"1":45,
        // for the current connection only.
        for (const auto& [mid, n] : mediaMids_) mids += (mids.empty() ? "" : ",") + q(mid) + ":" + std::to_string(n);
      }
      emit("{\"ev\":\"stats\",\"audioPackets\":" + std::to_string(audioPackets_.load()) + ",\"videoPackets\":" +
           std::to_string(videoPackets_.load()) + ",\"audioSent\":" + std::to_string(audioSent_.load()) +
           ",\"videoSent\":" + std::to_string(videoSent_.load()) +
           ",\"keyFrameRequests\":" + std::to_string(keyFrameRequests_.load()) +
           ",\"turnExpiring\":" + (client_.turnCredentialsExpiring() ? "true" : "false") + ",\"mids\":{" + mids + "}}");
    }
    return true;
  }

  // 20 ms Opus frames of a 440 Hz tone and 15 VP8 pictures a second while the tracks are open.
  void sendLoop() {
    voice::VoiceEncoder enc;
    enc.create(false);
    std::unique_ptr<Vp8Source> vp8;
    // 960 samples are 20 ms at 48 kHz, one tick of the loop.
    int16_t pcm[960];
    uint8_t out[1500];
    uint64_t n = 0;
    double phase = 0;
    auto next = Clock::now();
    while (!quitting_) {
      // Deadlines advance from the previous deadline, not from the current time, so encoding time
      // does not add up to drift. After a stall, sleep_until returns at once until the loop has
      // caught up.
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      for (int16_t& s : pcm) {
        s = int16_t(8000 * std::sin(phase));
        // Phase carries over between frames, so the tone has no jump at frame borders.
        phase += 2 * 3.14159265358979 * 440 / 48000;
      }
      int bytes = enc.valid() ? enc.encode(pcm, out, sizeof out) : 0;
      if (bytes > 0 && client_.sendAudio(out, size_t(bytes), 960)) audioSent_++;
      if (n % 3 == 0) {
        // The encoder is created once, at the size set by the first publishVideo.
        if (!vp8 && width_ > 0) vp8 = std::make_unique<Vp8Source>(width_, height_);
        if (vp8) {
          uint32_t frame = uint32_t(n / 3);
          // The exchange comes first so that a pending request is always consumed: if it falls on
          // picture 60, which is a key frame anyway, picture 61 is not forced as well.
          bool key = forceKey_.exchange(false) || frame % 60 == 0;
          std::string f = vp8->encode(int(frame), key);
          // Counted only when the client accepts the picture. The timestamp equals the encoder's
          // time for it, 6000 ticks per picture.
          if (!f.empty() && client_.sendVideo(reinterpret_cast<const uint8_t*>(f.data()), f.size(), frame * 6000))
            videoSent_++;
        }
      }
      ++n;
    }
  }

  std::shared_ptr<rtc::WebSocket> control_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> commands_;
  std::thread sender_;
  std::atomic<bool> quitting_{false};

  lk::Client client_;
  lk::Client::Options options_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> joined_{false};
  Clock::time_point connectedAt_ = Clock::now();
  bool reconnect_ = false, reconnectDue_ = false;
  int reconnectDelayMs_ = 1000;
  Clock::time_point reconnectAt_;
  // 0 until the first publishVideo; sendLoop() makes no pictures before that.
  std::atomic<int> width_{0}, height_{0};

  std::atomic<uint64_t> audioPackets_{0}, videoPackets_{0}, audioBytes_{0}, videoBytes_{0};
  std::atomic<uint64_t> audioSent_{0}, videoSent_{0}, keyFrameRequests_{0};
  std::atomic<bool> forceKey_{false};
  std::mutex statsMutex_;
  std::map<std::string, uint64_t> mediaMids_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string control;
  // Stops one short of the end so that the option always has a value after it; if it is repeated,
  // the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--control") control = argv[i + 1];
  if (control.empty()) {
    std::fprintf(stderr, "usage: lk_probe --control ws://127.0.0.1:PORT\n");
    return 2;
  }
  Probe probe;
  probe.run(control);
  return 0;
}
