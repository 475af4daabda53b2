/*
 * Joins ICE, DTLS, SRTP and SCTP into one connection driven by a single I/O thread. Public calls
 * take the connection's mutex, change state and queue callbacks in a pending list that runs after
 * the lock is released. Descriptions start the transport and settle the DTLS role. Incoming
 * datagrams pass through the ICE agent, are sorted by kind and end in the DTLS session or,
 * decrypted, at a track. flush() carries output and events between the layers. Tracks reach the
 * connection through a weak pointer and send under the same mutex.
 */
#include "rtc/peer_connection.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "base/socket.h"
#include "rtc/demux.h"
#include "rtc/dtls_session.h"
#include "rtc/ice_agent.h"
#include "rtc/log.h"
#include "rtc/rtp.h"
#include "rtc/sctp_transport.h"
#include "rtc/srtp_session.h"
#include "rtc/text_util.h"
#include "rtc/wakeup.h"

namespace rtc {

const char* stateName(PeerConnection::State s) {
  switch (s) {
    case PeerConnection::State::New: return "new";
    case PeerConnection::State::Connecting: return "connecting";
    case PeerConnection::State::Connected: return "connected";
    case PeerConnection::State::Disconnected: return "disconnected";
    case PeerConnection::State::Failed: return "failed";
    case PeerConnection::State::Closed: return "closed";
  }
  return "?";
}

// ---------------------------------------------------------------------------------------------
// ICE servers

IceServer::IceServer(std::string host, uint16_t p) : hostname(std::move(host)), port(p), type(Type::Stun) {}

IceServer::IceServer(std::string host, uint16_t p, std::string user, std::string pass, RelayType relay)
    : hostname(std::move(host)),
      port(p),
      type(Type::Turn),
      username(std::move(user)),
      password(std::move(pass)),
      relayType(relay) {}

// Parses scheme:[//][user[:password]@]host[:port][?query]. The scheme is matched on a lower-cased
// copy, but the rest is cut from the original text so that credentials keep their case. For
// example, turn:u:p@host:3479?transport=tcp gives username u, password p, hostname host, port 3479
// and relayType TurnTcp.
IceServer::IceServer(const std::string& url) {
  std::string lower = asciiLower(url);
  std::string rest;
  if (startsWith(lower, "stun:")) {
    type = Type::Stun;
    rest = url.substr(5);
  } else if (startsWith(lower, "stuns:"))
    throw std::invalid_argument("stuns is not supported");
  else if (startsWith(lower, "turn:")) {
    type = Type::Turn;
    rest = url.substr(5);
  } else if (startsWith(lower, "turns:")) {
    type = Type::Turn;
    relayType = RelayType::TurnTls;
    rest = url.substr(6);
    // The default for this scheme; a port written in the URL replaces it below.
    port = 5349;
  } else
    throw std::invalid_argument("unknown ICE server scheme");
  if (startsWith(rest, "//")) rest = rest.substr(2);
  // The query is cut off first, so that an '@' or ':' inside it is not taken for a credential or
  // port separator.
  size_t q = rest.find('?');
  std::string query = q == std::string::npos ? "" : asciiLower(rest.substr(q + 1));
  rest = rest.substr(0, q);
  // The last '@' ends the credentials and the first ':' splits them. A password may therefore
  // contain both characters, a user name an '@' but no ':'.
  if (size_t at = rest.rfind('@'); at != std::string::npos) {
    std::string cred = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t c = cred.find(':');
    username = cred.substr(0, c);
    if (c != std::string::npos) password = cred.substr(c + 1);
  }
  std::string portText;
  // An IPv6 literal stands in brackets because its own colons would otherwise be mistaken for the
  // port separator.
  if (!rest.empty() && rest[0] == '[') {
    size_t e = rest.find(']');
    if (e == std::string::npos) throw std::invalid_argument("bad ICE server host");
    hostname = rest.substr(1, e - 1);
    if (e + 1 < rest.size() && rest[e + 1] == ':') portText = rest.substr(e + 2);
  } else {
    size_t c = rest.rfind(':');
    hostname = rest.substr(0, c);
    if (c != std::string::npos) portText = rest.substr(c + 1);
  }
  if (hostname.empty()) throw std::invalid_argument("ICE server without host");
  // A colon with nothing behind it leaves the default port in place; port 0 is refused.
  if (!portText.empty()) {
    auto p = parseUnsigned(portText, 65535);
    if (!p || *p == 0) throw std::invalid_argument("bad ICE server port");
    port = uint16_t(*p);
  }
  // A TLS relay already runs over TCP, so the query must not downgrade it to plain TurnTcp.
  if (query.find("transport=tcp") != std::string::npos && relayType != RelayType::TurnTls)
    relayType = RelayType::TurnTcp;
}

// ---------------------------------------------------------------------------------------------
// Track internals

struct Track::Impl {
  // Weak because the connection holds its tracks; a strong pointer here would make a cycle that
  // keeps both alive.
  std::weak_ptr<PeerConnection::Impl> pc;
  std::string mid;
  Description::Media media;  // our side of the section
  bool sending = false;
  // Atomic because isOpen() and isClosed() read them without a lock. closed is not cleared again:
  // a section that comes back gets a new track.
  std::atomic<bool> open{false}, closed{false};
  std::shared_ptr<MediaHandler> handler;  // guarded by the connection's lock
  // Taken from the media description or, when that names none, from the first RTP packet sent. 0
  // means not known yet.
  uint32_t localSsrc = 0;
  // 0 until a description or a received packet names it; requestKeyframe() cannot address the
  // sender before that.
  uint32_t remoteSsrc = 0;
  // Taken while the connection's mutex is held, for example in openTracks(), so code that holds
  // this one must not go on to take the connection's mutex.
  mutable std::mutex cbMutex;
  std::function<void()> openCb, closedCb;
  bool openReported = false;  // guarded by cbMutex: the open goes to exactly one listener call
  std::function<void(binary)> messageCb;
};

Track::Track(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Track::~Track() = default;
std::string Track::mid() const { return impl_->mid; }
Description::Direction Track::direction() const { return impl_->media.direction(); }
Description::Media Track::description() const { return impl_->media; }
// closed outranks open, because a close() that runs alongside openTracks() can leave both flags
// set.
bool Track::isOpen() const { return impl_->open && !impl_->closed; }
bool Track::isClosed() const { return impl_->closed; }
void Track::onOpen(std::function<void()> cb) {
  std::function<void()> late;
  {
    std::lock_guard<std::mutex> l(impl_->cbMutex);
    impl_->openCb = std::move(cb);
    // A track that opened before anyone listened reports it to the first listener at once.
    if (impl_->openCb && impl_->open && !impl_->closed && !impl_->openReported) {
      impl_->openReported = true;
      late = impl_->openCb;
    }
  }
  // Called after cbMutex is released, so the callback may itself set or reset callbacks on this
  // track.
  if (late) late();
}
void Track::onClosed(std::function<void()> cb) {
  std::lock_guard<std::mutex> l(impl_->cbMutex);
  impl_->closedCb = std::move(cb);
}
void Track::onMessage(std::function<void(binary)> cb) {
  std::lock_guard<std::mutex> l(impl_->cbMutex);
  impl_->messageCb = std::move(cb);
}
void Track::resetCallbacks() {
  std::lock_guard<std::mutex> l(impl_->cbMutex);
  impl_->openCb = nullptr;
  impl_->closedCb = nullptr;
  impl_->messageCb = nullptr;
}
bool Track::send(const binary& data) { return send(data.data(), data.size()); }

// ---------------------------------------------------------------------------------------------
// Connection internals

struct PeerConnection::Impl : std::enable_shared_from_this<PeerConnection::Impl> {
  explicit Impl(Configuration c) : config(std::move(c)) {
    uint8_t r[12];
    RAND_bytes(r, sizeof r);
    tieBreaker = rd64(r);
    // The first eight random bytes make the tie-breaker and the last four this SSRC. Setting the
    // lowest bit keeps it from being 0.
    rrSsrc = rd32(r + 8) | 1;
    // ICE requires at least 4 characters of ufrag and 22 of password, so these lengths cannot be
    // shortened freely.
    ufrag = randomString(8);
    pwd = randomString(24);
  }

  Configuration config;
  // Not recursive. User callbacks go into pending instead of being called under it, since they may
  // call public methods that lock it again.
  mutable std::mutex mutex;
  std::shared_ptr<Certificate> cert;
  std::unique_ptr<IceAgent> ice;
  std::unique_ptr<DtlsSession> dtls;
  SrtpSession srtp;
  // A position in this vector is the socket number the ICE agent is given and hands back in
  // Transmit, so entries must not be reordered or removed singly.
  std::vector<ivra::Socket> sockets;
  Wakeup wake;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::string ufrag, pwd;
  uint64_t tieBreaker = 0;
  uint32_t rrSsrc = 0;

  std::optional<Description> local, remote;
  // True from the arrival of an offer until its answer is made; setLocalDescription() uses it to
  // choose between answer and offer.
  bool remoteOfferPending = false;
  std::vector<std::shared_ptr<Track>> tracks;  // in section order
  // Filled from the SSRCs that remote descriptions declare and, for undeclared streams, by
  // handleRtp() once it has matched one to a section.
  std::map<uint32_t, std::string> ssrcToMid;
  // Header extension id that carries the section's mid; 0 means the peer announced none.
  int midExtension = 0;
  // Empty until an answer settles the roles; neither the DTLS session nor the SCTP transport can
  // be made before that.
  std::optional<bool> dtlsClient;
  std::string remoteFingerprint;
  // DTLS datagrams that came before the session could be made (the peer's ClientHello can overtake
  // its answer, which reaches us through the signalling server).
  static constexpr size_t kEarlyDtlsPackets = 4, kEarlyDtlsBytes = 2048;
  std::vector<binary> earlyDtls;
  std::atomic<State> state{State::New};
  std::atomic<GatheringState> gathering{GatheringState::New};
  std::string selected;

  // Counters behind the receiver reports, one set per SSRC. cycles + maxSeq is the highest
  // sequence number extended past 16 bits. The Prior fields hold the totals at the previous
  // report, so that the loss fraction covers just the interval since then.
  struct RecvStats {
    uint32_t ssrc = 0;
    bool started = false;
    uint16_t maxSeq = 0;
    uint32_t cycles = 0, baseSeq = 0, received = 0, expectedPrior = 0, receivedPrior = 0;
    uint32_t lastSr = 0;
    int64_t lastSrAt = 0;
  };
  std::map<uint32_t, RecvStats> recv;
  // Starts at 0, so the first report is due as soon as SRTP is ready and a stream has been
  // received.
  int64_t nextRr = 0;

  std::function<void(Description)> localDescriptionCb;
  std::function<void(Candidate)> localCandidateCb;
  std::function<void(State)> stateCb;
  std::function<void(GatheringState)> gatheringCb;
  std::function<void(std::shared_ptr<Track>)> trackCb;
  std::function<void(std::shared_ptr<DataChannel>)> dataChannelCb;
  std::vector<std::function<void()>> pending;  // callbacks to run after the lock
  std::shared_ptr<SctpTransport> sctp;
  std::optional<int> remoteSctpPort;
  std::string appMid;
  void ensureSctp();
  void startDtlsClient(int64_t now);

  struct ResolvedServer {
    size_t server;  // index in config.iceServers
    Address address;
  };
  std::mutex resolveMutex;  // never taken with `mutex` held
  bool resolved = false;
  std::vector<ResolvedServer> resolvedServers;
  std::vector<ResolvedServer> resolveIceServers();

  // All below with mutex held.
  void ensureTransport(bool controlling, const std::vector<ResolvedServer>& servers);
  Description makeOffer();
  Description makeAnswer(const Description& offer);
  void applyRemote(const Description& d);
  void emitLocal(Description d);
  void startDtlsIfReady(int64_t now);
  void setState(State s);
  void flush(int64_t now);
  void handleDatagram(int socket, const Address& from, const uint8_t* data, size_t size, int64_t now);
  void handleApp(binary data, int64_t now);
  void handleRtp(binary packet, int64_t now);
  void handleRtcp(binary packet, int64_t now);
  void sendReceiverReports(int64_t now);
  bool sendPacket(binary packet);
  MediaContext context(Track::Impl* t, int64_t now);
  std::shared_ptr<Track> trackForMid(const std::string& mid);
  void openTracks();
  void closeLocked();
  void run();
  void runPending();
};

static uint64_t ntpNow() {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // NTP counts seconds from 1900 and the system clock from 1970; the constant is the distance
  // between the two.
  uint64_t secs = uint64_t(us / 1000000) + 2208988800ull;
  // Turns microseconds into a 32-bit binary fraction: 500000 gives 0x80000000, one half. The
  // shifted value stays below 2^52, so it cannot overflow.
  uint64_t frac = (uint64_t(us % 1000000) << 32) / 1000000;
  return secs << 32 | frac;
}

// Takes the queue under the lock and runs it without, so a callback may call back into the
// connection. Whatever that queues waits for the next run. The caller must not hold the mutex. The
// calls run on the calling thread, which is the I/O thread or that of a public call, and a
// std::exception from one does not stop the others.
void PeerConnection::Impl::runPending() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> l(mutex);
    calls.swap(pending);
  }
  for (auto& c : calls) {
    try {
      c();
    } catch (const std::exception& e) {
      log(LogLevel::Error, std::string("callback threw: ") + e.what());
    }
  }
}

