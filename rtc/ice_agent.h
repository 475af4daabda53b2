// ICE agent (RFC 8445, trickle per RFC 8838) over UDP without I/O: host, server-reflexive and
// TURN-relayed (RFC 8656) candidates, connectivity checks with MESSAGE-INTEGRITY, FINGERPRINT,
// PRIORITY and USE-CANDIDATE, both roles with conflict resolution, regular nomination and consent
// freshness (RFC 7675). Datagrams and time go in; datagrams, events and the next deadline come out.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtc/address.h"
#include "rtc/byte_io.h"
#include "rtc/candidate.h"
#include "rtc/stun.h"

namespace rtc {

class IceAgent {
 public:
  enum class State { New, Checking, Connected, Disconnected, Failed, Closed };

  struct Transmit {
    int socket = 0;
    Address to;
    binary data;
  };
  struct Event {
    enum class Kind { LocalCandidate, GatheringDone, StateChanged, SelectedPair } kind;
    Candidate candidate;
    State state = State::New;
    std::string text;
  };
  struct TurnServer {
    Address address;
    std::string user, password;
  };
  struct Timing {
    int pacingMs = 20;  // between two ordinary checks
    int rtoMs = 100;    // first retransmission of a check
    int maxTransmits = 8;
    int consentIntervalMs = 4000;
    int disconnectedAfterMs = 8000;
    int failedAfterMs = 30000;  // consent lost, or no pair at all
  };

  IceAgent(std::string localUfrag, std::string localPwd, bool controlling, uint64_t tieBreaker);

  static constexpr size_t kMaxRemotes = 64;  // remote candidates kept, peer-reflexive ones included

  void setTiming(const Timing& t) { timing_ = t; }
  // Only relayed candidates are signalled and paired.
  void setRelayOnly(bool r) { relayOnly_ = r; }
  std::string localUfrag() const { return ufrag_; }
  std::string localPwd() const { return pwd_; }
  bool controlling() const { return controlling_; }
  void setControlling(bool c) { controlling_ = c; }
  State state() const { return state_; }

  // Sockets of the I/O layer, one per local interface address; each gives a host candidate.
  void addLocalSocket(int socket, const Address& local);
  void addStunServer(const Address& server);
  void addTurnServer(const TurnServer& server);
  // Starts gathering (host candidates are reported at once).
  void gather(int64_t now);

  void setRemoteCredentials(const std::string& ufrag, const std::string& pwd, bool lite);
  bool hasRemoteCredentials() const { return !remoteUfrag_.empty(); }
  void addRemoteCandidate(const Candidate& c, int64_t now);
  void setRemoteGatheringDone() { remoteDone_ = true; }

  // Handles a datagram; returns application bytes (DTLS, SRTP) that arrived from a remote peer,
  // unwrapped from TURN when they came through a relay.
  std::optional<binary> handlePacket(int socket, const Address& from, const uint8_t* data, size_t size, int64_t now);
  void handleTimeout(int64_t now);
  int64_t nextTimeout(int64_t now) const;

  // Sends application bytes on the selected pair; false when no pair is usable yet.
  bool send(const uint8_t* data, size_t size);
  std::optional<Address> selectedRemote() const;
  std::string selectedPairText() const;
  // The round trip of the check that validated the selected pair, when it went out once.
  std::optional<int> selectedRttMs() const;

  std::optional<Transmit> pollTransmit();
  std::optional<Event> pollEvent();
  void close();

