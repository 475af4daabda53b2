// A peer of this library for the interop scripts: speaks JSON lines on stdin/stdout (descriptions,
// candidates, commands), sends a real Opus tone and VP8 test pattern, decodes what it receives and
// reports counters.
//   peer_probe --role offer|answer [--bind IP] [--stun URL] [--turn URL USER PASS] [--relay] [--no-first-key]
//              [--drop-every N] [--recv-drop-every N] [--audio-only] [--video-only]
#include <opus/opus.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/json.h"
#include "rtc/log.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp.h"

using namespace rtc;

namespace {

std::mutex gOut;
void emit(const std::string& line) {
  std::lock_guard<std::mutex> l(gOut);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Options {
  std::string role = "offer";
  std::string bind = "127.0.0.1";
  std::string stunUrl, turnUrl, turnUser, turnPass;
  bool relay = false, noFirstKey = false, audio = true, video = true, data = false;
  int dropEvery = 0, recvDropEvery = 0;
};

// Drops every Nth RTP packet after the NACK responder stored it.
struct Dropper : MediaHandler {
  int every = 0;
  int count = 0;
  void outgoing(std::vector<binary>& messages, const MediaContext&) override {
    if (every <= 0) return;
    std::vector<binary> kept;
    for (auto& m : messages) {
      if (!isRtcp(m.data(), m.size()) && ++count % every == 0) continue;
      kept.push_back(std::move(m));
    }
    messages.swap(kept);
  }
};

class Vp8Encoder {
 public:
  Vp8Encoder() {
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg_, 0);
    cfg_.g_w = 320;
    cfg_.g_h = 240;
    cfg_.g_timebase = {1, 90000};
    cfg_.rc_target_bitrate = 400;
    cfg_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    cfg_.g_lag_in_frames = 0;
    cfg_.kf_max_dist = 3000;
    cfg_.rc_end_usage = VPX_CBR;
    vpx_codec_enc_init(&ctx_, vpx_codec_vp8_cx(), &cfg_, 0);
    vpx_codec_control(&ctx_, VP8E_SET_CPUUSED, 8);
    vpx_img_alloc(&img_, VPX_IMG_FMT_I420, 320, 240, 16);
  }
  ~Vp8Encoder() {
    vpx_img_free(&img_);
    vpx_codec_destroy(&ctx_);
  }
  binary encode(int n, bool forceKey, bool* key) {
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) img_.planes[0][y * img_.stride[0] + x] = uint8_t((x + y + n * 4) & 0xFF);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        img_.planes[1][y * img_.stride[1] + x] = uint8_t(128 + ((x + n) & 63));
        img_.planes[2][y * img_.stride[2] + x] = uint8_t(128 - ((y + n) & 63));
      }
    vpx_codec_encode(&ctx_, &img_, pts_, 3000, forceKey ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    pts_ += 3000;
    binary out;
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&ctx_, &it)) {
      if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      auto* d = static_cast<const uint8_t*>(p->data.frame.buf);
      out.insert(out.end(), d, d + p->data.frame.sz);
      *key = (p->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    return out;
  }

 private:
  vpx_codec_enc_cfg_t cfg_{};
  vpx_codec_ctx_t ctx_{};
  vpx_image_t img_{};
  int64_t pts_ = 0;
};

// Reassembles VP8 frames from RTP packets (descriptor of RFC 7741) and decodes them.
class Vp8Receiver {
 public:
  Vp8Receiver() { vpx_codec_dec_init(&dec_, vpx_codec_vp8_dx(), nullptr, 0); }
  ~Vp8Receiver() { vpx_codec_destroy(&dec_); }
  std::atomic<int> decoded{0}, errors{0};
  // Set when a frame could not be decoded (a lost or incomplete key frame before it), cleared by the
  // next key frame that decodes: until then the receiver keeps asking for one.
  std::atomic<bool> wantKeyframe{false};