// Closed is final and a repeated state is not reported. The queued call carries its own copy of
// callback and state, so later changes do not alter what is reported.
void PeerConnection::Impl::setState(State s) {
  if (state == s || state == State::Closed) return;
  state = s;
  log(LogLevel::Info, std::string("peer connection ") + stateName(s));
  if (stateCb) pending.push_back([cb = stateCb, s] { cb(s); });
}

// Also finds closed tracks, so callers test closed themselves. Returns null when no track has this
// mid.
std::shared_ptr<Track> PeerConnection::Impl::trackForMid(const std::string& mid) {
  for (auto& t : tracks)
    if (t->impl()->mid == mid) return t;
  return nullptr;
}

// The first IPv4 address of each usable ICE server, looked up once. Callers run it before taking the
// connection's lock: a slow name lookup must not stall the I/O thread or calls from other threads.
std::vector<PeerConnection::Impl::ResolvedServer> PeerConnection::Impl::resolveIceServers() {
  std::lock_guard<std::mutex> l(resolveMutex);
  // When sockets cannot be started, resolved stays false and a later call tries again.
  if (resolved || !ivra::startSockets()) return resolvedServers;
  for (size_t i = 0; i < config.iceServers.size(); ++i) {
    const IceServer& server = config.iceServers[i];
    // TURN over TCP or TLS is left out, because the agent exchanges UDP datagrams only.
    if (server.type == IceServer::Type::Turn && server.relayType != IceServer::RelayType::TurnUdp) continue;
    std::vector<Address> addrs;
    if (config.resolver) {
      addrs = config.resolver(server.hostname, server.port);
    } else {
      std::string err;
      addrs = ivra::resolve(server.hostname, server.port, &err);
    }
    for (auto& a : addrs) {
      if (a.family != 4) continue;
      resolvedServers.push_back(ResolvedServer{i, a});
      break;
    }
  }
  // Set even when no name could be resolved, so a failed lookup is not repeated.
  resolved = true;
  return resolvedServers;
}

