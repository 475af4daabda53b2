/*
 * Runs one WebRTC peer under the control of a script: JSON commands come in on stdin, one per
 * line, and descriptions, candidates, states and counters go out on stdout the same way. run()
 * reads the commands, while a second thread in sendLoop() produces audio and video once the
 * connection is up, and subclasses may ask for a third that calls poll(). startOffer() and
 * answer() both create the connection, call wire(), add tracks and set the local description last.
 * Callbacks and threads meet in shared counters and flags such as connected, forceKey and quit.
 */
#include "rtc/tools/probe_peer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "base/json.h"
#include "rtc/log.h"

using namespace rtc;

namespace probe {

namespace {

// Keeps lines whole, as callbacks, the sender thread and the stdin loop all print through emit().
std::mutex gOut;

// Drops every Nth RTP packet after the NACK responder stored it.
struct Dropper : MediaHandler {
  int every = 0;
  int count = 0;
  void outgoing(std::vector<binary>& messages, const MediaContext&) override {
    if (every <= 0) return;
    std::vector<binary> kept;
    for (auto& m : messages) {
      // RTCP is tested first and does not advance the count. With every = 3, the third, sixth and
      // ninth RTP packets are left out, counted across calls.
      if (!isRtcp(m.data(), m.size()) && ++count % every == 0) continue;
      kept.push_back(std::move(m));
    }
    messages.swap(kept);
  }
};

// Codec names in SDP are compared without regard to case, so "opus" and "OPUS" must match.
bool asciiEq(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

}  // namespace

void emit(const std::string& line) {
  std::lock_guard<std::mutex> l(gOut);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // stdout to a pipe is buffered in blocks; without the flush a script waiting for this line would
  // hang.
  std::fflush(stdout);
}

Peer::Peer() = default;

Peer::~Peer() {
  if (opusDec) opus_decoder_destroy(opusDec);
}

// Channels the peer opens are echoed; our own channel counts the replies it gets.
void Peer::wireChannel(std::shared_ptr<DataChannel> ch, bool ours) {
  // The callbacks are stored in the channel itself, so a shared pointer in them would form a cycle
  // and the channel would never be freed.
  std::weak_ptr<DataChannel> w = ch;
  ch->onOpen([this, w, ours] {
    dcOpen++;
    if (auto c = w.lock(); c && ours) c->send(std::string("hello from probe"));
  });
  ch->onMessage([this, w, ours](DataChannel::Message m) {
    auto c = w.lock();
    if (!c) return;
    // Replies on our own channel are counted and not answered. Two probes that both echoed would
    // send the same message back and forth without end.
    if (ours) {
      dcReplies++;
      return;
    }
    // Text comes back with "echo:" in front, binary data unchanged.
    if (auto* t = std::get_if<std::string>(&m))
      c->send("echo:" + *t);
    else
      c->send(std::get<binary>(m));
    dcEchoed++;
  });
  // The list keeps the channel alive, since the lambdas above hold no owning reference.
  std::lock_guard<std::mutex> l(m);
  channels.push_back(ch);
}

Configuration Peer::config() {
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
  // Tracks are added one by one and the description is set explicitly afterwards, so no offer may
  // start on its own in between.
  c.disableAutoNegotiation = true;
  return c;
}

// Builds the handler chain for sending, stores the track for sendLoop(), and then sets up
// receiving on the same track.
void Peer::setupSender(std::shared_ptr<Track> t, bool isVideo) {
  if (isVideo) {
    // The config is shared with the packetizer: sendLoop() writes the timestamp into it before
    // each send.
    videoCfg = std::make_shared<RtpPacketizationConfig>(ssrcVideo, "probe", uint8_t(videoPt), 90000);
    auto p = makeVideoPacketizer(videoCfg);
    nack = std::make_shared<RtcpNackResponder>(512);
    p->addToChain(std::make_shared<RtcpSrReporter>(videoCfg));
    p->addToChain(nack);
    auto dropper = std::make_shared<Dropper>();
    dropper->every = opt.dropEvery;
    // The place in the chain matters. Ahead of the NACK responder it would remove packets before
    // they are stored, and a NACK for them could not be answered.
    p->addToChain(dropper);
    // The handler just raises a flag; the encoder belongs to the sender thread, which picks the
    // flag up with its next video frame.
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

void Peer::setupReceiver(std::shared_ptr<Track> t, bool isVideo) {
  // Weak, because the callback is stored in the track that it refers to.
  std::weak_ptr<Track> wt = t;
  t->onMessage([this, isVideo, wt](binary p) {
    auto h = parseRtp(p.data(), p.size());
    if (!h) return;
    if (isVideo) {
      receiveVideo(p, *h, wt);
      return;
    }
    audioRecv++;
    // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can be.
    opus_int16 pcm[5760];
    // opus_decode returns the number of samples or a negative error, so damaged packets count as
    // received but not as decoded.
    if (opus_decode(opusDec, p.data() + h->headerSize, opus_int32(h->payloadSize), pcm, 5760, 0) > 0) audioDecoded++;
  });
  if (isVideo) videoReceiverAdded(t);
}

void Peer::stats() {
  // The video counters come from the subclass, which owns the receiver; the others are kept here.
  const VideoCounters v = videoCounters();
  emit("{\"type\":\"stats\",\"audioSent\":" + std::to_string(audioSent) +
       ",\"videoSent\":" + std::to_string(videoSent) + ",\"audioRecv\":" + std::to_string(audioRecv) +
       ",\"audioDecoded\":" + std::to_string(audioDecoded) + ",\"videoRecv\":" + std::to_string(videoRecv) +
       ",\"framesDecoded\":" + std::to_string(v.framesDecoded) + ",\"decodeErrors\":" + std::to_string(v.decodeErrors) +
       ",\"plisReceived\":" + std::to_string(plisReceived) + ",\"keyframesSent\":" + std::to_string(keyframesSent) +
       ",\"retransmitted\":" + std::to_string(nack ? nack->retransmitted() : 0) +
       ",\"rtxReceived\":" + std::to_string(rtxReceived) + ",\"nacksSent\":" + std::to_string(v.nacksSent) +
       ",\"nackRecovered\":" + std::to_string(nackRecovered) + ",\"dcOpen\":" + std::to_string(dcOpen) +
       ",\"dcEchoed\":" + std::to_string(dcEchoed) + ",\"dcReplies\":" + std::to_string(dcReplies) + ",\"state\":\"" +
       stateName(pc->state()) + "\"}");
}

// Has to run before the local description is set, since that is what makes descriptions and
// candidates appear.
void Peer::wire() {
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
      // Releases sendLoop(), which sends nothing before this.
      connected = true;
      if (opt.data) wireChannel(pc->createDataChannel("from-probe"), true);
    }
  });
  pc->onDataChannel([this](std::shared_ptr<DataChannel> ch) { wireChannel(ch, false); });
}

void Peer::startOffer() {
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
    // The number is also stored in rtxPt, by which receiveVideo() recognises retransmissions.
    rtx.payloadType = rtxPt = 97;
    rtx.format = "rtx";
    rtx.clockRate = 90000;
    // apt names the payload type that this one repeats, so the far side can tie rtx to the video
    // codec.
    rtx.fmtps = {"apt=" + std::to_string(videoPt)};
    v.addRtpMap(rtx);
    v.addSSRC(ssrcVideo, "probe", "probe-stream", "probe-video");
    setupSender(pc->addTrack(v), true);
  }
  // Comes last, so that the offer contains every track added above.
  pc->setLocalDescription(Description::Type::Offer);
}