  void push(uint16_t seq, uint32_t ts, bool marker, const uint8_t* payload, size_t size) {
    if (size < 1) return;
    size_t d = 1;
    if (payload[0] & 0x80) {
      if (size < 2) return;
      uint8_t x = payload[1];
      d = 2;
      if (x & 0x80) d += (size > 2 && (payload[2] & 0x80)) ? 2 : 1;
      if (x & 0x40) d += 1;
      if (x & 0x30) d += 1;
    }
    if (d > size) return;
    bool start = (payload[0] & 0x10) && (payload[0] & 0x07) == 0;
    Frame& f = frames_[ts];
    f.parts[seq] = binary(payload + d, payload + size);
    if (start) {
      f.haveStart = true;
      f.start = seq;
    }
    if (marker) {
      f.haveEnd = true;
      f.end = seq;
    }
    if (f.haveStart && f.haveEnd) {
      uint16_t n = uint16_t(f.end - f.start + 1);
      if (f.parts.size() >= n) {
        binary frame;
        bool complete = true;
        for (uint16_t i = 0; i < n; ++i) {
          auto it = f.parts.find(uint16_t(f.start + i));
          if (it == f.parts.end()) {
            complete = false;
            break;
          }
          frame.insert(frame.end(), it->second.begin(), it->second.end());
        }
        if (complete) {
          const bool keyframe = !frame.empty() && (frame[0] & 0x01) == 0;
          if (vpx_codec_decode(&dec_, frame.data(), unsigned(frame.size()), nullptr, 0) == VPX_CODEC_OK) {
            vpx_codec_iter_t it = nullptr;
            while (vpx_codec_get_frame(&dec_, &it)) decoded++;
            if (keyframe) wantKeyframe = false;
          } else {
            errors++;
            wantKeyframe = true;
          }
          // Frames before this one can no longer complete.
          frames_.erase(frames_.begin(), frames_.find(ts));
          frames_.erase(ts);
        }
      }
    }
    while (frames_.size() > 64) frames_.erase(frames_.begin());
  }

 private:
  struct Frame {
    std::map<uint16_t, binary> parts;
    bool haveStart = false, haveEnd = false;
    uint16_t start = 0, end = 0;
  };
  std::map<uint32_t, Frame> frames_;
  vpx_codec_ctx_t dec_{};
};

struct Probe {
  Options opt;
  std::unique_ptr<PeerConnection> pc;
  std::mutex m;
  std::shared_ptr<Track> audio, video;
  std::shared_ptr<RtpPacketizationConfig> audioCfg, videoCfg;
  std::shared_ptr<RtcpNackResponder> nack;
  std::shared_ptr<Dropper> dropper = std::make_shared<Dropper>();
  std::atomic<bool> forceKey{false}, connected{false}, quit{false};
  std::atomic<int> plisReceived{0}, audioSent{0}, videoSent{0}, keyframesSent{0};
  std::atomic<int> audioRecv{0}, videoRecv{0}, audioDecoded{0}, rtxReceived{0}, nackRecovered{0}, nacksSent{0};
  std::atomic<int> dcOpen{0}, dcEchoed{0}, dcReplies{0};
  std::vector<std::shared_ptr<DataChannel>> channels;

  // Channels the peer opens are echoed; our own channel counts the replies it gets.
  void wireChannel(std::shared_ptr<DataChannel> ch, bool ours) {
    std::weak_ptr<DataChannel> w = ch;
    ch->onOpen([this, w, ours] {
      dcOpen++;
      if (auto c = w.lock(); c && ours) c->send(std::string("hello from probe"));
    });
    ch->onMessage([this, w, ours](DataChannel::Message m) {
      auto c = w.lock();
      if (!c) return;
      if (ours) {
        dcReplies++;
        return;
      }
      if (auto* t = std::get_if<std::string>(&m))
        c->send("echo:" + *t);
      else
        c->send(std::get<binary>(m));
      dcEchoed++;
    });
    std::lock_guard<std::mutex> l(m);
    channels.push_back(ch);
  }
  Vp8Receiver vp8;
  OpusDecoder* opusDec = nullptr;
  std::set<uint16_t> missing;  // dropped on receive, NACKed, not yet recovered
  int recvCount = 0;
  bool sawKeyPli = false;

  uint32_t ssrcAudio = 0x1a2b3c01, ssrcVideo = 0x1a2b3c02;

  Configuration config() {
    Configuration c;
    c.bindAddress = opt.bind;
    if (!opt.stunUrl.empty()) c.iceServers.push_back(IceServer(opt.stunUrl));
    if (!opt.turnUrl.empty()) {
      IceServer s(opt.turnUrl);
      s.username = opt.turnUser;
      s.password = opt.turnPass;
      c.iceServers.push_back(s);
    }
    if (opt.relay) c.iceTransportPolicy = TransportPolicy::Relay;
    c.enableDataChannels = opt.data;
    c.disableAutoNegotiation = true;
    return c;
  }