// The first description, local or remote, builds the transport and fixes the initial ICE role:
// controlling for an offerer, controlled for an answerer. Later descriptions reuse it. It must run
// before applyRemote(), makeOffer() and makeAnswer(), which use the agent or the certificate.
void PeerConnection::Impl::ensureTransport(bool controlling, const std::vector<ResolvedServer>& servers) {
  if (ice) return;
  if (!ivra::startSockets()) throw std::runtime_error("sockets unavailable");
  cert = Certificate::generate();
  ice = std::make_unique<IceAgent>(ufrag, pwd, controlling, tieBreaker);
  ice->setRelayOnly(config.iceTransportPolicy == TransportPolicy::Relay);
  std::vector<Address> addrs;
  if (config.bindAddress) {
    auto a = Address::parseIp(*config.bindAddress, 0);
    if (!a) throw std::invalid_argument("bind address is not an IP address");
    addrs.push_back(*a);
  } else {
    addrs = ivra::interfaceAddresses(false);
    if (addrs.empty()) addrs = ivra::interfaceAddresses(true);
  }
  for (auto& a : addrs) {
    std::string err;
    Address bindTo = a;
    // Port 0 lets the system pick a free port; localAddress() reads the real one back for the host
    // candidate.
    bindTo.port = 0;
    ivra::Socket s = ivra::udpOpen(bindTo, &err);
    if (s == ivra::kNoSocket) {
      log(LogLevel::Warning, "cannot bind " + a.ipString() + ": " + err);
      // One address that cannot be bound is skipped; the call fails only if none is left.
      continue;
    }
    int index = int(sockets.size());
    sockets.push_back(s);
    ice->addLocalSocket(index, ivra::localAddress(s));
  }
  if (sockets.empty()) throw std::runtime_error("no usable local address");
  for (auto& r : servers) {
    const IceServer& server = config.iceServers[r.server];
    if (server.type == IceServer::Type::Stun)
      ice->addStunServer(r.address);
    else
      ice->addTurnServer(IceAgent::TurnServer{r.address, server.username, server.password});
  }
  // The thread's own shared pointer keeps this object alive until run() has returned, even when
  // the public object is already gone.
  auto self = shared_from_this();
  // Counted before the thread exists, so cleanup() cannot see a count without it while it is
  // starting.
  threadStarted();
  thread = std::thread([self] {
    self->run();
    threadFinished();
  });
}

static void copyTransport(const PeerConnection::Impl& pc, Description& d) {
  d.setIceAttributes(pc.ufrag, pc.pwd);
  d.setFingerprint(pc.cert->fingerprint());
}

Description PeerConnection::Impl::makeOffer() {
  Description d;
  d.setType(Description::Type::Offer);
  copyTransport(*this, d);
  // Leaves the choice of the DTLS role to the answerer.
  d.setRole(Description::Role::ActPass);
  for (auto& t : tracks) {
    Description::Media m = t->impl()->media;
    // SDP matches sections by position, so a closed track keeps its place as a removed section
    // instead of disappearing.
    if (t->impl()->closed) m.markRemoved();
    d.addMedia(m);
  }
  if (config.enableDataChannels) {
    // A mid adopted from the remote's application section is kept; the default applies only when
    // there is none yet.
    if (appMid.empty()) appMid = "data";
    d.addMedia(Description::Application(appMid));
  }
  return d;
}

// Answers section by section in the offer's order, since SDP pairs them by position. Data channels
// are accepted if enabled, and other sections that are neither audio nor video are refused. An
// audio or video section without a sending track becomes receive-only or inactive; one with a
// sending track gets a direction that mirrors the offer.
Description PeerConnection::Impl::makeAnswer(const Description& offer) {
  Description d;
  d.setType(Description::Type::Answer);
  copyTransport(*this, d);
  auto role = offer.role().value_or(Description::Role::ActPass);
  // Only an offerer that insists on being active makes us passive. ActPass or no role at all gives
  // Active, which makes this side the DTLS client.
  d.setRole(role == Description::Role::Active ? Description::Role::Passive : Description::Role::Active);
  for (int i = 0; i < offer.mediaCount(); ++i) {
    const auto& rm = offer.media(i);
    auto track = trackForMid(rm.mid());
    Description::Media m;
    if (track) {
      m = track->impl()->media;
    } else {
      m = Description::Media(rm.type(), rm.mid(), Description::Direction::Inactive);
    }
    bool av = rm.type() == "audio" || rm.type() == "video";
    if (rm.type() == "application" && config.enableDataChannels && !rm.isRemoved()) {
      appMid = rm.mid();
      d.addMedia(Description::Application(rm.mid()));
      continue;
    }
    if (!av) {
      // Application (data channel) and unknown sections are refused, keeping their protocol.
      d.addMedia(Description::Media::refusedCopy(rm));
      continue;
    }
    if (!track || !track->impl()->sending) {
      // Receive what the remote sends; copy its codecs so raw packets of any format arrive.
      Description::Media r(rm.type(), rm.mid(), Description::Direction::Inactive);
      for (int pt : rm.payloadTypes())
        if (auto* map = rm.rtpMap(pt); map && !map->format.empty()) r.addRtpMap(*map);
      // The mid extension is accepted back because handleRtp() uses it to place streams whose SSRC
      // was not declared.
      for (auto& a : rm.attributes())
        if (startsWith(a, "extmap:") && a.find("urn:ietf:params:rtp-hdrext:sdes:mid") != std::string::npos)
          r.addAttribute(a);
      if (track) {
        for (auto& s : m.ssrcs()) r.addSSRC(s.ssrc, s.cname, s.msid, s.trackId);
      }
      // SDP means sendrecv when no direction is given, so Unknown counts as sending here.
      auto rd = rm.direction();
      bool remoteSends = rd == Description::Direction::SendOnly || rd == Description::Direction::SendRecv ||
                         rd == Description::Direction::Unknown;
      r.setDirection(remoteSends ? Description::Direction::RecvOnly : Description::Direction::Inactive);
      m = r;
    } else {
      auto rd = rm.direction();
      bool remoteReceives = rd == Description::Direction::RecvOnly || rd == Description::Direction::SendRecv;
      bool remoteSends = rd == Description::Direction::SendOnly || rd == Description::Direction::SendRecv;
      // Mirrors the offer: its recvonly becomes our sendonly, its sendonly our recvonly, and
      // sendrecv stays sendrecv.
      m.setDirection(remoteReceives
                         ? (remoteSends ? Description::Direction::SendRecv : Description::Direction::SendOnly)
                         : (remoteSends ? Description::Direction::RecvOnly : Description::Direction::Inactive));
    }
    if (rm.isRemoved()) m.markRemoved();
    d.addMedia(m);
  }
  return d;
}

