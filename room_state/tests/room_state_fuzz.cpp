// Room state replies and events from the server: any bytes go through the session loop as a
// first state, a later state and a delta, every element as a single event, and the row and talk
// panel decisions of the result, without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "room_state/portrait_schedule.h"
#include "room_state/room_session_loop.h"
#include "room_state/room_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::Reply reply;
  reply.transportOk = true;
  reply.status = size % 3 == 0 ? 401 : 200;
  reply.body.assign(reinterpret_cast<const char*>(data), size);
  reply.jsonOk = app::parseJson(reply.body, reply.json);
  if (!reply.jsonOk) reply.json = JsonValue();

  app::Session session;
  session.sessionId = "me";
  session.username = "Sami";
  session.roomKey = "cafe";
  session.role = size % 2 ? "master" : "member";
  app::RoomModel model(session);
  model.setChatPaused(size % 5 == 0);
  app::RoomSessionLoop loop(model);
  loop.setEntered();
  uint64_t now = 1000;

  model.applySnapshot(reply.json, true, now);
  model.applySnapshot(reply.json, false, now += 10);
  model.applyDelta(reply.json, now += 10);
  if (reply.json.isArray()) {
    for (const JsonValue& e : reply.json.items()) model.handleEvent(e, size % 7 == 0, now);
  }
  if (auto poll = loop.pollState(now)) {
    auto out = loop.onPollReply(poll->sessionId, reply, now);
    if (out.request) loop.onReloginReply(reply, now);
  }
  for (const app::RoomUser& u : model.users) app::rowGlyphs(u, model.rowContext(u, now, true));
  app::talkPanelView(model.voice, model.session.sessionId, loop.reconnecting, now + 5000);
  app::PortraitSchedule portraits;
  portraits.due(model.users, now);
  model.setChatPaused(false);
  model.takeChanges();
  return 0;
}