  void setupSender(std::shared_ptr<Track> t, bool isVideo) {
    if (isVideo) {
      videoCfg = std::make_shared<RtpPacketizationConfig>(ssrcVideo, "probe", uint8_t(videoPt), 90000);
      auto p = std::make_shared<Vp8RtpPacketizer>(videoCfg);
      nack = std::make_shared<RtcpNackResponder>(512);
      p->addToChain(std::make_shared<RtcpSrReporter>(videoCfg));
      p->addToChain(nack);
      dropper->every = opt.dropEvery;
      p->addToChain(dropper);
      p->addToChain(std::make_shared<PliHandler>([this] {
        plisReceived++;
        forceKey = true;
      }));
      t->setMediaHandler(p);
      video = t;
    } else {
      audioCfg = std::make_shared<RtpPacketizationConfig>(ssrcAudio, "probe", uint8_t(audioPt), 48000);
      auto p = std::make_shared<AudioRtpPacketizer>(audioCfg);
      p->addToChain(std::make_shared<RtcpSrReporter>(audioCfg));
      t->setMediaHandler(p);
      audio = t;
    }
    setupReceiver(t, isVideo);
  }

  int audioPt = 111, videoPt = 96, rtxPt = -1;

  void setupReceiver(std::shared_ptr<Track> t, bool isVideo) {
    std::weak_ptr<Track> wt = t;
    t->onMessage([this, isVideo, wt](binary p) {
      auto h = parseRtp(p.data(), p.size());
      if (!h) return;
      const uint8_t* payload = p.data() + h->headerSize;
      size_t size = h->payloadSize;
      if (!isVideo) {
        audioRecv++;
        opus_int16 pcm[5760];
        if (opus_decode(opusDec, payload, opus_int32(size), pcm, 5760, 0) > 0) audioDecoded++;
        return;
      }
      uint16_t seq = h->sequence;
      if (int(h->payloadType) == rtxPt) {
        if (size < 2) return;
        rtxReceived++;
        seq = uint16_t(payload[0] << 8 | payload[1]);
        payload += 2;
        size -= 2;
      }
      videoRecv++;
      {
        std::lock_guard<std::mutex> l(m);
        if (missing.erase(seq))
          nackRecovered++;
        else if (opt.recvDropEvery > 0 && int(h->payloadType) != rtxPt && ++recvCount % opt.recvDropEvery == 0) {
          missing.insert(seq);
          if (auto tr = wt.lock()) {
            tr->sendRtcp(rtcp::buildNack(0x5eed, h->ssrc, {seq}));
            nacksSent++;
          }
          return;
        }
      }
      vp8.push(seq, h->timestamp, h->marker, payload, size);
      // A receiver that cannot decode asks again for a key frame, at most twice a second.
      const auto now = std::chrono::steady_clock::now();
      if (vp8.wantKeyframe && now - lastKeyframeRequest >= std::chrono::milliseconds(500)) {
        lastKeyframeRequest = now;
        if (auto track = wt.lock()) track->requestKeyframe();
      }
    });
  }
  std::chrono::steady_clock::time_point lastKeyframeRequest{};

  void stats() {
    emit("{\"type\":\"stats\",\"audioSent\":" + std::to_string(audioSent) +
         ",\"videoSent\":" + std::to_string(videoSent) + ",\"audioRecv\":" + std::to_string(audioRecv) +
         ",\"audioDecoded\":" + std::to_string(audioDecoded) + ",\"videoRecv\":" + std::to_string(videoRecv) +
         ",\"framesDecoded\":" + std::to_string(vp8.decoded) + ",\"decodeErrors\":" + std::to_string(vp8.errors) +
         ",\"plisReceived\":" + std::to_string(plisReceived) + ",\"keyframesSent\":" + std::to_string(keyframesSent) +
         ",\"retransmitted\":" + std::to_string(nack ? nack->retransmitted() : 0) +
         ",\"rtxReceived\":" + std::to_string(rtxReceived) + ",\"nacksSent\":" + std::to_string(nacksSent) +
         ",\"nackRecovered\":" + std::to_string(nackRecovered) + ",\"dcOpen\":" + std::to_string(dcOpen) +
         ",\"dcEchoed\":" + std::to_string(dcEchoed) + ",\"dcReplies\":" + std::to_string(dcReplies) + ",\"state\":\"" +
         stateName(pc->state()) + "\"}");
  }