void PeerConnection::Impl::emitLocal(Description d) {
  // Candidates are gathered once, so those already found are carried over into each new
  // description.
  if (local) {
    for (auto& c : local->candidates()) d.addCandidate(c);
    d.setEndOfCandidates(local->endOfCandidates());
  }
  // Stored before gathering starts, because flush() adds the candidates it hears of to this copy.
  // The description's callback is queued first too, so the application sees the description before
  // any candidate that belongs to it.
  local = d;
  if (localDescriptionCb) pending.push_back([cb = localDescriptionCb, d] { cb(d); });
  int64_t now = ivra::steadyMs();
  if (gathering == GatheringState::New) {
    gathering = GatheringState::InProgress;
    if (gatheringCb) pending.push_back([cb = gatheringCb] { cb(GatheringState::InProgress); });
    ice->gather(now);
  }
  if (state == State::New) setState(State::Connecting);
  flush(now);
}

void PeerConnection::Impl::applyRemote(const Description& d) {
  int64_t now = ivra::steadyMs();
  // Both checks come before any change, so a refused description leaves the agent and the tracks
  // as they were.
  if (!d.iceUfrag() || !d.icePwd()) throw std::invalid_argument("remote description without ICE credentials");
  if (!d.fingerprint()) throw std::invalid_argument("remote description without fingerprint");
  // Credentials are set once and ahead of the candidates below. A different ufrag later on is
  // logged and the first one stays in use.
  if (!ice->hasRemoteCredentials()) {
    ice->setRemoteCredentials(*d.iceUfrag(), *d.icePwd(), d.iceLite());
  } else if (remote && remote->iceUfrag() != d.iceUfrag()) {
    log(LogLevel::Warning, "remote ICE restart is not supported; keeping the current transport");
  }
  remoteFingerprint = *d.fingerprint();
  for (auto& c : d.candidates()) ice->addRemoteCandidate(c, now);
  if (d.endOfCandidates()) ice->setRemoteGatheringDone();
  for (int i = 0; i < d.mediaCount(); ++i) {
    const auto& m = d.media(i);
    for (auto& s : m.ssrcs()) ssrcToMid[s.ssrc] = m.mid();
    // 5000 is assumed when the section names no SCTP port.
    if (m.type() == "application" && !m.isRemoved()) remoteSctpPort = m.sctpPort().value_or(5000);
    for (auto& a : m.attributes()) {
      if (!startsWith(a, "extmap:") || a.find("urn:ietf:params:rtp-hdrext:sdes:mid") == std::string::npos) continue;
      // Skips the 7 characters of "extmap:". From "4/sendonly urn:..." the first word is
      // 4/sendonly, and the part before the slash gives id 4.
      auto w = splitWords(std::string_view(a).substr(7));
      if (!w.empty())
        if (auto id = parseUnsigned(w[0].substr(0, w[0].find('/')), 255)) midExtension = int(*id);
    }
    if (auto t = trackForMid(m.mid())) {
      if (!m.ssrcs().empty()) t->impl()->remoteSsrc = m.ssrcs()[0].ssrc;
      if (m.isRemoved() && !t->impl()->closed) {
        // The remote removed the section, which closes our track. Its callback is queued rather
        // than called, as the connection's lock is held here.
        t->impl()->closed = true;
        std::lock_guard<std::mutex> l(t->impl()->cbMutex);
        if (t->impl()->closedCb) pending.push_back(t->impl()->closedCb);
      }
    }
  }
}

// The DTLS role, the remote port and the section's mid arrive in an order that depends on who
// offers. This is therefore called from several places and does nothing until all are known or
// once the transport exists.
void PeerConnection::Impl::ensureSctp() {
  if (sctp || !config.enableDataChannels || !remoteSctpPort || !dtlsClient || appMid.empty()) return;
  // This object owns the transport, so a strong pointer in the lambda would make a cycle.
  std::weak_ptr<Impl> weak = weak_from_this();
  sctp = std::make_shared<SctpTransport>(*dtlsClient, 5000, uint16_t(*remoteSctpPort), [weak] {
    if (auto self = weak.lock()) self->wake.signal();
  });
}

void PeerConnection::Impl::startDtlsIfReady(int64_t now) {
  // Comes before the DTLS session, so that flush() finds an SCTP transport to start when the
  // handshake completes.
  ensureSctp();
  // Needs the role and the peer's fingerprint, and runs once; callers may try it whenever one of
  // them might have become known.
  if (dtls || !dtlsClient || remoteFingerprint.empty()) return;
  bool gcm = SrtpSession::gcmAvailable();
  dtls = std::make_unique<DtlsSession>(cert, *dtlsClient, remoteFingerprint, gcm);
  std::vector<binary> early;
  early.swap(earlyDtls);
  if (*dtlsClient) {
    // While ICE is still checking, the handshake waits; flush() then starts it on the Connected
    // event.
    if (ice->state() == IceAgent::State::Connected) startDtlsClient(now);
  } else {
    // The peer's first flight, if it came before the description that made us the server.
    for (auto& d : early) dtls->handleDatagram(d.data(), d.size(), now);
  }
}

// A round trip of 90 ms gives 180 ms, one of 20 ms is raised to 50 and one of 300 ms is cut to
// 400. Without a measured round trip the session keeps its own setting.
void PeerConnection::Impl::startDtlsClient(int64_t now) {
  // A server that is not ready yet drops the first flight (its side of ICE may still be checking),
  // so the first retransmission comes after two round trips of the selected pair, not at 400 ms.
  if (auto rtt = ice->selectedRttMs()) dtls->setInitialRetransmitMs(std::clamp(2 * *rtt, 50, 400));
  dtls->start(now);
}

void PeerConnection::Impl::openTracks() {
  for (auto& t : tracks) {
    auto ti = t->impl();
    if (ti->closed || ti->open) continue;
    // Set before cbMutex is taken. A listener that registers at the same moment is then either
    // found here or sees open itself in onOpen(), and openReported keeps the two from both
    // reporting.
    ti->open = true;
    std::lock_guard<std::mutex> l(ti->cbMutex);
    if (ti->openCb && !ti->openReported) {
      ti->openReported = true;
      pending.push_back(ti->openCb);
    }
  }
}

