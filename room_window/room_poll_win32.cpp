// The room session over the HTTP client: the state long-poll, the silent re-login, the room POST
// and the status reports. The session loop decides every step; this file sends its requests with
// the window's liveness flag, arms the poll timer and shows the changes. Nothing here logs the
// session id or a token.
#include <windows.h>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/scroll_ctl.h"

namespace app {

namespace {

uint64_t now() { return GetTickCount64(); }

// The model reads the user's room options from the window's settings copy, which the options
// dialogs change at any time: hand them over before every reply is applied.
void syncRoomOptions(RoomModel& model, const Settings& s) {
  model.options.roomNotices = s.roomNotices;
  model.options.rejectPrivate = s.rejectPrivate;
  model.options.rejectWarnings = s.rejectWarnings;
  model.options.noAdminNotices = s.noAdminNotices;
  model.options.messageColor = s.msgColor;
}

}  // namespace

void RoomWin::send(RoomRequest request) {
  net::RequestOptions options;
  options.extraHeaders = request.extraHeaders;
  switch (request.kind) {
    case RoomRequest::Kind::StatePoll: {
      const std::string sent = request.sessionId;
      const uint64_t serial = request.pollSerial;
      net::httpRequest(
          request.method.c_str(), request.path, request.body, options,
          [this, sent, serial](const net::Reply& reply) { onPollReply(reply, sent, serial); }, alive);
      // Asks again when no answer came within the poll's bound (a server that stopped answering).
      if (form && form->hwnd) form->setTimer(kPollBoundTimer, unsigned(kPollBoundMs));
      break;
    }
    case RoomRequest::Kind::Relogin:
      net::httpRequest(
          request.method.c_str(), request.path, request.body, options,
          [this](const net::Reply& reply) { onReloginReply(reply); }, alive);
      break;
    case RoomRequest::Kind::Leave:
    case RoomRequest::Kind::Status:
      net::httpRequest(
          request.method.c_str(), request.path, request.body, options, [](const net::Reply&) {}, alive);
      break;
  }
  secureWipe(request.body);  // a re-login body holds the passwords
}

void RoomWin::pollState() {
  std::optional<RoomRequest> request = loop.pollState(now(), net::ready());
  if (request) send(std::move(*request));
  applyChanges();
}

void RoomWin::onPollReply(const net::Reply& reply, const std::string& sentSessionId, uint64_t serial) {
  syncRoomOptions(model, settings);
  RoomSessionLoop::PollOutcome out =
      serial ? loop.onPollReply(sentSessionId, serial, reply, now()) : loop.onPollReply(sentSessionId, reply, now());
  if (out.dropped) return;  // sent before a re-login, or given up on: nothing of it applies
  if (!loop.pollInFlight && form && form->hwnd) KillTimer(form->hwnd, kPollBoundTimer);
  if (out.request) send(std::move(*out.request));
  if (out.rearmTimerMs && form && form->hwnd && !loop.closing) form->setTimer(kPollTimer, unsigned(out.rearmTimerMs));
  if (out.pollAgain) deferCall([this] { pollState(); });
  applyChanges();
}

void RoomWin::onStateReply(const net::Reply& reply) {
  syncRoomOptions(model, settings);
  std::optional<RoomRequest> request = loop.onStateReply(reply, now());
  if (request) send(std::move(*request));
  applyChanges();
}

void RoomWin::onReloginReply(const net::Reply& reply) {
  const bool pollNow = loop.onReloginReply(reply, now());
  applyChanges();
  if (pollNow) pollState();
}

void RoomWin::reconnectNow() {
  std::optional<RoomRequest> request = loop.reconnectNow(now(), net::ready());
  if (request) send(std::move(*request));
  applyChanges();
}

void RoomWin::postJson(const std::string& path, const std::string& body,
                       std::function<void(const net::Reply&)> callback) {
  net::postJson(
      path, body,
      [this, sentSessionId = session.sessionId, callback = std::move(callback)](const net::Reply& reply) {
        switch (roomPostOutcome(reply, loop.closing)) {
          case RoomPostOutcome::Dropped: break;
          case RoomPostOutcome::Ok:
            if (callback) callback(reply);
            break;
          case RoomPostOutcome::Reconnect:
            // A request of a session that a silent re-login has replaced since says nothing of
            // the new one.
            if (sentSessionId == session.sessionId) reconnectNow();
            break;
          case RoomPostOutcome::ShowError: showSendError(reply.errorCode()); break;
        }
      },
      alive);
}

void RoomWin::sendStatus(int code) {
  postJson(kRoomStatusPath,
           "{\"sessionId\":" + jsonQuote(session.sessionId) + ",\"status\":" + std::to_string(code) + "}");
}

void RoomWin::postPlaybackMuted() {
  if (std::optional<RoomRequest> request = loop.playbackMutedRequest(speakerMuted)) send(std::move(*request));
}

void RoomWin::onHousekeepingTick() {
  model.expireTypingMarks(now());
  if (!model.voice.holderId.empty() && !model.voice.unlimited) updateTalkPanel();
  if (talk) talk->tick();
  features.onHousekeepingTick();
  applyChanges();
  if (chat) chat->tick(now());
}

}  // namespace app