  void wire() {
    pc->onLocalDescription([](Description d) {
      emit("{\"type\":" + app::jsonQuote(d.typeString()) + ",\"sdp\":" + app::jsonQuote(d.generateSdp()) + "}");
    });
    pc->onLocalCandidate([](Candidate c) {
      emit("{\"type\":\"candidate\",\"candidate\":" + app::jsonQuote(c.candidate()) +
           ",\"mid\":" + app::jsonQuote(c.mid()) + "}");
    });
    pc->onStateChange([this](PeerConnection::State s) {
      emit(std::string("{\"type\":\"state\",\"state\":\"") + stateName(s) + "\"}");
      if (s == PeerConnection::State::Connected) {
        emit("{\"type\":\"pair\",\"pair\":" + app::jsonQuote(pc->selectedPair()) + "}");
        connected = true;
        if (opt.data) wireChannel(pc->createDataChannel("from-probe"), true);
      }
    });
    pc->onDataChannel([this](std::shared_ptr<DataChannel> ch) { wireChannel(ch, false); });
  }

  void startOffer() {
    pc = std::make_unique<PeerConnection>(config());
    wire();
    if (opt.audio) {
      Description::Audio a("0", Description::Direction::SendRecv);
      a.addOpusCodec(audioPt);
      a.addSSRC(ssrcAudio, "probe", "probe-stream", "probe-audio");
      setupSender(pc->addTrack(a), false);
    }
    if (opt.video) {
      Description::Video v("1", Description::Direction::SendRecv);
      v.addVP8Codec(videoPt);
      // Retransmissions from the far side on their own SSRC (RFC 4588).
      Description::RtpMap rtx;
      rtx.payloadType = rtxPt = 97;
      rtx.format = "rtx";
      rtx.clockRate = 90000;
      rtx.fmtps = {"apt=" + std::to_string(videoPt)};
      v.addRtpMap(rtx);
      v.addSSRC(ssrcVideo, "probe", "probe-stream", "probe-video");
      setupSender(pc->addTrack(v), true);
    }
    pc->setLocalDescription(Description::Type::Offer);
  }

  void answer(const std::string& sdp) {
    pc = std::make_unique<PeerConnection>(config());
    wire();
    Description offer(sdp, Description::Type::Offer);
    pc->setRemoteDescription(offer);
    for (int i = 0; i < offer.mediaCount(); ++i) {
      const auto& m = offer.media(i);
      bool isVideo = m.type() == "video";
      if ((m.type() != "audio" && !isVideo) || m.isRemoved()) continue;
      if ((isVideo && !opt.video) || (!isVideo && !opt.audio)) continue;
      int pt = -1;
      for (int p : m.payloadTypes())
        if (auto* r = m.rtpMap(p); r && pt < 0 && asciiEq(r->format, isVideo ? "VP8" : "opus")) pt = p;
      if (pt < 0) continue;
      if (isVideo) {
        for (int p : m.payloadTypes())
          if (auto* r = m.rtpMap(p); r && asciiEq(r->format, "rtx"))
            for (auto& f : r->fmtps)
              if (f == "apt=" + std::to_string(pt)) rtxPt = p;
      }
      bool remoteSends =
          m.direction() != Description::Direction::RecvOnly && m.direction() != Description::Direction::Inactive;
      bool remoteReceives =
          m.direction() == Description::Direction::RecvOnly || m.direction() == Description::Direction::SendRecv;
      Description::Media mine(m.type(), m.mid(),
                              remoteReceives
                                  ? (remoteSends ? Description::Direction::SendRecv : Description::Direction::SendOnly)
                                  : Description::Direction::RecvOnly);
      if (isVideo) {
        videoPt = pt;
        mine.addVP8Codec(pt);
        if (rtxPt >= 0) {
          Description::RtpMap rtx;
          rtx.payloadType = rtxPt;
          rtx.format = "rtx";
          rtx.clockRate = 90000;
          rtx.fmtps = {"apt=" + std::to_string(pt)};
          mine.addRtpMap(rtx);
        }
      } else {
        audioPt = pt;
        mine.addOpusCodec(pt);
      }
      if (remoteReceives)
        mine.addSSRC(isVideo ? ssrcVideo : ssrcAudio, "probe", "probe-stream", isVideo ? "probe-video" : "probe-audio");
      auto t = pc->addTrack(mine);
      if (remoteReceives)
        setupSender(t, isVideo);
      else
        setupReceiver(t, isVideo);
    }
    pc->setLocalDescription(Description::Type::Answer);
  }