// Carries data between the layers with the mutex held, round after round, until the agent has
// neither events nor datagrams left. One round can feed the next: an ICE event starts the DTLS
// handshake, whose first flight is picked up at the top of the following round. The limit of 8
// bounds the time spent under the lock.
void PeerConnection::Impl::flush(int64_t now) {
  for (int round = 0; round < 8; ++round) {
    bool again = false;
    if (dtls) {
      // SCTP runs inside DTLS. Decrypted records go in first, and its replies are encrypted before
      // the DTLS output is drained below, so they can leave in the same round.
      if (sctp) {
        while (auto r = dtls->pollReceived()) sctp->handleInput(*r);
        for (auto& p : sctp->takeOutput()) dtls->send(p.data(), p.size());
      }
      // Flights wait in the session until ICE has a pair to send them on (a server that answers a
      // kept ClientHello may be ahead of its own checks).
      if (ice->selectedRemote())
        while (auto d = dtls->pollTransmit()) ice->send(d->data(), d->size());
      if (dtls->state() == DtlsSession::State::Connected && !srtp.ready()) {
        if (!srtp.start(dtls->srtpKeys())) {
          log(LogLevel::Error, "SRTP start failed");
          setState(State::Failed);
        } else {
          log(LogLevel::Info, std::string("DTLS-SRTP connected, ") + srtpProfileName(dtls->srtpKeys().profile));
          if (sctp && !sctp->start()) log(LogLevel::Error, "SCTP start failed");
          // SRTP is ready by now, so tracks can send as soon as they open. The state change is
          // queued before the tracks' open callbacks and is therefore seen first.
          setState(State::Connected);
          openTracks();
        }
      } else if (dtls->state() == DtlsSession::State::Failed && state != State::Failed) {
        log(LogLevel::Error, "DTLS failed: " + dtls->error());
        setState(State::Failed);
      } else if (dtls->state() == DtlsSession::State::Closed && state != State::Closed) {
        log(LogLevel::Info, "DTLS closed by the peer");
        // The I/O thread goes on running after this, dropping what arrives, until close() stops
        // it.
        closeLocked();
      }
    }
    while (auto e = ice->pollEvent()) {
      again = true;
      switch (e->kind) {
        case IceAgent::Event::Kind::LocalCandidate: {
          Candidate c = e->candidate;
          // One transport serves every section, so each candidate is labelled with the mid of the
          // first one.
          if (local && local->mediaCount() > 0) c.setMid(local->media(0).mid());
          if (local) local->addCandidate(c);
          if (localCandidateCb) pending.push_back([cb = localCandidateCb, c] { cb(c); });
          break;
        }
        case IceAgent::Event::Kind::GatheringDone:
          gathering = GatheringState::Complete;
          if (local) local->setEndOfCandidates(true);
          if (gatheringCb) pending.push_back([cb = gatheringCb] { cb(GatheringState::Complete); });
          break;
        case IceAgent::Event::Kind::SelectedPair:
          selected = e->text;
          log(LogLevel::Info, "ICE selected " + e->text);
          break;
        case IceAgent::Event::Kind::StateChanged:
          log(LogLevel::Debug, std::string("ICE ") + iceStateName(e->state));
          if (e->state == IceAgent::State::Connected) {
            // Only a client that has not begun starts here; when ICE recovers later, the running
            // session is kept.
            if (dtls && dtls->client() && dtls->state() == DtlsSession::State::New) startDtlsClient(now);
            // Restores the state after a disconnection. On the first connection SRTP has no keys
            // yet, and Connected is set when DTLS finishes.
            if (srtp.ready()) setState(State::Connected);
          } else if (e->state == IceAgent::State::Disconnected) {
            // A setback while still connecting is not reported as a disconnection, since there was
            // no connection to lose.
            if (state == State::Connected) setState(State::Disconnected);
          } else if (e->state == IceAgent::State::Failed) {
            setState(State::Failed);
          }
          break;
      }
    }
    while (auto t = ice->pollTransmit()) {
      again = true;
      // The range test also covers the time after run() has closed and cleared the sockets.
      if (t->socket >= 0 && size_t(t->socket) < sockets.size())
        ivra::udpSend(sockets[size_t(t->socket)], t->to, t->data.data(), t->data.size());
    }
    if (!again) break;
  }
}

// Takes one whole unencrypted RTP or RTCP packet, by value because it is encrypted in place; the
// mutex must be held. Returns false without keys, when encryption fails or when the agent has no
// usable pair. The agent's queue is written to the sockets right here, so media does not wait for
// the I/O thread to wake.
bool PeerConnection::Impl::sendPacket(binary packet) {
  if (!srtp.ready() || !ice) return false;
  bool ok = isRtcp(packet.data(), packet.size()) ? srtp.protectRtcp(packet) : srtp.protectRtp(packet);
  if (!ok) return false;
  ok = ice->send(packet.data(), packet.size());
  while (auto t = ice->pollTransmit())
    if (t->socket >= 0 && size_t(t->socket) < sockets.size())
      ivra::udpSend(sockets[size_t(t->socket)], t->to, t->data.data(), t->data.size());
  return ok;
}

// The lambdas hold a bare this and rely on the mutex being held, so a context must not outlive the
// locked call it was made for.
MediaContext PeerConnection::Impl::context(Track::Impl* t, int64_t now) {
  MediaContext ctx;
  ctx.sendRaw = [this](binary p) { sendPacket(std::move(p)); };
  ctx.defer = [this](std::function<void()> f) { pending.push_back(std::move(f)); };
  ctx.nowMs = now;
  ctx.ntpNow = ntpNow();
  ctx.localSsrc = t ? t->localSsrc : 0;
  return ctx;
}

void PeerConnection::Impl::handleDatagram(int socket, const Address& from, const uint8_t* data, size_t size,
                                          int64_t now) {
  auto app = ice->handlePacket(socket, from, data, size, now);
  if (app) handleApp(std::move(*app), now);
}

void PeerConnection::Impl::handleApp(binary data, int64_t now) {
  switch (classify(data.data(), data.size())) {
    case PacketKind::Dtls:
      // A role and fingerprint may have become known since the last attempt, so the session is
      // tried again before the packet is set aside.
      if (!dtls) startDtlsIfReady(now);
      if (dtls)
        dtls->handleDatagram(data.data(), data.size(), now);
      else if (earlyDtls.size() < kEarlyDtlsPackets && data.size() <= kEarlyDtlsBytes)
        earlyDtls.push_back(std::move(data));  // kept until the remote description says who is the server
      break;
    case PacketKind::Rtp:
      // Media that arrives before the keys, or that does not decrypt, is dropped without a reply.
      if (srtp.ready() && srtp.unprotectRtp(data)) handleRtp(std::move(data), now);
      break;
    case PacketKind::Rtcp:
      if (srtp.ready() && srtp.unprotectRtcp(data)) handleRtcp(std::move(data), now);
      break;
    default: break;
  }
}

// Looks for the track in three steps: a known SSRC, the mid header extension, then the only open
// section that can receive this payload type. A match from the second or third step is stored in
// ssrcToMid, so later packets take the first path even when they no longer carry the extension.
void PeerConnection::Impl::handleRtp(binary packet, int64_t now) {
  auto h = parseRtp(packet.data(), packet.size());
  if (!h) return;
  std::shared_ptr<Track> track;
  auto it = ssrcToMid.find(h->ssrc);
  if (it != ssrcToMid.end()) track = trackForMid(it->second);
  if (!track && midExtension > 0) {
    if (auto mid = rtpHeaderExtension(packet.data(), packet.size(), midExtension)) {
      std::string m(mid->begin(), mid->end());
      track = trackForMid(m);
      if (track) ssrcToMid[h->ssrc] = m;
    }
  }
  if (!track) {
    // One receiving section that lists this payload type takes the stream.
    std::shared_ptr<Track> only;
    int count = 0;
    for (auto& t : tracks) {
      auto ti = t->impl();
      if (ti->closed || ti->media.direction() == Description::Direction::SendOnly) continue;
      if (ti->media.rtpMap(h->payloadType)) {
        only = t;
        ++count;
      }
    }
    // With two or more candidates the payload type decides nothing, and the stream stays without a
    // track.
    if (count == 1) {
      track = only;
      ssrcToMid[h->ssrc] = track->impl()->mid;
    }
  }
  // Receive statistics (RFC 3550 A.1, simplified).
  RecvStats& s = recv[h->ssrc];
  if (!s.started) {
    s.started = true;
    s.ssrc = h->ssrc;
    s.maxSeq = h->sequence;
    s.baseSeq = h->sequence;
  } else {
    // Distance modulo 65536; below 32768 the packet is not older. After 65534, sequence 1 gives 3:
    // it becomes the maximum and, being the smaller number, adds a cycle. A late 65530 then gives
    // 65529 and leaves the maximum alone.
    uint16_t delta = uint16_t(h->sequence - s.maxSeq);
    if (delta < 0x8000) {
      if (h->sequence < s.maxSeq) s.cycles += 65536;
      s.maxSeq = h->sequence;
    }
  }
  s.received++;
  // Placed after the statistics, so streams without a track still appear in the receiver reports.
  if (!track) return;
  auto ti = track->impl();
  if (ti->closed) return;
  if (ti->remoteSsrc == 0) ti->remoteSsrc = h->ssrc;
  std::function<void(binary)> cb;
  {
    std::lock_guard<std::mutex> l(ti->cbMutex);
    cb = ti->messageCb;
  }
  // Queued in order of arrival and run without the lock. The lambda is mutable so that it can move
  // the packet on to the callback.
  if (cb) pending.push_back([cb, p = std::move(packet)]() mutable { cb(std::move(p)); });
  (void)now;
}

