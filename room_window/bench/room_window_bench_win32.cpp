// Timings of the room window under Wine against the stand-in server (run inside
// devserver/tools/with-devserver.sh --wine): a login accepted until the room window is painted
// with its user list, and a join by another client until its row is in the list, both as the
// median of several runs. The join is published by the stand-in while the window holds a poll,
// so it arrives through the long-poll, not through a timer.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "resources/asset_pack.h"
#include "room_chat/bench/bench_timing.h"
#include "room_window/room_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/tests/test_controls_win32.h"

using bench::median;
using bench::nowMs;

namespace {

bool listed(app::RoomWin* room, const std::string& name) {
  for (const app::RoomUser& u : room->model.users)
    if (u.username == name) return true;
  return false;
}

}  // namespace

int main() {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  net::init();
  net::setBaseUrl(devserver::httpBase());
  app::settings.clientId = "0123456789abcdef0123456789abcdef";
  app::settings.apiBaseUrl = devserver::httpBase();
  devserver::call("POST", "/__control/room/populate", R"({"roomKey":"lobby-cafe","count":12})");

  std::vector<double> entry, join;
  for (int run = 0; run < 7; ++run) {
    app::RoomWin* room = nullptr;
    bool closed = false;
    double accepted = 0, painted = 0;
    const std::string body = app::buildLoginBody("lobby-cafe", "bench-" + std::to_string(run), app::LoginMode::Guest, 1,
                                                 app::settings.clientId, "", "", "");
    net::postJson("/api/v1/room/login", body, [&](const net::Reply& reply) {
      accepted = nowMs();
      app::Session session;
      app::fillSessionFromReply(reply.json, session);
      session.roomName = u"Cafe";
      room = app::enterRoom(std::move(session), [&] { closed = true; });
      if (room)
        room->onChangesApplied = [&] {
          if (!painted && room->paintedLogged) painted = nowMs();
        };
    });
    vcltest::pumpFor(10000, [&] { return painted > 0; });
    if (!room || !painted) {
      fprintf(stderr, "run %d: the room did not open\n", run);
      return 1;
    }
    entry.push_back(painted - accepted);

    for (int j = 0; j < 3; ++j) {
      vcltest::pumpFor(400);  // the window is holding its poll again
      const std::string name = "Bench joiner " + std::to_string(run * 10 + j);
      const double sent = nowMs();
      devserver::call("POST", "/__control/room/join", "{\"roomKey\":\"lobby-cafe\",\"username\":\"" + name + "\"}");
      double seen = 0;
      room->onChangesApplied = [&] {
        if (!seen && listed(room, name)) seen = nowMs();
      };
      vcltest::pumpFor(5000, [&] { return seen > 0; });
      room->onChangesApplied = nullptr;
      if (seen) join.push_back(seen - sent);
      devserver::call("POST", "/__control/room/leave", "{\"roomKey\":\"lobby-cafe\",\"user\":\"" + name + "\"}");
    }
    room->leave();
    vcltest::pumpFor(3000, [&] { return closed; });
  }
  printf(
      "room window: login accepted -> room painted with its user list: median %.1f ms of %zu (target 400 ms, ratio "
      "%.2f)\n",
      median(entry), entry.size(), median(entry) / 400.0);
  printf(
      "room window: join published -> row in the list (through the held poll): median %.1f ms of %zu (target 100 ms, "
      "ratio %.2f)\n",
      median(join), join.size(), median(join) / 100.0);
  net::shutdown();
  return 0;
}
