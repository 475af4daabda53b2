/*
 * Finds a working UDP path to a peer with ICE and keeps it alive without touching sockets or
 * clocks: callers pass in datagrams and the time, then drain pollTransmit() and pollEvent().
 * gather() asks STUN and TURN servers for further local addresses, and formPairs() matches locals
 * with remotes. handleTimeout() drives resends and paced checks, handlePacket() matches answers to
 * their transactions, and select() sets the pair that send() uses. Pairs refer to locals_ and
 * remotes_ by index, and relayed locals to turns_, so entries must not be removed or reordered.
 */
#include "rtc/ice_agent.h"

#include <algorithm>

#include "rtc/demux.h"

namespace rtc {

const char* iceStateName(IceAgent::State s) {
  switch (s) {
    case IceAgent::State::New: return "new";
    case IceAgent::State::Checking: return "checking";
    case IceAgent::State::Connected: return "connected";
    case IceAgent::State::Disconnected: return "disconnected";
    case IceAgent::State::Failed: return "failed";
    case IceAgent::State::Closed: return "closed";
  }
  return "?";
}

namespace {
constexpr int kTypeHost = 126, kTypePrflx = 110, kTypeSrflx = 100, kTypeRelay = 0;
constexpr uint8_t kUdp = 17;

// TURN requests (allocations, permissions) are resent after 500 ms, doubling up to 4 s, and given
// up after five transmissions.
constexpr int kTurnMaxTransmits = 5;
// Callers pass the count after incrementing it, so the first wait is 250 << 1 = 500 ms and the
// fourth and fifth are 4000 ms. A silent server is thus given up about 11.5 s after the first
// request.
int64_t turnRetransmitDelay(int transmits) { return int64_t(250) << std::min(transmits, 4); }

int typePreference(Candidate::Type t) {
  switch (t) {
    case Candidate::Type::Host: return kTypeHost;
    case Candidate::Type::PeerReflexive: return kTypePrflx;
    case Candidate::Type::ServerReflexive: return kTypeSrflx;
    default: return kTypeRelay;
  }
}
}  // namespace

IceAgent::IceAgent(std::string localUfrag, std::string localPwd, bool controlling, uint64_t tieBreaker)
    : ufrag_(std::move(localUfrag)), pwd_(std::move(localPwd)), controlling_(controlling), tieBreaker_(tieBreaker) {}

uint32_t IceAgent::candidatePriority(Candidate::Type type, int localPref) const {
  // The type fills the top byte and so outweighs the local preference, which the mask keeps out of
  // those bits. A host with preference 65535 gets 126 << 24 | 65535 << 8 | 255 = 2130706431.
  return uint32_t(typePreference(type)) << 24 | uint32_t(localPref & 0xFFFF) << 8 | uint32_t(256 - 1);
}

uint64_t IceAgent::pairPriority(const Pair& p) const {
  uint64_t l = locals_[p.local].candidate.priority(), r = remotes_[p.remote].candidate.priority();
  uint64_t g = controlling_ ? l : r, d = controlling_ ? r : l;
  // The smaller priority decides first, then the larger; the last bit separates mirrored pairs.
  // Both ends get the same number because each puts the controlling side's priority in g: g = 5
  // and d = 3 give (3 << 32) + 10 + 1. A role conflict therefore recomputes the pairs.
  return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

void IceAgent::addLocal(Local l, int64_t now) {
  // The type counts too: a loopback STUN server can report the host candidate's own address, and
  // that candidate is still kept.
  for (auto& x : locals_)
    if (x.address == l.address && x.relay == l.relay && x.candidate.type() == l.candidate.type()) return;
  locals_.push_back(l);
  bool signalled = !relayOnly_ || l.relay >= 0;
  if (gathering_ && signalled) events_.push_back(Event{Event::Kind::LocalCandidate, l.candidate});
  // Checks for a server-reflexive address would leave from the same socket as its host candidate,
  // so pairing it would only repeat those pairs.
  if (l.candidate.type() != Candidate::Type::ServerReflexive) formPairs(now);
}

void IceAgent::addLocalSocket(int socket, const Address& local) {
  sockets_.emplace_back(socket, local);
  Local l;
  l.socket = socket;
  l.address = local;
  // Earlier sockets rank higher: the first gets 65535, the second 65525. The size is read after
  // the append, hence the minus one.
  int pref = 65535 - int(sockets_.size() - 1) * 10;
  l.candidate = Candidate::make("1" + std::to_string(socket), 1, candidatePriority(Candidate::Type::Host, pref), local,
                                Candidate::Type::Host, std::nullopt, "");
  addLocal(l, 0);  // a host candidate: its pairs need no TURN permission, so no time
}

void IceAgent::addStunServer(const Address& server) { pendingStunServers_.push_back(server); }
void IceAgent::addTurnServer(const TurnServer& server) { pendingTurnServers_.push_back(server); }

void IceAgent::gather(int64_t now) {
  // Later calls do nothing, so servers must be added before the first one. Locals added earlier
  // are announced just below.
  if (gathering_) return;
  gathering_ = true;
  for (auto& l : locals_)
    if (!relayOnly_ || l.relay >= 0) events_.push_back(Event{Event::Kind::LocalCandidate, l.candidate});
  for (auto& [sock, addr] : sockets_) {
    for (auto& s : pendingStunServers_) {
      if (s.family != addr.family) continue;
      // A loopback socket reaches only a server on loopback (a local one, as in tests).
      if (addr.isLoopback() && !s.isLoopback()) continue;
      StunQuery q;
      q.server = s;
      q.socket = sock;
      q.tid = stun::randomTransactionId();
      q.nextSend = now;
      stunQueries_.push_back(q);
    }
  }
  for (auto& ts : pendingTurnServers_) {
    // One allocation per server, from the first socket of the server's family.
    for (auto& [sock, addr] : sockets_) {
      if (addr.family != ts.address.family) continue;
      if (addr.isLoopback() != ts.address.isLoopback()) continue;
      Turn t;
      t.server = ts;
      t.socket = sock;
      t.nextSend = now;
      t.tid = stun::randomTransactionId();
      turns_.push_back(t);
      break;
    }
  }
  checkGatheringDone();
}

// Gathering ends once each STUN query is answered or given up and each TURN server is allocated or
// failed; with no servers that is at once. gatheringDone_ keeps the event from being queued twice.
void IceAgent::checkGatheringDone() {
  if (!gathering_ || gatheringDone_) return;
  for (auto& q : stunQueries_)
    if (!q.done) return;
  for (auto& t : turns_)
    if (t.phase == Turn::Phase::Start || t.phase == Turn::Phase::Auth) return;
  gatheringDone_ = true;
  events_.push_back(Event{Event::Kind::GatheringDone, {}});
}

// Candidates may arrive before these: their pairs are formed then, but updateChecking() sends
// nothing until the credentials are known.
void IceAgent::setRemoteCredentials(const std::string& ufrag, const std::string& pwd, bool lite) {
  remoteUfrag_ = ufrag;
  remotePwd_ = pwd;
  remoteLite_ = lite;
  if (lite) controlling_ = true;  // a lite peer never controls
}

void IceAgent::addRemoteCandidate(const Candidate& c, int64_t now) {
  if (c.transport() != Candidate::Transport::Udp || c.component() != 1) return;
  auto addr = c.address();
  if (!addr || addr->port == 0) return;  // names (mDNS) are not resolved
  // A known address is left as it is, even one learnt as peer-reflexive from an early check, so
  // its pairs keep their state.
  for (auto& r : remotes_)
    if (r.address == *addr) return;
  if (remotes_.size() >= kMaxRemotes) return;  // hostile signalling cannot grow the check list without end
  remotes_.push_back(Remote{c, *addr});
  formPairs(now);
  if (state_ == State::New && hasRemoteCredentials()) {
    checkingSince_ = now;
    setState(State::Checking);
  }
}

void IceAgent::formPairs(int64_t now) {
  for (size_t l = 0; l < locals_.size(); ++l) {
    if (locals_[l].candidate.type() == Candidate::Type::ServerReflexive) continue;
    if (relayOnly_ && locals_[l].relay < 0) continue;
    for (size_t r = 0; r < remotes_.size(); ++r) {
      if (locals_[l].address.family != remotes_[r].address.family) continue;
      // Loopback only talks to loopback.
      if (locals_[l].relay < 0 && locals_[l].address.isLoopback() != remotes_[r].address.isLoopback()) continue;
      addPair(l, r, now);
    }
  }
}

void IceAgent::addPair(size_t local, size_t remote, int64_t now) {
  for (auto& p : pairs_)
    if (p.local == local && p.remote == remote) return;
  Pair p;
  // Indices rather than pointers, since both vectors can reallocate as they grow. A relayed pair
  // asks for its permission right away, because a TURN server drops traffic of peers without one.
  p.local = local;
  p.remote = remote;
  p.priority = pairPriority(p);
  pairs_.push_back(p);
  if (locals_[local].relay >= 0) ensurePermission(turns_[size_t(locals_[local].relay)], remotes_[remote].address, now);
}

// A server-reflexive entry shares the socket and negative relay of its host candidate, so the type
// test picks the one that really sends. Returns null when there is none, as before a relay is
// allocated.
const IceAgent::Local* IceAgent::localFor(int socket, int relay) const {
  for (auto& l : locals_)
    if (l.socket == socket && l.relay == relay &&
        (relay >= 0 ? l.candidate.type() == Candidate::Type::Relayed : l.candidate.type() == Candidate::Type::Host))
      return &l;
  return nullptr;
}

// Through a relay the payload travels in a Send indication to the TURN server, which names the
// peer inside; otherwise it goes out unchanged. Without an allocation it is dropped silently.
void IceAgent::sendRaw(const Local& via, const Address& to, binary data) {
  if (via.relay >= 0) {
    Turn& t = turns_[size_t(via.relay)];
    if (t.phase != Turn::Phase::Allocated) return;
    stun::Builder b(stun::kSend, stun::kIndication, stun::randomTransactionId());
    b.addXorAddress(stun::kXorPeerAddress, to);
    b.add(stun::kDataAttr, data.data(), data.size());
    out_.push_back(Transmit{t.socket, t.server.address, b.finish("", false)});
    return;
  }
  out_.push_back(Transmit{via.socket, to, std::move(data)});
}

void IceAgent::sendCheck(Pair& p, int64_t now, bool nominate) {
  const Local& l = locals_[p.local];
  // A resend keeps its transaction id, so a late answer to an earlier copy still matches. A new
  // attempt or a changed nominate flag takes a fresh id, so that the answer to a plain check
  // cannot pass for a nomination.
  if (p.state != PairState::InProgress || nominate != p.nominateSent) {
    p.tid = stun::randomTransactionId();
    p.transmits = 0;
    p.firstSent = now;
  }
  p.state = PairState::InProgress;
  p.nominateSent = nominate;
  stun::Builder b(stun::kBinding, stun::kRequest, p.tid);
  b.add(stun::kUsername, remoteUfrag_ + ":" + ufrag_);
  // The priority the peer should use if it learns this address from the check: peer-reflexive
  // type, with the local preference taken from bits 8 to 23. Host priority 2130706431 gives
  // preference 65535 and so 1862270975.
  b.addU32(stun::kPriority,
           candidatePriority(Candidate::Type::PeerReflexive, int((l.candidate.priority() >> 8) & 0xFFFF)));
  b.addU64(controlling_ ? stun::kIceControlling : stun::kIceControlled, tieBreaker_);
  if (nominate) b.add(stun::kUseCandidate, nullptr, 0);
  sendRaw(l, remotes_[p.remote].address, b.finish(remotePwd_, true));
  // The shift uses the count before this send, so the waits are 1, 2, 4, 8 and then 16 times
  // rtoMs.
  int rto = timing_.rtoMs << std::min(p.transmits, 4);
  p.transmits++;
  p.nextSend = now + rto;
}

// Consumes STUN and TURN traffic and returns only application data, unwrapped if it was relayed.
// Packets from a TURN server must be tested first: a Data indication is itself STUN, and the
// direct branch would discard it.
std::optional<binary> IceAgent::handlePacket(int socket, const Address& from, const uint8_t* data, size_t size,
                                             int64_t now) {
  if (state_ == State::Closed) return std::nullopt;
  // From a TURN server of this socket: a response or relayed data.
  for (size_t i = 0; i < turns_.size(); ++i) {
    Turn& t = turns_[i];
    if (t.socket != socket || t.server.address != from) continue;
    auto m = stun::parse(data, size);
    if (!m) return std::nullopt;  // channel data is not used
    // A server that is both the STUN and the TURN server answers binding queries on this socket
    // too: those go the way of every STUN message.
    if (m->method == stun::kBinding) break;
    if (m->method == stun::kData && m->cls == stun::kIndication) {
      auto peer = m->xorAddress(stun::kXorPeerAddress);
      auto d = m->find(stun::kDataAttr);
      const Local* via = localFor(socket, int(i));
      if (!peer || !d || !via) return std::nullopt;
      const uint8_t* inner = m->data + d->offset;
      // A relayed check or answer is handled as if it had arrived on the relayed local; what does
      // not parse as STUN is application data.
      if (auto im = stun::parse(inner, d->length)) {
        handleStun(*via, *peer, *im, now);
        return std::nullopt;
      }
      return binary(inner, inner + d->length);
    }
    handleTurnResponse(t, *m, now);
    return std::nullopt;
  }
  if (size > 0 && data[0] <= 3) {  // the STUN range (RFC 7983), valid or not
    auto m = stun::parse(data, size);
    const Local* via = localFor(socket, -1);
    // Relay-only mode drops direct requests, so no direct pair arises from them, but lets
    // responses through, because answers to STUN server queries come this way.
    if (m && via && !relayOnly_)
      handleStun(*via, from, *m, now);
    else if (m && via && relayOnly_ && m->cls != stun::kRequest)
      handleStun(*via, from, *m, now);
    return std::nullopt;
  }
  if (relayOnly_) return std::nullopt;
  for (auto& r : remotes_)
    if (r.address == from) return binary(data, data + size);
  return std::nullopt;
}

void IceAgent::handleStun(const Local& via, const Address& from, const stun::Message& m, int64_t now) {
  if (m.fingerprintIndex >= 0 && !stun::checkFingerprint(m)) return;
  if (m.method != stun::kBinding) {
    // Responses to server-reflexive queries arrive here too.
    return;
  }
  if (m.cls == stun::kRequest)
    handleRequest(via, from, m, now);
  else if (m.cls == stun::kSuccess || m.cls == stun::kError)
    handleResponse(from, m, now);
}

// Returns the index of the remote, adding it if the address is new. SIZE_MAX means the list is
// full and must be tested before indexing.
size_t IceAgent::findOrAddPeerReflexive(const Address& from, uint32_t priority) {
  for (size_t i = 0; i < remotes_.size(); ++i)
    if (remotes_[i].address == from) return i;
  if (remotes_.size() >= kMaxRemotes) return SIZE_MAX;
  Candidate c = Candidate::make("prflx" + std::to_string(remotes_.size()), 1, priority, from,
                                Candidate::Type::PeerReflexive, std::nullopt, "");
  remotes_.push_back(Remote{c, from});
  return remotes_.size() - 1;
}

void IceAgent::handleRequest(const Local& via, const Address& from, const stun::Message& m, int64_t now) {
  auto user = m.string(stun::kUsername);
  if (!user || m.integrityIndex < 0) return;
  size_t colon = user->find(':');
  // A request for another ufrag gets no answer; the 401 below is for the right ufrag with a wrong
  // password.
  if (colon == std::string::npos || user->substr(0, colon) != ufrag_) return;
  // A loopback socket only talks to loopback peers.
  if (via.relay < 0 && via.address.isLoopback() != from.isLoopback()) return;
  if (!stun::checkIntegrity(m, pwd_)) {
    stun::Builder e(stun::kBinding, stun::kError, m.tid);
    e.addErrorCode(401, "Unauthorized");
    sendRaw(via, from, e.finish("", true));
    return;
  }
  // Role conflict (RFC 8445 7.3.1.1).
  auto theirControlling = m.u64(stun::kIceControlling);
  auto theirControlled = m.u64(stun::kIceControlled);
  // The larger tie-breaker ends up controlling, and a tie favours this agent. With 42 here and 50
  // there, two controlling agents make this one step down, while two controlled ones make it
  // answer 487 so that the peer switches. After a switch here the request is still answered
  // normally.
  if (controlling_ && theirControlling) {
    if (tieBreaker_ >= *theirControlling) {
      stun::Builder e(stun::kBinding, stun::kError, m.tid);
      e.addErrorCode(487, "Role Conflict");
      sendRaw(via, from, e.finish(pwd_, true));
      return;
    }
    controlling_ = false;
    for (auto& p : pairs_) p.priority = pairPriority(p);
  } else if (!controlling_ && theirControlled) {
    if (tieBreaker_ >= *theirControlled) {
      controlling_ = true;
      for (auto& p : pairs_) p.priority = pairPriority(p);
    } else {
      stun::Builder e(stun::kBinding, stun::kError, m.tid);
      e.addErrorCode(487, "Role Conflict");
      sendRaw(via, from, e.finish(pwd_, true));
      return;
    }
  }
  stun::Builder ok(stun::kBinding, stun::kSuccess, m.tid);
  ok.addXorAddress(stun::kXorMappedAddress, from);
  sendRaw(via, from, ok.finish(pwd_, true));

  size_t remote = findOrAddPeerReflexive(from, m.u32(stun::kPriority).value_or(0));
  if (remote == SIZE_MAX) return;
  // Pointer arithmetic: via must be an element of locals_, as localFor() returns, with nothing
  // added to that vector since.
  size_t local = size_t(&via - locals_.data());
  addPair(local, remote, now);
  if (state_ == State::New && hasRemoteCredentials()) {
    checkingSince_ = now;
    setState(State::Checking);
  }
  for (auto& p : pairs_) {
    if (p.local != local || p.remote != remote) continue;
    bool useCandidate = m.has(stun::kUseCandidate);
    if (!controlling_ && useCandidate) {
      // The nomination may come before this side's own check has succeeded; handleResponse() then
      // applies it when the answer arrives.
      p.remoteNominated = true;
      if (p.state == PairState::Succeeded) {
        p.nominated = true;
        select(p, now);
      }
    }
    // The peer's request suggests that the path works, so the pair jumps the queue, and a failed
    // one gets another chance. A check in flight keeps its own resends, and a succeeded pair needs
    // no new one.
    if (p.state == PairState::Waiting || p.state == PairState::Failed || p.state == PairState::Frozen) {
      p.state = PairState::Waiting;
      p.triggered = true;
      p.transmits = 0;
    }
    break;
  }
}

void IceAgent::handleResponse(const Address& from, const stun::Message& m, int64_t now) {
  // A server-reflexive query?
  for (auto& q : stunQueries_) {
    if (q.done || q.tid != m.tid || q.server != from) continue;
    q.done = true;
    if (m.cls == stun::kSuccess) {
      auto mapped = m.xorAddress(stun::kXorMappedAddress);
      if (!mapped) mapped = m.plainAddress(stun::kMappedAddress);
      Address base;
      for (auto& [s, a] : sockets_)
        if (s == q.socket) base = a;
      // A mapped address equal to its base is redundant with the host candidate and dropped
      // (RFC 8445, 5.1.3), except from a server on loopback: there it is the only way to exercise
      // a server-reflexive path on one machine.
      if (mapped && (*mapped != base || q.server.isLoopback())) {
        Local l;
        l.socket = q.socket;
        l.address = *mapped;
        l.candidate = Candidate::make("2" + std::to_string(q.socket), 1,
                                      candidatePriority(Candidate::Type::ServerReflexive, 65535), *mapped,
                                      Candidate::Type::ServerReflexive, base, "");
        addLocal(l, now);
      }
    }
    checkGatheringDone();
    return;
  }
  for (auto& p : pairs_) {
    bool isCheck = p.state == PairState::InProgress && p.tid == m.tid;
    bool isConsent = p.consentInFlight && p.consentTid == m.tid;
    if (!isCheck && !isConsent) continue;
    if (remotes_[p.remote].address != from) return;  // not symmetric
    if (!stun::checkIntegrity(m, remotePwd_)) return;
    if (m.cls == stun::kError) {
      // A 487 means the peer kept its role, so this agent switches and checks the pair again.
      // Other errors fail the check. An error to a consent check changes nothing, and the silence
      // keeps counting.
      if (isCheck && m.errorCode() == 487) {
        controlling_ = !controlling_;
        for (auto& q : pairs_) q.priority = pairPriority(q);
        p.state = PairState::Waiting;
        p.triggered = true;
        p.transmits = 0;
      } else if (isCheck) {
        p.state = PairState::Failed;
      }
      return;
    }
    if (isConsent) {
      p.consentInFlight = false;
      p.lastConsent = now;
      if (state_ == State::Disconnected) setState(State::Connected);
      return;
    }
    p.state = PairState::Succeeded;
    p.lastConsent = now;
    // Resent copies share one transaction id, so the answer cannot be tied to one of them; only a
    // check sent once gives a round-trip time.
    if (p.transmits == 1) p.rttMs = int(std::min<int64_t>(now - p.firstSent, 60000));
    if (p.nominateSent) p.nominated = true;
    if (!controlling_ && p.remoteNominated) p.nominated = true;
    onPairSucceeded(p, now);
    return;
  }
}

void IceAgent::onPairSucceeded(Pair& p, int64_t now) {
  if (p.nominated) {
    select(p, now);
    return;
  }
  // Use the best valid pair at once; nomination may still change it.
  Pair* best = nullptr;
  for (auto& q : pairs_)
    if (q.state == PairState::Succeeded && (!best || q.priority > best->priority)) best = &q;
  bool haveNominated = selected_ && pairs_[*selected_].nominated;
  if (best && !haveNominated) select(*best, now);
  // One nomination at a time: the best valid pair is checked again with the nominate flag unless a
  // pair is nominated or such a check is in flight. If that check fails, a later success may
  // nominate anew. The pair goes back to InProgress yet stays selected, so send() keeps working.
  if (controlling_) {
    bool sent = false;
    for (auto& q : pairs_) sent = sent || q.nominated || (q.nominateSent && q.state == PairState::InProgress);
    if (!sent && best) sendCheck(*best, now, true);
  }
}

void IceAgent::select(Pair& p, int64_t now) {
  size_t idx = size_t(&p - pairs_.data());
  // A nominated selection gives way only to another nominated pair.
  if (selected_ && *selected_ != idx && pairs_[*selected_].nominated && !p.nominated) return;
  bool changed = !selected_ || *selected_ != idx;
  selected_ = idx;
  // Zero marks a pair not selected before; one that is selected again keeps its running consent
  // schedule.
  if (p.consentDue == 0) p.consentDue = now + timing_.consentIntervalMs;
  if (p.lastConsent == 0) p.lastConsent = now;
  if (changed) events_.push_back(Event{Event::Kind::SelectedPair, {}, state_, selectedPairText()});
  if (state_ != State::Connected) setState(State::Connected);
}

std::string IceAgent::selectedPairText() const {
  if (!selected_) return "";
  const Pair& p = pairs_[*selected_];
  const Local& l = locals_[p.local];
  std::string s = std::string(Candidate::typeName(l.candidate.type())) + " " + l.address.toString() + " -> " +
                  Candidate::typeName(remotes_[p.remote].candidate.type()) + " " +
                  remotes_[p.remote].address.toString();
  return s;
}

std::optional<int> IceAgent::selectedRttMs() const {
  if (!selected_ || pairs_[*selected_].rttMs < 0) return std::nullopt;
  return pairs_[*selected_].rttMs;
}

std::optional<Address> IceAgent::selectedRemote() const {
  if (!selected_) return std::nullopt;
  return remotes_[pairs_[*selected_].remote].address;
}

void IceAgent::setState(State s) {
  // Closed is final. Failed is not: an answer to a check still in flight can lead through select()
  // to Connected.
  if (state_ == s || state_ == State::Closed) return;
  state_ = s;
  if (s == State::Disconnected) disconnectedSince_ = 0;
  events_.push_back(Event{Event::Kind::StateChanged, {}, s});
}

// The first request carries no credentials, because the realm and nonce come with the server's
// 401. handleTurnResponse() stores them, derives the key, moves to Auth and calls this again.
void IceAgent::sendTurnAllocate(Turn& t, int64_t now) {
  stun::Builder b(stun::kAllocate, stun::kRequest, t.tid);
  uint8_t transport[4] = {kUdp, 0, 0, 0};
  b.add(stun::kRequestedTransport, transport, 4);
  if (t.phase == Turn::Phase::Auth) {
    b.add(stun::kUsername, t.server.user);
    b.add(stun::kRealm, t.realm);
    b.add(stun::kNonce, t.nonce);
  }
  out_.push_back(Transmit{t.socket, t.server.address, b.finish(t.phase == Turn::Phase::Auth ? t.key : "", true)});
  t.transmits++;
  t.nextSend = now + turnRetransmitDelay(t.transmits);
}

// TURN permissions ignore the port, so one entry per IP serves several remotes. permissions holds
// the time of the last request, or -1 while the allocation is pending; permissionRequests holds
// the unanswered ones.
void IceAgent::ensurePermission(Turn& t, const Address& peer, int64_t now) {
  std::string ip = peer.ipString();
  if (t.permissions.count(ip) || t.permissionRequests.count(ip)) return;
  if (t.phase != Turn::Phase::Allocated) {
    t.permissions[ip] = -1;  // asked for; sent once allocated
    return;
  }
  sendPermission(t, ip, now);
}

// A new CreatePermission transaction for the peer; it is resent until answered.
void IceAgent::sendPermission(Turn& t, const std::string& ip, int64_t now) {
  // transmitPermission() dereferences the result of the same parse, so an address that does not
  // parse must stop here.
  if (!Address::parseIp(ip, 0)) return;
  Turn::PermissionRequest& req = t.permissionRequests[ip];
  req.tid = stun::randomTransactionId();
  req.transmits = 0;
  // Counted from the request, not the grant, so the renewal in handleTimeout() errs on the early
  // side.
  t.permissions[ip] = now;
  transmitPermission(t, ip, req, now);
}

void IceAgent::transmitPermission(Turn& t, const std::string& ip, Turn::PermissionRequest& req, int64_t now) {
  stun::Builder b(stun::kCreatePermission, stun::kRequest, req.tid);
  b.addXorAddress(stun::kXorPeerAddress, *Address::parseIp(ip, 0));
  b.add(stun::kUsername, t.server.user);
  b.add(stun::kRealm, t.realm);
  b.add(stun::kNonce, t.nonce);
  out_.push_back(Transmit{t.socket, t.server.address, b.finish(t.key, true)});
  req.transmits++;
  req.nextSend = now + turnRetransmitDelay(req.transmits);
}

// The server did not grant the permission (no answer, or a refusal): checks through the relay to
// that peer cannot succeed, so those not yet succeeded fail like unanswered checks. A later pair
// with the peer asks again.
void IceAgent::permissionFailed(Turn& t, const std::string& ip) {
  // ip is still used after these erases, so callers must pass a copy and not a key of these maps.
  t.permissionRequests.erase(ip);
  t.permissions.erase(ip);
  int relay = int(&t - turns_.data());
  for (auto& p : pairs_)
    if (locals_[p.local].relay == relay && remotes_[p.remote].address.ipString() == ip &&
        p.state != PairState::Succeeded)
      p.state = PairState::Failed;
}

void IceAgent::handleTurnResponse(Turn& t, const stun::Message& m, int64_t now) {
  if (m.cls != stun::kSuccess && m.cls != stun::kError) return;
  int turnIndex = int(&t - turns_.data());
  if (m.method == stun::kAllocate && m.tid == t.tid &&
      (t.phase == Turn::Phase::Start || t.phase == Turn::Phase::Auth)) {
    if (m.cls == stun::kError) {
      int code = m.errorCode();
      auto realm = m.string(stun::kRealm);
      auto nonce = m.string(stun::kNonce);
      // A 401 is expected once, in answer to the request without credentials; a second one, in
      // Auth, means they were refused and the server is given up. A 438 only says that the nonce
      // is stale, so it is retried in either phase. The realm may be missing if an earlier answer
      // gave it.
      if ((code == 401 || code == 438) && nonce && (realm || !t.realm.empty()) &&
          (t.phase == Turn::Phase::Start || code == 438)) {
        if (realm) t.realm = *realm;
        t.nonce = *nonce;
        t.key = stun::longTermKey(t.server.user, t.realm, t.server.password);
        t.phase = Turn::Phase::Auth;
        t.tid = stun::randomTransactionId();
        t.transmits = 0;
        sendTurnAllocate(t, now);
      } else {
        t.phase = Turn::Phase::Failed;
        checkGatheringDone();
      }
      return;
    }
    // A success that does not verify is ignored; the phase stays as it is, so the request is
    // resent.
    if (!stun::checkIntegrity(m, t.key)) return;
    auto relayed = m.xorAddress(stun::kXorRelayedAddress);
    auto mapped = m.xorAddress(stun::kXorMappedAddress);
    if (!relayed) {
      t.phase = Turn::Phase::Failed;
      checkGatheringDone();
      return;
    }
    // Must come before addLocal(), whose new pairs ask for permissions: these are sent at once
    // only when the phase is Allocated.
    t.phase = Turn::Phase::Allocated;
    t.relayed = *relayed;
    uint32_t lifetime = m.u32(stun::kLifetime).value_or(600);
    // Seconds times 500 is half the lifetime in milliseconds: 600 s gives 300000 ms. The floor of
    // 60 s keeps a tiny lifetime from causing constant refreshes.
    t.refreshAt = now + int64_t(std::max<uint32_t>(lifetime, 60)) * 500;
    Local l;
    l.socket = t.socket;
    l.relay = turnIndex;
    l.address = *relayed;
    l.candidate =
        Candidate::make("3" + std::to_string(turnIndex), 1, candidatePriority(Candidate::Type::Relayed, 65535),
                        *relayed, Candidate::Type::Relayed, mapped, "");
    // Collected first, since the next loop erases from and adds to the map walked here.
    std::vector<std::string> asked;
    for (auto& [ip, when] : t.permissions)
      if (when < 0) asked.push_back(ip);
    for (auto& ip : asked) {
      t.permissions.erase(ip);
      sendPermission(t, ip, now);
    }
    addLocal(l, now);
    checkGatheringDone();
    return;
  }
  if (m.method == stun::kRefresh && m.tid == t.tid) {
    // Success needs no action, as handleTimeout() set the next refresh when it sent this one. With
    // a stale nonce the refresh becomes due again at once.
    if (m.cls == stun::kError && m.errorCode() == 438) {
      if (auto n = m.string(stun::kNonce)) t.nonce = *n;
      t.refreshAt = now;
    }
    return;
  }
  if (m.method == stun::kCreatePermission) {
    for (auto it = t.permissionRequests.begin(); it != t.permissionRequests.end(); ++it) {
      if (it->second.tid != m.tid) continue;
      // A copy, because the entry holding the key may be erased below.
      std::string ip = it->first;
      if (m.cls == stun::kSuccess) {
        if (!stun::checkIntegrity(m, t.key)) return;  // not the server's answer: keep resending
        t.permissionRequests.erase(it);
        return;
      }
      auto nonce = m.string(stun::kNonce);
      if (m.errorCode() == 438 && nonce) {
        t.nonce = *nonce;
        sendPermission(t, ip, now);
      } else {
        permissionFailed(t, ip);
      }
      return;
    }
  }
}

void IceAgent::updateChecking(int64_t now) {
  if (!hasRemoteCredentials()) return;
  // Retransmissions and failures of checks in flight.
  for (auto& p : pairs_) {
    if (p.state != PairState::InProgress || now < p.nextSend) continue;
    if (p.transmits >= timing_.maxTransmits) {
      p.state = PairState::Failed;
      continue;
    }
    // Passing the same nominate flag makes this a resend with an unchanged transaction id.
    sendCheck(p, now, p.nominateSent);
  }
  // One new check per pacing interval: a triggered one first, else the best waiting pair.
  if (now - lastPaced_ >= timing_.pacingMs) {
    Pair* next = nullptr;
    for (auto& p : pairs_)
      if (p.state == PairState::Waiting && p.triggered && (!next || p.priority > next->priority)) next = &p;
    if (!next)
      for (auto& p : pairs_)
        if (p.state == PairState::Waiting && (!next || p.priority > next->priority)) next = &p;
    if (next) {
      next->triggered = false;
      // A nomination that met a role conflict is repeated as one only if this side now controls.
      sendCheck(*next, now, controlling_ && next->nominateSent);
      lastPaced_ = now;
    }
  }
  // Consent freshness on the selected pair.
  if (selected_) {
    Pair& p = pairs_[*selected_];
    // Consent checks go out once per interval without resends. Each replaces the transaction id,
    // so only the answer to the latest counts, and a lost one is made up for by the next.
    if (now >= p.consentDue) {
      p.consentTid = stun::randomTransactionId();
      p.consentInFlight = true;
      stun::Builder b(stun::kBinding, stun::kRequest, p.consentTid);
      b.add(stun::kUsername, remoteUfrag_ + ":" + ufrag_);
      b.addU32(stun::kPriority, candidatePriority(Candidate::Type::PeerReflexive, 65535));
      b.addU64(controlling_ ? stun::kIceControlling : stun::kIceControlled, tieBreaker_);
      sendRaw(locals_[p.local], remotes_[p.remote].address, b.finish(remotePwd_, true));
      p.consentDue = now + timing_.consentIntervalMs;
    }
    int64_t silent = now - p.lastConsent;
    if (silent > timing_.failedAfterMs)
      setState(State::Failed);
    else if (silent > timing_.disconnectedAfterMs && state_ == State::Connected)
      setState(State::Disconnected);
    // With a pair selected, consent alone decides the state; the deadlines below concern finding a
    // first one.
    return;
  }
  // No usable pair yet (also when the peer never sent a candidate).
  if (state_ == State::New && checkingSince_ == 0) checkingSince_ = now;
  if (state_ == State::New && now - checkingSince_ > timing_.failedAfterMs) setState(State::Failed);
  if (state_ == State::Checking) {
    bool anyLeft = false;
    for (auto& p : pairs_) anyLeft = anyLeft || p.state != PairState::Failed;
    // Failing before the deadline requires that both sides have finished gathering and each pair
    // has failed. An empty list waits for the deadline, as a peer's request may still create a
    // pair.
    if (now - checkingSince_ > timing_.failedAfterMs || (!anyLeft && remoteDone_ && gatheringDone_ && !pairs_.empty()))
      setState(State::Failed);
  }
}

void IceAgent::handleTimeout(int64_t now) {
  if (state_ == State::Closed || state_ == State::Failed) return;
  for (auto& q : stunQueries_) {
    if (q.done || now < q.nextSend) continue;
    if (q.transmits >= 5) {
      q.done = true;
      continue;
    }
    out_.push_back(Transmit{q.socket, q.server, stun::Builder(stun::kBinding, stun::kRequest, q.tid).finish("", true)});
    // The count is read before its increment: waits of 250, 500, 1000, 2000 and 2000 ms end an
    // unanswered query about 5.75 s after its first send.
    q.nextSend = now + (250 << std::min(q.transmits, 3));
    q.transmits++;
  }
  for (auto& t : turns_) {
    if ((t.phase == Turn::Phase::Start || t.phase == Turn::Phase::Auth) && now >= t.nextSend) {
      if (t.transmits >= kTurnMaxTransmits)
        t.phase = Turn::Phase::Failed;
      else
        sendTurnAllocate(t, now);
    } else if (t.phase == Turn::Phase::Allocated) {
      if (now >= t.refreshAt) {
        // The allocation's transaction is over, so its field now identifies the refresh for
        // handleTurnResponse().
        t.tid = stun::randomTransactionId();
        stun::Builder b(stun::kRefresh, stun::kRequest, t.tid);
        b.addU32(stun::kLifetime, 600);
        b.add(stun::kUsername, t.server.user);
        b.add(stun::kRealm, t.realm);
        b.add(stun::kNonce, t.nonce);
        out_.push_back(Transmit{t.socket, t.server.address, b.finish(t.key, true)});
        t.refreshAt = now + 300000;
      }
      // Permissions last five minutes; renew them at four.
      std::vector<std::string> renew;
      for (auto& [ip, when] : t.permissions)
        if (when >= 0 && now - when > 240000) renew.push_back(ip);
      for (auto& ip : renew) sendPermission(t, ip, now);
      // Gathered first, because permissionFailed() erases from the map walked here.
      std::vector<std::string> unanswered;
      for (auto& [ip, req] : t.permissionRequests) {
        if (now < req.nextSend) continue;
        if (req.transmits >= kTurnMaxTransmits)
          unanswered.push_back(ip);
        else
          transmitPermission(t, ip, req, now);
      }
      for (auto& ip : unanswered) permissionFailed(t, ip);
    }
  }
  // Runs before updateChecking(), which reads gatheringDone_ to decide whether the checks have run
  // out.
  checkGatheringDone();
  updateChecking(now);
}

int64_t IceAgent::nextTimeout(int64_t now) const {
  // The 500 ms cap covers what is not listed below, such as allocation refreshes, permission
  // renewals and failure deadlines, which handleTimeout() tests by itself.
  int64_t next = now + 500;
  for (auto& q : stunQueries_)
    if (!q.done) next = std::min(next, q.nextSend);
  for (auto& t : turns_) {
    if (t.phase == Turn::Phase::Start || t.phase == Turn::Phase::Auth) next = std::min(next, t.nextSend);
    for (auto& [ip, req] : t.permissionRequests) next = std::min(next, req.nextSend);
  }
  if (hasRemoteCredentials()) {
    bool waiting = false;
    for (auto& p : pairs_) {
      if (p.state == PairState::InProgress) next = std::min(next, p.nextSend);
      waiting = waiting || p.state == PairState::Waiting;
    }
    if (waiting) next = std::min(next, lastPaced_ + timing_.pacingMs);
    if (selected_) next = std::min(next, pairs_[*selected_].consentDue);
  }
  return std::max(next, now);
}

// Sending stays allowed while Disconnected, since consent may recover. True means there was a pair
// to use, not that the datagram arrived.
bool IceAgent::send(const uint8_t* data, size_t size) {
  if (!selected_ || state_ == State::Failed || state_ == State::Closed) return false;
  const Pair& p = pairs_[*selected_];
  sendRaw(locals_[p.local], remotes_[p.remote].address, binary(data, data + size));
  return true;
}

std::optional<IceAgent::Transmit> IceAgent::pollTransmit() {
  if (out_.empty()) return std::nullopt;
  Transmit t = std::move(out_.front());
  out_.pop_front();
  return t;
}

std::optional<IceAgent::Event> IceAgent::pollEvent() {
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void IceAgent::close() {
  // Release TURN allocations (lifetime 0) so the server frees them at once.
  for (auto& t : turns_) {
    // The requests are only queued, so pollTransmit() must still be drained after close(). Their
    // answers are not awaited: handlePacket() ignores input once Closed.
    if (t.phase != Turn::Phase::Allocated) continue;
    stun::Builder b(stun::kRefresh, stun::kRequest, stun::randomTransactionId());
    b.addU32(stun::kLifetime, 0);
    b.add(stun::kUsername, t.server.user);
    b.add(stun::kRealm, t.realm);
    b.add(stun::kNonce, t.nonce);
    out_.push_back(Transmit{t.socket, t.server.address, b.finish(t.key, true)});
  }
  setState(State::Closed);
}

}  // namespace rtc