void PeerConnection::Impl::handleRtcp(binary packet, int64_t now) {
  auto parsed = rtcp::parse(packet.data(), packet.size());
  if (!parsed.valid) return;
  if (parsed.senderInfo && parsed.senderSsrc) {
    auto it = recv.find(*parsed.senderSsrc);
    if (it != recv.end()) {
      // The middle 32 bits of the 64-bit NTP time, which is the form a report block sends back.
      it->second.lastSr = uint32_t(parsed.senderInfo->ntp >> 16);
      it->second.lastSrAt = now;
    }
  }
  for (auto& t : tracks) {
    auto ti = t->impl();
    if (!ti->handler || ti->closed) continue;
    ti->handler->runIncomingRtcp(packet, parsed, context(ti.get(), now));
  }
}

void PeerConnection::Impl::sendReceiverReports(int64_t now) {
  if (!srtp.ready() || recv.empty()) return;
  std::vector<rtcp::ReportBlock> blocks;
  for (auto& [ssrc, s] : recv) {
    rtcp::ReportBlock b;
    b.ssrc = ssrc;
    uint32_t extMax = s.cycles + s.maxSeq;
    // Counts both ends: a first sequence of 101 and a highest of 110 give 10 expected packets.
    uint32_t expected = extMax - s.baseSeq + 1;
    // Signed, because duplicates can push the received count above the expected one.
    int64_t lost = int64_t(expected) - int64_t(s.received);
    // The field in the report is a signed 24-bit number, hence the limits.
    b.cumulativeLost = int32_t(std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF));
    uint32_t expInt = expected - s.expectedPrior, recInt = s.received - s.receivedPrior;
    s.expectedPrior = expected;
    s.receivedPrior = s.received;
    int64_t lostInt = int64_t(expInt) - int64_t(recInt);
    // Loss in 256ths: 2 lost of 10 give 512 / 10 = 51. The expected count grows only when a packet
    // arrives, so at least one was received in such an interval and the quotient stays below 256.
    // A surplus from duplicates counts as no loss.
    b.fractionLost = (expInt == 0 || lostInt <= 0) ? 0 : uint8_t((lostInt << 8) / expInt);
    b.highestSeq = extMax;
    b.lastSr = s.lastSr;
    // In units of 1/65536 second, so 500 ms give 32768; 0 means no sender report has come from
    // this stream.
    b.delaySinceLastSr = s.lastSrAt ? uint32_t((now - s.lastSrAt) * 65536 / 1000) : 0;
    blocks.push_back(b);
    // The report count in the RTCP header has five bits, so one packet holds at most 31 blocks.
    if (blocks.size() == 31) break;
  }
  binary rr = rtcp::buildReceiverReport(rrSsrc, blocks);
  binary sdes = rtcp::buildSdesCname(rrSsrc, "ivra-rtc");
  // A compound RTCP packet starts with the report and must carry a CNAME, so the two are joined.
  rr.insert(rr.end(), sdes.begin(), sdes.end());
  sendPacket(std::move(rr));
}

// Closes from the top down: SCTP's last packets go into DTLS, the DTLS closing records into ICE
// and the agent's datagrams out to the sockets. Each layer is drained before the one beneath it
// closes, or its farewell would be lost. The mutex must be held, and a second call does nothing.
void PeerConnection::Impl::closeLocked() {
  if (state == State::Closed) return;
  if (sctp) {
    sctp->close();
    for (auto& p : sctp->takeOutput())
      if (dtls) dtls->send(p.data(), p.size());
    auto s = sctp;
    // Dispatching runs later without the lock, and the captured pointer keeps the transport alive
    // until then.
    pending.push_back([s] { s->dispatch(nullptr); });
  }
  if (dtls) {
    dtls->close();
    while (auto d = dtls->pollTransmit()) ice->send(d->data(), d->size());
  }
  if (ice) {
    ice->close();
    while (auto t = ice->pollTransmit())
      if (t->socket >= 0 && size_t(t->socket) < sockets.size())
        ivra::udpSend(sockets[size_t(t->socket)], t->to, t->data.data(), t->data.size());
  }
  for (auto& t : tracks) {
    auto ti = t->impl();
    ti->open = false;
    // The exchange makes sure that, between this and Track::close(), just one side reports the
    // closing.
    if (!ti->closed.exchange(true)) {
      std::lock_guard<std::mutex> l(ti->cbMutex);
      if (ti->closedCb) pending.push_back(ti->closedCb);
    }
  }
  // Comes last, so the tracks' closed callbacks are queued ahead of the state change.
  setState(State::Closed);
}

// The I/O loop: works out the next deadline under the lock, sleeps in poll without it, then
// handles input, timers and output under the lock and finally runs callbacks without it.
void PeerConnection::Impl::run() {
  std::vector<uint8_t> buf(65536);
  while (!stop) {
    int64_t now = ivra::steadyMs();
    int wait = 500;
    {
      std::lock_guard<std::mutex> l(mutex);
      if (ice) {
        int64_t next = ice->nextTimeout(now);
        if (dtls) {
          int64_t d = dtls->nextTimeout(now);
          // A negative value means that the session has no deadline.
          if (d >= 0) next = std::min(next, d);
        }
        if (srtp.ready()) next = std::min(next, nextRr);
        // At least 1 ms keeps an overdue deadline from turning the loop into a busy spin; at most
        // 500 ms bounds how long it can sleep.
        wait = int(std::clamp<int64_t>(next - now, 1, 500));
      }
    }
    std::vector<ivra::PollItem> items(sockets.size() + 1);
    for (size_t i = 0; i < sockets.size(); ++i) items[i].socket = sockets[i];
    items.back().socket = wake.socket();
    ivra::poll(items, wait);
    // close() sets stop and signals the wake-up socket, so this check ends the loop before any
    // more input is handled.
    if (stop) break;
    if (items.back().readable) wake.drain();
    {
      std::lock_guard<std::mutex> l(mutex);
      // Read again, because the poll may have slept for up to half a second.
      now = ivra::steadyMs();
      for (size_t i = 0; i < sockets.size(); ++i) {
        if (!items[i].readable) continue;
        // At most 256 datagrams per socket and round, so a busy socket cannot hold up the others
        // or the timers.
        for (int k = 0; k < 256; ++k) {
          Address from;
          int n = ivra::udpReceive(sockets[i], buf.data(), buf.size(), &from);
          if (n < 0) break;
          // After closing, datagrams are still read but dropped; left unread they would make each
          // poll return at once.
          if (state != State::Closed) handleDatagram(int(i), from, buf.data(), size_t(n), now);
        }
      }
      if (state != State::Closed && ice) {
        ice->handleTimeout(now);
        if (dtls) dtls->handleTimeout(now);
        if (srtp.ready() && now >= nextRr) {
          sendReceiverReports(now);
          nextRr = now + 1000;
        }
        flush(now);
      }
    }
    runPending();
    std::shared_ptr<SctpTransport> s;
    std::function<void(std::shared_ptr<DataChannel>)> cb;
    {
      std::lock_guard<std::mutex> l(mutex);
      s = sctp;
      cb = dataChannelCb;
    }
    // Given the application's callback, so it runs on a copied pointer without the connection's
    // lock.
    if (s) s->dispatch(cb);
  }
  // The sockets are closed on the thread that polls them, after its last poll, and under the lock
  // because senders look them up by index.
  std::lock_guard<std::mutex> l(mutex);
  for (auto s : sockets) ivra::closeSocket(s);
  sockets.clear();
}

