// The room session's protocol: the long-poll of the room state, transient failures with the
// reconnect strip, the end of a session the server declared over, the silent re-login after an
// expired session (replies of the old session dropped), and leaving once. Portable; no session id
// or token is ever put into a log by this class.
//
// The window drives it on the UI thread, with the tick count (ms) of every call:
// - entry: setEntered(), arm the poll timer with kFirstPollMs, send pollState();
// - poll timer and deferred re-polls: send pollState() (it becomes the re-login while one is due);
// - a state reply: onPollReply() with the request's sessionId; re-arm the timer as it says,
//   defer a pollState() when pollAgain, send its request (a re-login) when it has one;
// - a re-login reply: onReloginReply(); when true, send pollState() at once;
// - a room command answered 401: send reconnectNow();
// - modal dialogs: modalOpened()/modalClosed() around each; leave() when modalClosed() says so;
// - leave(): Pending closes the modal dialogs; Proceed tears the window down (after sending
//   leaveRequest when set);
// - after each call: model.takeChanges() (reconnectChanged: show the strip with reconnectingText
//   and attemptsText(failureCount); sessionEnded: stop the poll timer, show endText, then leave).
// Requests go over core's HTTP client, which adds the private-token header itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net_reply.h"
#include "login/login_protocol.h"
#include "room_state/room_model.h"

namespace app {

inline constexpr char kRoomStatePath[] = "/api/v1/room/state";
inline constexpr char kRoomLeavePath[] = "/api/v1/room/leave";
inline constexpr char kRoomStatusPath[] = "/api/v1/room/status";

// The poll timer's periods: the first poll after entry, a server that long-polls, one that does not.
inline constexpr int kFirstPollMs = 900;
inline constexpr int kLongPollRearmMs = 15000;
inline constexpr int kShortPollMs = 1500;
inline constexpr uint64_t kReloginSpacingMs = 2000;
// A state poll without an answer this long (the 15 s the long poll asks the server to wait at most,
// and 5 s for the way) counts as a transient failure: the reconnect strip shows and one more failure
// is counted for each further bound. A poll that never comes back is given up on after three
// bounds and a new one is sent (at most one given-up poll outstanding; its late reply is dropped).
inline constexpr uint64_t kPollBoundMs = 20000;
inline constexpr uint64_t kPollGiveUpMs = 3 * kPollBoundMs;

// A request for the window to send.
struct RoomRequest {
  enum class Kind { StatePoll, Relogin, Leave, Status };
  Kind kind = Kind::StatePoll;
  std::string method;  // "GET" or "POST"
  std::string path;    // relative to the API base
  std::string body;    // JSON (may hold passwords: the window's request wipes it)
  std::string extraHeaders;
  std::string sessionId;    // the session the request belongs to (polls carry it to their reply)
  uint64_t pollSerial = 0;  // a state poll's number, carried to its reply
  RoomRequest() = default;
  RoomRequest(const RoomRequest&) = default;
  RoomRequest(RoomRequest&&) noexcept = default;
  RoomRequest& operator=(const RoomRequest&) = default;
  RoomRequest& operator=(RoomRequest&&) noexcept = default;
  ~RoomRequest();
};

// Transport failure, 5xx, 408, 425, 429, or a body that is not a JSON object.
bool isTransientFailure(const net::Reply& reply);
// Seconds to wait after a refused re-login: 2, or for 429 "retryAfter" clamped to 2..60.
int reloginRetrySeconds(const net::Reply& reply);
// The state request's path and query for the given poll state.
std::string statePollPath(std::string_view sessionId, bool haveSnapshot, int64_t cursor, std::string_view stateTag);
// The headers of a state poll (without the private token, which the request layer adds).
std::string statePollHeaders();

// What the room POST does with a reply: nothing while closing; the callback for an ok reply;
// reconnectNow() for 401; otherwise the send error with the reply's error code.
enum class RoomPostOutcome { Dropped, Ok, Reconnect, ShowError };
RoomPostOutcome roomPostOutcome(const net::Reply& reply, bool closing);

class RoomSessionLoop {
 public:
  // facts: the machine facts of the re-login body (device key, country, ...).
  RoomSessionLoop(RoomModel& model, LoginMachineFacts facts = {});

  // What a poll reply tells the window to do with its poll timer.
  struct PollOutcome {
    bool dropped = false;                // a reply of an older session: leave the timer alone
    int rearmTimerMs = 0;                // re-arm the poll timer (0 = leave it)
    bool pollAgain = false;              // defer a pollState now
    std::optional<RoomRequest> request;  // send now (the silent re-login of an expired session)
  };
  // What leave tells the window.
  enum class LeaveStep {
    Ignored,  // already closing
    Pending,  // modal dialogs run: close them; the leave follows when the last one returns
    Proceed,  // tear the window down now (and send leaveRequest when set)
  };

  void setEntered() { entered = true; }

  // A poll, or the re-login that replaces it while one is pending; nothing when one runs (a poll
  // past its bound is counted as a transient failure here, and given up on after kPollGiveUpMs).
  std::optional<RoomRequest> pollState(uint64_t now, bool netReady = true);
  // The reply of the poll with that number (a given-up poll's reply is dropped).
  PollOutcome onPollReply(std::string_view sentSessionId, uint64_t pollSerial, const net::Reply& reply, uint64_t now);
  // The reply of the poll in flight.
  PollOutcome onPollReply(std::string_view sentSessionId, const net::Reply& reply, uint64_t now) {
    return onPollReply(sentSessionId, pollSerial_, reply, now);
  }
  // The state reply itself (onPollReply calls it); may start the re-login.
  std::optional<RoomRequest> onStateReply(const net::Reply& reply, uint64_t now);
  std::optional<RoomRequest> relogin(uint64_t now, bool netReady = true);
  // A re-login reply; true when the window should poll at once (a new session).
  bool onReloginReply(const net::Reply& reply, uint64_t now);
  std::string buildReloginBody() const;
  // A room command got 401: end when a reason is known, else poll at once; the strip shows when
  // that poll fails (a 401 of a request of an earlier session leaves it hidden).
  std::optional<RoomRequest> reconnectNow(uint64_t now, bool netReady = true);
  // Ends the session once: stops polling and re-login; the model's changes carry the text.
  void endSession();

  LeaveStep leave();
  // Set by Proceed when a leave request must go out (not for an ended session): sent once.
  std::optional<RoomRequest> leaveRequest;
  void modalOpened() { ++modalDepth; }
  // True when this was the last dialog and a leave waits: call leave() now.
  bool modalClosed();

  // The report of the speaker mute: when allowed, the request to POST.
  std::optional<RoomRequest> playbackMutedRequest(bool muted) const;

  bool entered = false;
  bool closing = false;
  bool ended = false;
  bool pollInFlight = false;
  bool repollPending = false;
  std::string stateTag;
  int failureCount = 0;
  bool reloginPending = false;
  bool reloginInFlight = false;
  bool restartTalkPending = false;
  uint64_t nextReloginAt = 0;
  bool reconnecting = false;
  int modalDepth = 0;
  bool leavePending = false;

 private:
  void showReconnect(bool on);
  bool cameBack_ = false;
  uint64_t pollSerial_ = 0;       // the number of the poll last sent
  uint64_t pollSentAt_ = 0;       // when it was sent
  uint64_t overdueCounted_ = 0;   // the bounds it has passed so far, each counted as a failure
  uint64_t abandonedSerial_ = 0;  // a poll given up on whose reply may still come; 0 none
  RoomModel& model_;
  LoginMachineFacts facts_;
};

}  // namespace app
