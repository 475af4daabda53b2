// The camera path as a peer for the Chromium interop script (the transport library's probe protocol:
// JSON lines on stdin/stdout, the same counters): VP8 from the camera encoder goes out through the
// media-server client's packetizer, received VP8 goes through the camera depacketizer, whose NACKs
// and key-frame requests are sent back, and the camera decoder. The harness drops received packets
// after decryption, so a same-sequence retransmission would be a replay: here RTX is negotiated and
// unwrapped into the original packet before the depacketizer. Opus as in the library's probe.
//   peer_probe --role offer|answer [--bind IP] [--stun URL] [--turn URL USER PASS] [--relay] [--no-first-key]
//              [--drop-every N] [--recv-drop-every N] [--audio-only] [--video-only]
#include <opus/opus.h>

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

#include "base/clock.h"
#include "base/json.h"
#include "media_server_client/vp8_packetizer.h"
#include "rtc/log.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp.h"
#include "webcam/frame_convert.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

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

// The camera encoder over the moving test pattern.
class CamSource {
 public:
  CamSource() : pic_(cam::kPicSize) { enc_.init(350); }
  binary encode(int n, bool forceKey, bool* key) {
    cam::drawTestPattern(pic_.data(), 320, 240, uint32_t(n));
    binary out;
    if (!enc_.encode(pic_.data(), forceKey, int64_t(n) * 60, out, *key)) out.clear();
    return out;
  }

 private:
  cam::Vp8Encoder enc_;
  std::vector<uint8_t> pic_;
};

// Received video through the camera depacketizer and decoder; NACKs and key-frame requests go back
// on the track.
class CamReceiver {
 public:
  CamReceiver() { dec_.init(); }
  std::atomic<int> decoded{0}, errors{0}, nacks{0}, keyRequests{0};

  void push(const uint8_t* packet, size_t size, const std::shared_ptr<Track>& track) {
    std::lock_guard<std::mutex> l(m_);
    cam::Vp8RtpResult r;
    depack_.push(packet, size, uint64_t(ivra::steadyMs()), r);
    handle(r, track);
  }
  void poll(const std::shared_ptr<Track>& track) {
    std::lock_guard<std::mutex> l(m_);
    cam::Vp8RtpResult r;
    depack_.poll(uint64_t(ivra::steadyMs()), r);
    handle(r, track);
  }

 private:
  void handle(cam::Vp8RtpResult& r, const std::shared_ptr<Track>& track) {
    bool failed = false;
    for (const auto& f : r.frames) {
      cam::Picture pic;
      if (dec_.decode(f.bytes.data(), f.bytes.size(), pic))
        decoded++;
      else
        errors++, failed = true;
    }
    if (!track) return;
    if (!r.nacks.empty()) {
      track->sendRtcp(cam::buildRtcpNack(r.ssrc, r.nacks));
      nacks += int(r.nacks.size());
    }
    const int64_t now = ivra::steadyMs();
    if (r.needKeyFrame || (failed && now - lastKey_ >= 700)) {
      lastKey_ = now;
      keyRequests++;
      track->requestKeyframe();
    }
  }
  std::mutex m_;
  cam::Vp8Depacketizer depack_;
  cam::Vp8Decoder dec_;
  int64_t lastKey_ = 0;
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
  CamReceiver vp8;
  std::atomic<uint32_t> mediaSsrc{0};
  std::shared_ptr<Track> videoIn;  // the receiving video track, for the poll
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
      auto p = std::make_shared<lk::Vp8Packetizer>(videoCfg);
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
      binary unwrapped;
      if (int(h->payloadType) == rtxPt) {
        // A retransmission (RFC 4588): the original packet again, for the depacketizer.
        if (size < 2) return;
        rtxReceived++;
        seq = uint16_t(payload[0] << 8 | payload[1]);
        unwrapped.assign(p.begin(), p.begin() + 12);
        unwrapped[0] &= 0xC0;  // no padding, extension or CSRCs
        unwrapped[1] = uint8_t((p[1] & 0x80) | videoPt);
        unwrapped[2] = payload[0];
        unwrapped[3] = payload[1];
        const uint32_t media = mediaSsrc;
        for (int i = 0; i < 4; ++i) unwrapped[8 + i] = uint8_t(media >> (24 - 8 * i));
        unwrapped.insert(unwrapped.end(), payload + 2, payload + size);
      } else {
        mediaSsrc = h->ssrc;
      }
      videoRecv++;
      {
        std::lock_guard<std::mutex> l(m);
        if (missing.erase(seq)) {
          nackRecovered++;
        } else if (opt.recvDropEvery > 0 && ++recvCount % opt.recvDropEvery == 0) {
          missing.insert(seq);  // lost on the way: the depacketizer NACKs it
          return;
        }
      }
      const binary& packet = unwrapped.empty() ? p : unwrapped;
      vp8.push(packet.data(), packet.size(), wt.lock());
    });
    if (isVideo) {
      std::lock_guard<std::mutex> l(m);
      videoIn = t;
    }
  }
  std::chrono::steady_clock::time_point lastKeyframeRequest{};

  void stats() {
    emit("{\"type\":\"stats\",\"audioSent\":" + std::to_string(audioSent) +
         ",\"videoSent\":" + std::to_string(videoSent) + ",\"audioRecv\":" + std::to_string(audioRecv) +
         ",\"audioDecoded\":" + std::to_string(audioDecoded) + ",\"videoRecv\":" + std::to_string(videoRecv) +
         ",\"framesDecoded\":" + std::to_string(vp8.decoded) + ",\"decodeErrors\":" + std::to_string(vp8.errors) +
         ",\"plisReceived\":" + std::to_string(plisReceived) + ",\"keyframesSent\":" + std::to_string(keyframesSent) +
         ",\"retransmitted\":" + std::to_string(nack ? nack->retransmitted() : 0) +
         ",\"rtxReceived\":" + std::to_string(rtxReceived) + ",\"nacksSent\":" + std::to_string(vp8.nacks) +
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
    CamSource vpx;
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
  std::thread poller([&] {
    while (!probe.quit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::shared_ptr<Track> t;
      {
        std::lock_guard<std::mutex> l(probe.m);
        t = probe.videoIn;
      }
      if (t) probe.vp8.poll(t);
    }
  });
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
  poller.join();
  if (probe.pc) {
    probe.stats();
    probe.pc->close();
  }
  emit("{\"type\":\"closed\"}");
  opus_decoder_destroy(probe.opusDec);
  return 0;
}