// ---------------------------------------------------------------------------------------------
// Public calls

PeerConnection::PeerConnection() : PeerConnection(Configuration{}) {}
PeerConnection::PeerConnection(Configuration config) : impl_(std::make_shared<Impl>(std::move(config))) {}

PeerConnection::~PeerConnection() {
  // Callbacks go first, so the connection's own are not called during destruction. Tracks keep
  // theirs, and a closed callback set on one still runs from close().
  resetCallbacks();
  close();
}

void PeerConnection::close() {
  {
    std::lock_guard<std::mutex> l(impl_->mutex);
    impl_->closeLocked();
  }
  // Runs the closing callbacks on the caller's thread, before it waits for the I/O thread.
  impl_->runPending();
  impl_->stop = true;
  impl_->wake.signal();
  if (impl_->thread.joinable()) {
    // Called from a callback on the I/O thread, a join would wait for itself, so the thread is
    // detached and ends by itself after this callback returns.
    if (impl_->thread.get_id() == std::this_thread::get_id())
      impl_->thread.detach();
    else
      impl_->thread.join();
  }
}

void PeerConnection::setLocalDescription(Description::Type type) {
  std::vector<Impl::ResolvedServer> servers;
  if (impl_->state != State::Closed) servers = impl_->resolveIceServers();
  {
    std::lock_guard<std::mutex> l(impl_->mutex);
    if (impl_->state == State::Closed) throw std::logic_error("connection closed");
    // Unspec means an answer while a remote offer waits and an offer otherwise.
    bool answer = type == Description::Type::Answer || (type == Description::Type::Unspec && impl_->remoteOfferPending);
    if (answer) {
      if (!impl_->remoteOfferPending || !impl_->remote) throw std::logic_error("no remote offer to answer");
      Description a = impl_->makeAnswer(*impl_->remote);
      impl_->remoteOfferPending = false;
      // Set before startDtlsIfReady() below, which does nothing while the role is unknown.
      impl_->dtlsClient = a.role() == Description::Role::Active;
      impl_->emitLocal(a);
      impl_->startDtlsIfReady(ivra::steadyMs());
    } else {
      impl_->ensureTransport(true, servers);
      impl_->emitLocal(impl_->makeOffer());
    }
  }
  // Makes the I/O thread wake and work out its sleep again, since the change may have brought
  // nearer deadlines.
  impl_->wake.signal();
  impl_->runPending();
}

void PeerConnection::setRemoteDescription(const Description& description) {
  // Only an offer can start the transport.
  std::vector<Impl::ResolvedServer> servers;
  if (impl_->state != State::Closed && description.type() != Description::Type::Answer)
    servers = impl_->resolveIceServers();
  {
    std::lock_guard<std::mutex> l(impl_->mutex);
    auto& pc = *impl_;
    if (pc.state == State::Closed) throw std::logic_error("connection closed");
    Description::Type type = description.type();
    // Without a stated type, the description is an answer if our own offer is open, and otherwise
    // an offer.
    if (type == Description::Type::Unspec)
      type = pc.local && pc.local->type() == Description::Type::Offer && !pc.remoteOfferPending
                 ? Description::Type::Answer
                 : Description::Type::Offer;
    if (type != Description::Type::Offer && type != Description::Type::Answer)
      throw std::invalid_argument("unsupported description type");
    if (type == Description::Type::Answer) {
      if (!pc.local || pc.local->type() != Description::Type::Offer) throw std::logic_error("answer without an offer");
      // Runs before remote is replaced, because it compares the new ufrag with that of the
      // previous description.
      pc.applyRemote(description);
      pc.remote = description;
      pc.remote->setType(type);
      auto role = description.role().value_or(Description::Role::Active);
      // A passive peer makes us the client, and a missing role is read as active, which makes us
      // the server. A role settled earlier is kept.
      if (!pc.dtlsClient) pc.dtlsClient = role == Description::Role::Passive;
      pc.startDtlsIfReady(ivra::steadyMs());
    } else {
      pc.ensureTransport(false, servers);
      pc.applyRemote(description);
      pc.remote = description;
      pc.remote->setType(type);
      pc.remoteOfferPending = true;
      // A receiving track for every new audio or video section.
      for (int i = 0; i < description.mediaCount(); ++i) {
        const auto& m = description.media(i);
        if ((m.type() != "audio" && m.type() != "video") || m.isRemoved()) continue;
        if (auto existing = pc.trackForMid(m.mid())) {
          // A live track already stands for this section, so a repeated offer does not announce it
          // again.
          if (!existing->impl()->closed) continue;
          // A disabled section brought back: a new track replaces the closed one.
          pc.tracks.erase(std::find(pc.tracks.begin(), pc.tracks.end(), existing));
        }
        auto ti = std::make_shared<Track::Impl>();
        ti->pc = impl_;
        ti->mid = m.mid();
        Description::Media mine(m.type(), m.mid(), Description::Direction::RecvOnly);
        for (int pt : m.payloadTypes())
          if (auto* map = m.rtpMap(pt); map && !map->format.empty()) mine.addRtpMap(*map);
        ti->media = mine;
        if (!m.ssrcs().empty()) ti->remoteSsrc = m.ssrcs()[0].ssrc;
        auto track = std::make_shared<Track>(ti);
        pc.tracks.push_back(track);
        // Queued before the tracks are opened. On a running connection the track may be open by
        // the time this callback calls onOpen(), which then reports it at once.
        if (pc.trackCb) pc.pending.push_back([cb = pc.trackCb, track] { cb(track); });
        if (pc.srtp.ready()) pc.openTracks();
      }
      // With automatic negotiation off, remoteOfferPending stays set until the application calls
      // setLocalDescription().
      if (!pc.config.disableAutoNegotiation) {
        Description a = pc.makeAnswer(description);
        pc.remoteOfferPending = false;
        pc.dtlsClient = a.role() == Description::Role::Active;
        pc.emitLocal(a);
        pc.startDtlsIfReady(ivra::steadyMs());
      }
    }
    pc.flush(ivra::steadyMs());
  }
  impl_->wake.signal();
  impl_->runPending();
}

void PeerConnection::addRemoteCandidate(const Candidate& candidate) {
  {
    std::lock_guard<std::mutex> l(impl_->mutex);
    // Candidates are usable only with the remote credentials, which come with the description.
    if (!impl_->remote || !impl_->ice) throw std::invalid_argument("no remote description");
    impl_->ice->addRemoteCandidate(candidate, ivra::steadyMs());
    impl_->flush(ivra::steadyMs());
  }
  impl_->wake.signal();
  impl_->runPending();
}