// Answers section by section, with the mid and payload numbers of the offer. Sections of other
// kinds, removed ones and those switched off by options get no track.
void Peer::answer(const std::string& sdp) {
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
    // The test pt < 0 lets the first match win, which respects the offer's order of preference.
    for (int p : m.payloadTypes())
      if (auto* r = m.rtpMap(p); r && pt < 0 && asciiEq(r->format, isVideo ? "VP8" : "opus")) pt = p;
    if (pt < 0) continue;
    if (isVideo) {
      // Looks for the rtx entry that belongs to the chosen codec: with pt 96, an rtx type 97
      // having the parameter "apt=96" sets rtxPt to 97. An rtx for another codec is passed over.
      for (int p : m.payloadTypes())
        if (auto* r = m.rtpMap(p); r && asciiEq(r->format, "rtx"))
          for (auto& f : r->fmtps)
            if (f == "apt=" + std::to_string(pt)) rtxPt = p;
    }
    // Both flags are seen from the far side, so they must be swapped to get our direction: its
    // sendonly becomes our recvonly, its recvonly our sendonly, and sendrecv stays.
    bool remoteSends =
        m.direction() != Description::Direction::RecvOnly && m.direction() != Description::Direction::Inactive;
    bool remoteReceives =
        m.direction() == Description::Direction::RecvOnly || m.direction() == Description::Direction::SendRecv;
    Description::Media mine(m.type(), m.mid(),
                            remoteReceives
                                ? (remoteSends ? Description::Direction::SendRecv : Description::Direction::SendOnly)
                                : Description::Direction::RecvOnly);
    if (isVideo) {
      // Must be stored before setupSender(), which builds the packetizer config from videoPt.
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
    // An SSRC is announced only if we are going to send on this section.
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

// Body of the sender thread: a clock of 20 ms steps that sends one Opus packet per step and a
// video frame on every third. Encoder and video source are local, so no other thread touches them.
void Peer::sendLoop() {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
  std::unique_ptr<VideoSource> vpx = makeVideoSource();
  auto start = std::chrono::steady_clock::now();
  int frame = 0;
  bool skipping = opt.noFirstKey;
  while (!quit) {
    // The target is counted from start, not from the last pass, so time spent encoding does not
    // add up: step 50 is due 1000 ms after start however long the earlier ones took.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * frame));
    if (!connected) {
      start = std::chrono::steady_clock::now();
      frame = 0;
      continue;
    }
    if (audio && audio->isOpen()) {
      opus_int16 pcm[960];
      // 960 samples are 20 ms at 48 kHz. The phase uses the position in the whole stream, so the
      // 440 Hz tone runs on without clicks between packets.
      for (int i = 0; i < 960; ++i)
        pcm[i] = opus_int16(8000 * std::sin(2 * 3.14159265358979 * 440 * (frame * 960 + i) / 48000.0));
      uint8_t out[1500];
      int n = opus_encode(enc, pcm, 960, out, sizeof out);
      if (n > 0) {
        // The RTP clock for Opus is 48 kHz, so the timestamp rises by 960 per step, also past a
        // packet that failed to encode.
        audioCfg->timestamp = audioCfg->startTimestamp + uint32_t(frame) * 960;
        if (audio->send(out, size_t(n))) audioSent++;
      }
    }
    // Every third step is 60 ms, about 16.7 frames per second.
    if (video && video->isOpen() && frame % 3 == 0) {
      bool key = false;
      // Reads and clears in one step: a PLI that arrives during the encoding sets the flag again
      // and is served by the next frame.
      bool force = forceKey.exchange(false);
      binary f = vpx->encode(frame / 3, force, &key);
      // With --no-first-key, key frames are held back until one is requested; from then on they go
      // out normally.
      if (force) skipping = false;
      // Without the first key frame the far side cannot decode and must ask for one.
      if (!f.empty() && !(skipping && key)) {
        // 20 ms at 90 kHz are 1800 ticks, so successive video frames, three steps apart, differ by
        // 5400.
        videoCfg->timestamp = videoCfg->startTimestamp + uint32_t(frame) * 1800;
        if (video->send(f)) {
          videoSent++;
          if (key) keyframesSent++;
        }
      }
    }
    // 25 steps of 20 ms make a report every half second.
    if (frame % 25 == 0) stats();
    ++frame;
  }
  opus_encoder_destroy(enc);
}

int Peer::run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it, so it is not read as an option; at the end
    // of the list it gives an empty string.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--role")
      opt.role = next();
    else if (a == "--bind")
      opt.bind = next();
    else if (a == "--stun")
      opt.stunUrl = next();
    else if (a == "--turn") {
      // Three separate statements, because each next() advances i: address, user and password are
      // read in this order.
      opt.turnUrl = next();
      opt.turnUser = next();
      opt.turnPass = next();
    } else if (a == "--relay")
      opt.relay = true;
    else if (a == "--no-first-key")
      opt.noFirstKey = true;
    else if (a == "--drop-every")
      opt.dropEvery = std::stoi(next());
    else if (a == "--recv-drop-every")
      opt.recvDropEvery = std::stoi(next());
    else if (a == "--audio-only")
      opt.video = false;
    else if (a == "--video-only")
      opt.audio = false;
    else if (a == "--data")
      opt.data = true;
  }
  if (std::getenv("IVRA_RTC_PROBE_LOG"))
    initLogger(LogLevel::Debug, [](LogLevel, std::string msg) { std::fprintf(stderr, "rtc: %s\n", msg.c_str()); });
  int err = 0;
  // Created before any track exists, as the audio callback uses it without a check.
  opusDec = opus_decoder_create(48000, 1, &err);
  // Starts ahead of the offer or answer; until connected is set it has nothing to send.
  std::thread sender([&] { sendLoop(); });
  std::thread poller;
  if (wantsPoll())
    poller = std::thread([&] {
      while (!quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        poll();
      }
    });
  if (opt.role == "offer") startOffer();
  std::string line;
  // Ends at "quit" or when stdin closes, so the probe also goes away with the script that started
  // it.
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    JsonValue v;
    // Lines that are not JSON are skipped without a reply.
    if (!app::parseJson(line, v)) continue;
    std::string type = v.getString("type");
    // Bad SDP or a bad candidate throws. It is reported as an error line, and the probe goes on
    // reading commands.
    try {
      if (type == "offer")
        answer(v.getString("sdp"));
      else if (type == "answer")
        pc->setRemoteDescription(Description(v.getString("sdp"), Description::Type::Answer));
      else if (type == "candidate" && pc) {
        std::string c = v.getString("candidate");
        // An empty candidate text marks the end of the candidates in browser signalling and
        // carries no address, so it is not passed on.
        if (!c.empty()) pc->addRemoteCandidate(Candidate(c, v.getString("mid")));
      } else if (type == "pli") {
        // A copy of the pointer keeps the track alive during the request.
        std::shared_ptr<Track> t = video;
        if (t && t->requestKeyframe()) emit("{\"type\":\"pli-sent\"}");
      } else if (type == "stats") {
        stats();
      } else if (type == "quit") {
        break;
      }
    } catch (const std::exception& e) {
      emit(std::string("{\"type\":\"error\",\"text\":") + app::jsonQuote(e.what()) + "}");
    }
  }
  // The threads must end before the connection is closed, because both may still be using its
  // tracks. A thread object destroyed without join would end the program.
  quit = true;
  sender.join();
  if (poller.joinable()) poller.join();
  if (pc) {
    // Final counters, taken before close() so that the state in them is the one from the run.
    stats();
    pc->close();
  }
  // The last line written, after close() has returned, which lets a script tell an orderly end
  // from a crash.
  emit("{\"type\":\"closed\"}");
  return 0;
}

}  // namespace probe
