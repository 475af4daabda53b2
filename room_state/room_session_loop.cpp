/*
 * Decides when the room polls its state, logs in again silently, ends or leaves; it sends nothing
 * itself but hands back requests and takes in their replies. pollState yields a poll, or a
 * re-login while one is pending. onPollReply drops stale answers and passes the rest to
 * onStateReply, which feeds the model, starts a re-login or ends the session. Once onReloginReply
 * has installed a new session, the next poll asks for the full state. What the window must do is
 * left in the model's RoomChanges, and the closing and ended flags stop further polls and
 * re-logins.
 */
#include "room_state/room_session_loop.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/settings.h"
#include "room_state/room_texts.h"

namespace app {

// A re-login body holds the room secret, the name secret and the resume token, so it is wiped when
// the request goes.
RoomRequest::~RoomRequest() { secureWipe(body); }

// Tells failures worth retrying from final answers. A body that is no JSON object counts as
// transient whatever the status, so a 401 or 200 carrying an HTML page neither ends the session
// nor starts a re-login.
bool isTransientFailure(const net::Reply& reply) {
  if (!reply.transportOk) return true;
  if (reply.status >= 500 || reply.status == 408 || reply.status == 425 || reply.status == 429) return true;
  return !(reply.jsonOk && reply.json.isObject());
}

int reloginRetrySeconds(const net::Reply& reply) {
  if (reply.status != 429) return 2;
  double after = reply.json.isObject() ? reply.json.getNumber("retryAfter") : 0;
  // A retryAfter of 7.9 gives 7 s, 90 gives 60 s, and a 429 without a JSON object gives 2 s.
  return static_cast<int>(std::clamp(after, 2.0, 60.0));
}

std::string statePollPath(std::string_view sessionId, bool haveSnapshot, int64_t cursor, std::string_view stateTag) {
  std::string path = std::string(kRoomStatePath) + "?sessionId=" + net::percentEncode(sessionId);
  // Without a snapshot neither cursor nor tag is sent, which asks for the full state; waitMs goes
  // out only beside a tag.
  if (haveSnapshot) {
    path += "&after=" + std::to_string(cursor);
    // The tag comes from the server: encoded, so it cannot add or change query parameters.
    if (!stateTag.empty()) path += "&stateTag=" + net::percentEncode(stateTag) + "&waitMs=15000";
  }
  return path;
}

std::string statePollHeaders() {
  return "X-Ivra-Games-Features: hand-jackaroo\r\nX-Ivra-Jackaroo-Duel: 1\r\nX-Ivra-Private-Wheel: 1\r\n";
}

RoomPostOutcome roomPostOutcome(const net::Reply& reply, bool closing) {
  // Checked first: once the room is closing, even an ok reply is dropped.
  if (closing) return RoomPostOutcome::Dropped;
  if (reply.ok()) return RoomPostOutcome::Ok;
  if (reply.transportOk && reply.status == 401) return RoomPostOutcome::Reconnect;
  return RoomPostOutcome::ShowError;
}

RoomSessionLoop::RoomSessionLoop(RoomModel& model, LoginMachineFacts facts) : model_(model), facts_(std::move(facts)) {}

void RoomSessionLoop::showReconnect(bool on) {
  // Switching on while already on is reported too, as failureCount may have grown; a repeated
  // switch off is not.
  if (reconnecting != on || on) model_.changes().reconnectChanged = true;
  reconnecting = on;
}

std::optional<RoomRequest> RoomSessionLoop::pollState(uint64_t now, bool netReady) {
  if (closing || ended) return std::nullopt;
  if (reloginPending) return relogin(now, netReady);
  if (pollInFlight) {
    // No answer within the bound: a server that stopped answering fails like one that refuses.
    const uint64_t age = now >= pollSentAt_ ? now - pollSentAt_ : 0;
    // Each whole bound that passes counts as one failure, once: at an age of 2.5 bounds with one
    // already counted, bounds is 2 and failureCount grows by 1.
    if (const uint64_t bounds = age / kPollBoundMs; bounds > overdueCounted_) {
      failureCount += int(bounds - overdueCounted_);
      overdueCounted_ = bounds;
      showReconnect(true);
    }
    // At most one given-up poll may be outstanding beside the current one; until its answer
    // arrives, a second stuck poll is waited for, however old. repollPending lets onPollReply ask
    // for another poll as soon as the answer is in.
    if (age < kPollGiveUpMs || abandonedSerial_ != 0) {
      repollPending = true;
      return std::nullopt;
    }
    abandonedSerial_ = pollSerial_;
  }
  pollInFlight = true;
  repollPending = false;
  pollSentAt_ = now;
  overdueCounted_ = 0;
  RoomRequest r;
  r.kind = RoomRequest::Kind::StatePoll;
  r.method = "GET";
  r.path = statePollPath(model_.session.sessionId, model_.haveSnapshot, model_.cursor, stateTag);
  r.extraHeaders = statePollHeaders();
  r.sessionId = model_.session.sessionId;
  r.pollSerial = ++pollSerial_;
  return r;
}

RoomSessionLoop::PollOutcome RoomSessionLoop::onPollReply(std::string_view sentSessionId, uint64_t pollSerial,
                                                          const net::Reply& reply, uint64_t now) {
  PollOutcome out;
  // pollInFlight stays set on this path, because the newer poll is still awaited.
  if (pollSerial != pollSerial_) {
    // A poll given up on: the poll sent after it asks for the same events.
    if (pollSerial == abandonedSerial_) abandonedSerial_ = 0;
    out.dropped = true;
    return out;
  }
  pollInFlight = false;
  // A re-login replaced the session while this poll was out, so its answer must not reach the new
  // session's state. The poll slot was freed above all the same, or no further poll could go out
  // before the give-up time.
  if (sentSessionId != model_.session.sessionId) {
    out.dropped = true;
    return out;
  }
  out.request = onStateReply(reply, now);
  const bool longPoll = reply.ok() && reply.jsonOk && reply.json.getNumber("pollWaitMs") > 0;
  out.rearmTimerMs = longPoll ? kLongPollRearmMs : kShortPollMs;
  // After a long poll the next one follows at once; after a short one only if a poll was asked for
  // meanwhile.
  out.pollAgain = (longPoll || repollPending) && !closing && !ended;
  return out;
}

std::optional<RoomRequest> RoomSessionLoop::onStateReply(const net::Reply& reply, uint64_t now) {
  if (closing || ended) return std::nullopt;
  if (isTransientFailure(reply)) {
    ++failureCount;
    showReconnect(true);
    return std::nullopt;
  }
  const JsonValue& body = reply.json;
  // The error code alone is enough, so an expired session is recognised under another status too.
  const bool expired = reply.status == 401 || body.getString("error") == "room-session-expired";
  if (expired) {
    // The server says the session was ended on purpose: logging in again would undo that, so the
    // loop ends with the server's reason.
    const JsonValue* endedInfo = body.find("ended");
    if (endedInfo && endedInfo->isObject() && !endedInfo->getString("action").empty()) {
      model_.endReason =
          sessionEndText(endedInfo->getString("action"), endedInfo->getString("origin"), endedInfo->getString("by"));
      endSession();
      return std::nullopt;
    }
    // A kick or ban event had already set the reason before the session expired; this too ends
    // without a re-login.
    if (!model_.endReason.empty()) {
      endSession();
      return std::nullopt;
    }
    // Runs once per expiry. Zeroing nextReloginAt lets the first attempt below go out without
    // waiting for the spacing.
    if (!reloginPending) {
      reloginPending = true;
      reloginInFlight = false;
      nextReloginAt = 0;
      model_.clearTypingMarks();
      model_.changes().sessionExpired = true;
      model_.features().closeCameraWindows();
      model_.features().closeTalkFloor();
    }
    showReconnect(true);
    return relogin(now);
  }
  // Transient statuses and expiry are handled above, so what remains here is a final refusal.
  if (reply.status >= 400) {
    model_.endReason = errorText(reply.errorCode());
    endSession();
    return std::nullopt;
  }

  bool cameBack = false;
  // After a re-login failureCount is already 0 but reconnecting is still set, so the strip goes
  // only with this first good state.
  if (failureCount != 0 || reconnecting) {
    failureCount = 0;
    showReconnect(false);
    cameBack = true;
  }
  stateTag = body.getString("stateTag");
  model_.changes().goodStateReply = true;
  // A delta needs a snapshot to build on; without one the body is applied as a full state. The
  // second argument is true for the first state of a session id.
  if (body.getBool("delta") && model_.haveSnapshot) {
    model_.applyDelta(body, now);
  } else {
    model_.applySnapshot(body, !model_.haveSnapshot, now);
  }
  // Held back from onReloginReply until the new session's state has been applied.
  if (restartTalkPending) {
    restartTalkPending = false;
    if (entered) {
      model_.changes().restartTalkFloor = true;
      model_.changes().reportPlaybackMuted = true;
    }
  } else if (cameBack) {
    model_.changes().reportPlaybackMuted = true;
  }
  return std::nullopt;
}

std::string RoomSessionLoop::buildReloginBody() const {
  const Session& s = model_.session;
  const std::string& clientId = s.clientId.empty() ? settings.clientId : s.clientId;
  return buildLoginBody(s.roomKey, s.username, s.loginMode, s.avatar, clientId, s.roomSecret.view(),
                        s.nameSecret.view(), s.resumeToken.view(), facts_);
}

std::optional<RoomRequest> RoomSessionLoop::relogin(uint64_t now, bool netReady) {
  if (closing || ended || !reloginPending || reloginInFlight) return std::nullopt;
  if (now < nextReloginAt || model_.session.roomKey.empty() || model_.session.username.empty()) return std::nullopt;
  // Counted even when the network is not ready; nextReloginAt then stays put, so the next call may
  // try again at once.
  ++failureCount;
  showReconnect(true);
  if (!netReady) return std::nullopt;
  reloginInFlight = true;
  nextReloginAt = now + kReloginSpacingMs;
  RoomRequest r;
  r.kind = RoomRequest::Kind::Relogin;
  r.method = "POST";
  r.path = kLoginPath;
  r.body = buildReloginBody();
  r.sessionId = model_.session.sessionId;
  return r;
}

bool RoomSessionLoop::onReloginReply(const net::Reply& reply, uint64_t now) {
  reloginInFlight = false;
  if (closing || ended || !reloginPending) return false;
  const std::string code = reply.errorCode();
  // A name still in the room is retried like a transient failure. The delay runs from the reply
  // and replaces the spacing set at sending.
  if (isTransientFailure(reply) || code == "username-already-in-room") {
    nextReloginAt = now + static_cast<uint64_t>(reloginRetrySeconds(reply)) * 1000;
    showReconnect(true);
    return false;
  }
  if (!reply.ok()) {
    model_.endReason = errorText(code);
    reloginPending = false;
    endSession();
    return false;
  }
  const JsonValue& body = reply.json;
  std::string sessionId = body.getString("sessionId");
  if (sessionId.empty()) {
    nextReloginAt = now + kReloginSpacingMs;
    return false;
  }
  Session& s = model_.session;
  s.sessionId = std::move(sessionId);
  s.role = body.getString("role");
  s.identityKind = body.getString("identityKind");
  s.privateMediaAuthToken = body.getString("privateMediaAuthToken");
  s.resumeToken = body.getString("resumeToken");
  model_.features().dropPrivateMedia();
  // Cursor and tag belong to the old session; clearing them with haveSnapshot makes the next poll
  // fetch a full state.
  model_.haveSnapshot = false;
  model_.cursor = 0;
  stateTag.clear();
  failureCount = 0;
  reloginPending = false;
  nextReloginAt = 0;
  model_.clearVoiceState();
  restartTalkPending = true;
  model_.changes().sessionReplaced = true;
  model_.changes().identityChanged = true;
  return true;
}

std::optional<RoomRequest> RoomSessionLoop::reconnectNow(uint64_t now, bool netReady) {
  if (closing || ended) return std::nullopt;
  if (!model_.endReason.empty()) {
    endSession();
    return std::nullopt;
  }
  // The strip waits for the poll's answer. A 401 of a request that an earlier session sent (a
  // silent re-login has replaced it since) says nothing of this one, and its poll answers well;
  // a broken session's poll fails, and that answer shows the strip and drives the re-login.
  return pollState(now, netReady);
}

void RoomSessionLoop::endSession() {
  // Only the first call has effect. Callers set endReason beforehand, since endText is taken from
  // it here.
  if (ended || closing) return;
  ended = true;
  reloginPending = false;
  reloginInFlight = false;
  showReconnect(false);
  model_.features().closeCameraWindows();
  model_.features().closeTalkFloor();
  RoomChanges& ch = model_.changes();
  ch.sessionEnded = true;
  ch.endText = model_.endReason.empty() ? errorText("room-session-expired") : model_.endReason;
}

RoomSessionLoop::LeaveStep RoomSessionLoop::leave() {
  if (closing) return LeaveStep::Ignored;
  // Leaving under a nested modal loop is put off; modalClosed returns true when the last loop has
  // returned, and the caller then leaves again.
  if (modalDepth > 0) {
    leavePending = true;
    return LeaveStep::Pending;
  }
  closing = true;
  leavePending = false;
  model_.features().dropPrivateMedia();
  model_.features().closeCameraWindows();
  model_.features().closeTalkFloor();
  // An ended session has nothing left to leave on the server, so no request is prepared.
  if (!ended && !model_.session.sessionId.empty()) {
    RoomRequest r;
    r.kind = RoomRequest::Kind::Leave;
    r.method = "POST";
    r.path = kRoomLeavePath;
    r.body = jsonObject({{"sessionId", model_.session.sessionId}});
    r.sessionId = model_.session.sessionId;
    leaveRequest = std::move(r);
  }
  return LeaveStep::Proceed;
}

bool RoomSessionLoop::modalClosed() {
  if (modalDepth > 0) --modalDepth;
  if (modalDepth == 0 && leavePending) {
    leavePending = false;
    return true;
  }
  return false;
}

std::optional<RoomRequest> RoomSessionLoop::playbackMutedRequest(bool muted) const {
  const Session& s = model_.session;
  // Nothing is sent while the session is in doubt; onStateReply raises reportPlaybackMuted after
  // recovery, so the state can be reported then.
  if (!entered || closing || ended || reloginPending || reconnecting || s.sessionId.empty()) return std::nullopt;
  RoomRequest r;
  r.kind = RoomRequest::Kind::Status;
  r.method = "POST";
  r.path = kRoomStatusPath;
  r.body = "{\"sessionId\":" + jsonQuote(s.sessionId) + ",\"playbackMuted\":" + (muted ? "true" : "false") + "}";
  r.sessionId = s.sessionId;
  return r;
}

}  // namespace app