std::optional<Description> PeerConnection::localDescription() const {
  std::lock_guard<std::mutex> l(impl_->mutex);
  return impl_->local;
}

std::optional<Description> PeerConnection::remoteDescription() const {
  std::lock_guard<std::mutex> l(impl_->mutex);
  return impl_->remote;
}

std::shared_ptr<Track> PeerConnection::addTrack(const Description::Media& media) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  if (impl_->state == State::Closed) throw std::logic_error("connection closed");
  if (auto existing = impl_->trackForMid(media.mid())) {
    // A section the remote offered: our media (codecs, SSRCs, direction) answers it.
    auto ei = existing->impl();
    if (!ei->closed) {
      // The same Track object is kept, so callbacks and handlers already set on it stay in force.
      ei->media = media;
      auto dir = media.direction();
      ei->sending = dir == Description::Direction::SendOnly || dir == Description::Direction::SendRecv;
      if (!media.ssrcs().empty()) ei->localSsrc = media.ssrcs()[0].ssrc;
      return existing;
    }
  }
  auto ti = std::make_shared<Track::Impl>();
  ti->pc = impl_;
  ti->mid = media.mid();
  ti->media = media;
  auto d = media.direction();
  ti->sending = d == Description::Direction::SendOnly || d == Description::Direction::SendRecv;
  if (!media.ssrcs().empty()) {
    ti->localSsrc = media.ssrcs()[0].ssrc;
  }
  auto track = std::make_shared<Track>(ti);
  impl_->tracks.push_back(track);
  // openTracks() ran when SRTP started, so a track added afterwards has to be opened here.
  if (impl_->srtp.ready()) impl_->openTracks();
  return track;
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const std::string& label, const std::string& protocol) {
  std::shared_ptr<DataChannel> ch;
  {
    std::lock_guard<std::mutex> l(impl_->mutex);
    if (!impl_->config.enableDataChannels) throw std::logic_error("data channels are not enabled");
    // The descriptions may have been exchanged without a transport being made yet, so it is tried
    // once more before giving up.
    impl_->ensureSctp();
    if (!impl_->sctp) throw std::logic_error("data channels need the descriptions exchanged first");
    ch = impl_->sctp->createChannel(label, protocol);
  }
  impl_->wake.signal();
  return ch;
}

void PeerConnection::onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->dataChannelCb = std::move(cb);
}

PeerConnection::State PeerConnection::state() const { return impl_->state.load(); }
PeerConnection::GatheringState PeerConnection::gatheringState() const { return impl_->gathering.load(); }
std::string PeerConnection::selectedPair() const {
  std::lock_guard<std::mutex> l(impl_->mutex);
  return impl_->selected;
}

void PeerConnection::onLocalDescription(std::function<void(Description)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->localDescriptionCb = std::move(cb);
}
void PeerConnection::onLocalCandidate(std::function<void(Candidate)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->localCandidateCb = std::move(cb);
}
void PeerConnection::onStateChange(std::function<void(State)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->stateCb = std::move(cb);
}
void PeerConnection::onGatheringStateChange(std::function<void(GatheringState)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->gatheringCb = std::move(cb);
}
void PeerConnection::onTrack(std::function<void(std::shared_ptr<Track>)> cb) {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->trackCb = std::move(cb);
}

void PeerConnection::resetCallbacks() {
  std::lock_guard<std::mutex> l(impl_->mutex);
  impl_->localDescriptionCb = nullptr;
  impl_->localCandidateCb = nullptr;
  impl_->stateCb = nullptr;
  impl_->gatheringCb = nullptr;
  impl_->trackCb = nullptr;
  impl_->dataChannelCb = nullptr;
  // Also drops calls that were queued but have not run yet, those of tracks included.
  impl_->pending.clear();
}

// ---------------------------------------------------------------------------------------------
// Track calls that need the connection

bool Track::send(const uint8_t* data, size_t size) {
  // Holding the shared pointer keeps the connection's internals alive for the whole call.
  auto pc = impl_->pc.lock();
  if (!pc || !isOpen()) return false;
  {
    std::lock_guard<std::mutex> l(pc->mutex);
    // Tested again under the lock, as the connection may have closed since isOpen() was asked.
    if (!pc->srtp.ready() || pc->state == PeerConnection::State::Closed) return false;
    std::vector<binary> messages;
    messages.emplace_back(data, data + size);
    // The handlers may turn one frame into several packets, append a report or leave nothing; an
    // empty batch makes the result false.
    if (impl_->handler) impl_->handler->runOutgoing(messages, pc->context(impl_.get(), ivra::steadyMs()));
    bool ok = !messages.empty();
    for (auto& m : messages) {
      // For raw RTP without a declared SSRC, the first packet supplies it, so that handlers can
      // match key frame requests to this track.
      if (!isRtcp(m.data(), m.size()) && impl_->localSsrc == 0)
        if (auto h = parseRtp(m.data(), m.size())) impl_->localSsrc = h->ssrc;
      // The send stands before && so that the remaining packets still go out after one has failed.
      ok = pc->sendPacket(std::move(m)) && ok;
    }
    if (pc->pending.empty()) return ok;
    pc->wake.signal();  // deferred callbacks run on the I/O thread
    return ok;
  }
}

bool Track::sendRtcp(const binary& packet) { return sendRtcp(packet.data(), packet.size()); }

bool Track::sendRtcp(const uint8_t* data, size_t size) {
  if (!isRtcp(data, size)) return false;
  auto pc = impl_->pc.lock();
  if (!pc || !isOpen()) return false;
  std::lock_guard<std::mutex> l(pc->mutex);
  if (!pc->srtp.ready() || pc->state == PeerConnection::State::Closed) return false;
  // Goes straight to encryption, past the handler chain.
  return pc->sendPacket(binary(data, data + size));
}

bool Track::requestKeyframe() {
  auto pc = impl_->pc.lock();
  if (!pc || !isOpen()) return false;
  std::lock_guard<std::mutex> l(pc->mutex);
  uint32_t media = impl_->remoteSsrc;
  // Nothing has been declared or received yet, so there is no stream to name in the request.
  if (media == 0) return false;
  return pc->sendPacket(rtcp::buildPli(pc->rrSsrc, media));
}

void Track::close() {
  auto pc = impl_->pc.lock();
  impl_->open = false;
  // The exchange lets one caller through; repeated calls, or a connection that closed first, end
  // here without a second callback.
  if (impl_->closed.exchange(true)) return;
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> l(impl_->cbMutex);
    cb = impl_->closedCb;
  }
  // Called directly on the caller's thread, after cbMutex is released.
  if (cb) cb();
}

void Track::setMediaHandler(std::shared_ptr<MediaHandler> handler) {
  auto pc = impl_->pc.lock();
  if (!pc) {
    // With the connection gone there is no I/O thread left to share the handler with, and no lock
    // to take.
    impl_->handler = std::move(handler);
    return;
  }
  std::lock_guard<std::mutex> l(pc->mutex);
  impl_->handler = std::move(handler);
}

std::shared_ptr<MediaHandler> Track::getMediaHandler() const {
  auto pc = impl_->pc.lock();
  if (!pc) return impl_->handler;
  std::lock_guard<std::mutex> l(pc->mutex);
  return impl_->handler;
}

}  // namespace rtc