 private:
  struct Local {
    Candidate candidate;
    int socket = 0;
    int relay = -1;   // index in turns_ for a relayed candidate
    Address address;  // the candidate's address (relayed address for relays)
  };
  struct Remote {
    Candidate candidate;
    Address address;
  };
  enum class PairState { Frozen, Waiting, InProgress, Succeeded, Failed };
  struct Pair {
    size_t local = 0, remote = 0;
    PairState state = PairState::Waiting;
    uint64_t priority = 0;
    stun::TransactionId tid{};
    int transmits = 0;
    int64_t nextSend = 0;
    int64_t firstSent = 0;  // of the check in flight
    int rttMs = -1;         // of its success, unless it was retransmitted
    bool nominateSent = false;  // the check in flight carries USE-CANDIDATE
    bool nominated = false;
    bool remoteNominated = false;
    bool triggered = false;
    int64_t lastConsent = 0;
    int64_t consentDue = 0;
    stun::TransactionId consentTid{};
    bool consentInFlight = false;
  };
  struct Turn {
    TurnServer server;
    int socket = 0;
    enum class Phase { Start, Auth, Allocated, Failed } phase = Phase::Start;
    std::string realm, nonce, key;
    stun::TransactionId tid{};
    int transmits = 0;
    int64_t nextSend = 0;
    int64_t refreshAt = 0;
    std::map<std::string, int64_t> permissions;  // peer IP text -> time granted
    struct PermissionRequest {
      stun::TransactionId tid{};
      int transmits = 0;
      int64_t nextSend = 0;
    };
    std::map<std::string, PermissionRequest> permissionRequests;  // in flight, by peer IP text
    Address relayed;
  };
  struct StunQuery {
    Address server;
    int socket = 0;
    stun::TransactionId tid{};
    int transmits = 0;
    int64_t nextSend = 0;
    bool done = false;
  };

  uint32_t candidatePriority(Candidate::Type type, int localPref) const;
  uint64_t pairPriority(const Pair& p) const;
  void addLocal(Local l, int64_t now);
  void formPairs(int64_t now);
  void addPair(size_t local, size_t remote, int64_t now);
  void sortPairs();
  void sendCheck(Pair& p, int64_t now, bool nominate);
  void sendRaw(const Local& via, const Address& to, binary data);
  void handleStun(const Local& via, const Address& from, const stun::Message& m, int64_t now);
  void handleRequest(const Local& via, const Address& from, const stun::Message& m, int64_t now);
  void handleResponse(const Address& from, const stun::Message& m, int64_t now);
  void handleTurnResponse(Turn& t, const stun::Message& m, int64_t now);
  void sendTurnAllocate(Turn& t, int64_t now);
  void ensurePermission(Turn& t, const Address& peer, int64_t now);
  void sendPermission(Turn& t, const std::string& ip, int64_t now);
  void transmitPermission(Turn& t, const std::string& ip, Turn::PermissionRequest& req, int64_t now);
  void permissionFailed(Turn& t, const std::string& ip);
  void onPairSucceeded(Pair& p, int64_t now);
  void select(Pair& p, int64_t now);
  void setState(State s);
  void checkGatheringDone();
  void updateChecking(int64_t now);
  size_t findOrAddPeerReflexive(const Address& from, uint32_t priority);
  const Local* localFor(int socket, int relay) const;

  std::string ufrag_, pwd_, remoteUfrag_, remotePwd_;
  bool controlling_;
  uint64_t tieBreaker_;
  bool remoteLite_ = false, remoteDone_ = false, relayOnly_ = false;
  Timing timing_;
  State state_ = State::New;
  bool gathering_ = false, gatheringDone_ = false;
  int64_t checkingSince_ = 0, lastPaced_ = 0, disconnectedSince_ = 0;
  std::vector<Local> locals_;
  std::vector<Remote> remotes_;
  std::vector<Pair> pairs_;
  std::vector<Turn> turns_;
  std::vector<StunQuery> stunQueries_;
  std::vector<Address> pendingStunServers_;
  std::vector<TurnServer> pendingTurnServers_;
  std::vector<std::pair<int, Address>> sockets_;
  std::optional<size_t> selected_;
  std::deque<Transmit> out_;
  std::deque<Event> events_;
};

const char* iceStateName(IceAgent::State s);

}  // namespace rtc