  static bool asciiEq(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
  }

  void sendLoop() {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    Vp8Encoder vpx;
    auto start = std::chrono::steady_clock::now();
    int frame = 0;
    bool skipping = opt.noFirstKey;
    while (!quit) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * frame));
      if (!connected) {
        start = std::chrono::steady_clock::now();
        frame = 0;
        continue;
      }
      if (audio && audio->isOpen()) {
        opus_int16 pcm[960];
        for (int i = 0; i < 960; ++i)
          pcm[i] = opus_int16(8000 * std::sin(2 * 3.14159265358979 * 440 * (frame * 960 + i) / 48000.0));
        uint8_t out[1500];
        int n = opus_encode(enc, pcm, 960, out, sizeof out);
        if (n > 0) {
          audioCfg->timestamp = audioCfg->startTimestamp + uint32_t(frame) * 960;
          if (audio->send(out, size_t(n))) audioSent++;
        }
      }
      if (video && video->isOpen() && frame % 3 == 0) {
        bool key = false;
        bool force = forceKey.exchange(false);
        binary f = vpx.encode(frame / 3, force, &key);
        if (force) skipping = false;
        // Without the first key frame the far side cannot decode and must ask for one.
        if (!f.empty() && !(skipping && key)) {
          videoCfg->timestamp = videoCfg->startTimestamp + uint32_t(frame) * 1800;
          if (video->send(f)) {
            videoSent++;
            if (key) keyframesSent++;
          }
        }
      }
      if (frame % 25 == 0) stats();
      ++frame;
    }
    opus_encoder_destroy(enc);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Probe probe;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--role")
      probe.opt.role = next();
    else if (a == "--bind")
      probe.opt.bind = next();
    else if (a == "--stun")
      probe.opt.stunUrl = next();
    else if (a == "--turn") {
      probe.opt.turnUrl = next();
      probe.opt.turnUser = next();
      probe.opt.turnPass = next();
    } else if (a == "--relay")
      probe.opt.relay = true;
    else if (a == "--no-first-key")
      probe.opt.noFirstKey = true;
    else if (a == "--drop-every")
      probe.opt.dropEvery = std::stoi(next());
    else if (a == "--recv-drop-every")
      probe.opt.recvDropEvery = std::stoi(next());
    else if (a == "--audio-only")
      probe.opt.video = false;
    else if (a == "--video-only")
      probe.opt.audio = false;
    else if (a == "--data")
      probe.opt.data = true;
  }
  if (std::getenv("IVRA_RTC_PROBE_LOG"))
    initLogger(LogLevel::Debug, [](LogLevel, std::string msg) { std::fprintf(stderr, "rtc: %s\n", msg.c_str()); });
  int err = 0;
  probe.opusDec = opus_decoder_create(48000, 1, &err);
  std::thread sender([&] { probe.sendLoop(); });
  if (probe.opt.role == "offer") probe.startOffer();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    JsonValue v;
    if (!app::parseJson(line, v)) continue;
    std::string type = v.getString("type");
    try {
      if (type == "offer")
        probe.answer(v.getString("sdp"));
      else if (type == "answer")
        probe.pc->setRemoteDescription(Description(v.getString("sdp"), Description::Type::Answer));
      else if (type == "candidate" && probe.pc) {
        std::string c = v.getString("candidate");
        if (!c.empty()) probe.pc->addRemoteCandidate(Candidate(c, v.getString("mid")));
      } else if (type == "pli") {
        std::shared_ptr<Track> t = probe.video;
        if (t && t->requestKeyframe()) emit("{\"type\":\"pli-sent\"}");
      } else if (type == "stats") {
        probe.stats();
      } else if (type == "quit") {
        break;
      }
    } catch (const std::exception& e) {
      emit(std::string("{\"type\":\"error\",\"text\":") + app::jsonQuote(e.what()) + "}");
    }
  }
  probe.quit = true;
  sender.join();
  if (probe.pc) {
    probe.stats();
    probe.pc->close();
  }
  emit("{\"type\":\"closed\"}");
  opus_decoder_destroy(probe.opusDec);
  return 0;
}
