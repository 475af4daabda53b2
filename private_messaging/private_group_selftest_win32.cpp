/*
 * Runs a room window against the loopback fixture and writes PASS or FAIL lines to the report. One
 * loop drives it all: each pass pumps window messages, ticks the private-media part by hand and
 * looks at the group tab's rows. Reply callbacks only change local flags and data, and the loop
 * moves from token to received notes to departure by reading them. The order is fixed, because the
 * fixture is asked for its status only after both notes have arrived.
 */
#include "private_messaging/private_group_selftest_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/net_client.h"
#include "private_messaging/private_media_room_win32.h"
#include "room_window/room_win32.h"

namespace app {
namespace {

constexpr const char* kReceivedLine =
    "Windows authenticated and decrypted mobile AAC and independent Node AAC into the group, not public text";

// Dispatches every queued message of the thread (a WM_QUIT is dropped), then sleeps 20 ms.
void pumpTestMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Sleep(20);
}

PrivateMediaRoomPart* privatePart(RoomWin& room) {
  for (size_t i = 0; i < room.features.size(); ++i)
    if (auto* part = dynamic_cast<PrivateMediaRoomPart*>(room.features.part(i))) return part;
  return nullptr;
}

}  // namespace

int runPrivateGroupNetworkSelfTest(const std::wstring& reportPath, int port) {
  FILE* report = _wfopen(reportPath.c_str(), L"wb");
  if (!report) return 2;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  net::init();
  // Set before the window is built, so that its requests go to the fixture from the start.
  net::setBaseUrl(base);
  auto room = std::make_unique<RoomWin>();
  room->session.sessionId = "c";
  room->session.username = "Windows peer";
  room->session.roomKey = "LOCAL-6048";
  if (!room->buildFromForm() || !privatePart(*room)) {
    fclose(report);
    return 1;
  }
  PrivateMediaRoomPart& part = *privatePart(*room);

  bool ready = false, received = false, departed = false, statusOutstanding = false, stopAsking = false;
  std::string groupKey;
  // The reply callbacks capture locals of this function by reference, so the flag passed with each
  // request is expired before those locals go away.
  auto alive = std::make_shared<bool>(true);
  net::httpGet(
      base + "/fixture?actor=c",
      [&](const net::Reply& r) {
        if (!r.ok() || !r.jsonOk) return;
        room->session.privateMediaAuthToken = ivra::SecretString(r.json.getString("token"));
        groupKey = "group:" + r.json.getString("groupId");
        ready = true;
      },
      alive);
  const uint64_t start = GetTickCount64();
  int after = -1;
  while (GetTickCount64() - start < 60000) {
    pumpTestMessages();
    if (!ready) continue;
    // The tick needs a facade, and this is tried only once the fixture's token is in the session.
    if (!part.media()) part.onStateReply();
    part.onHousekeepingTick();
    if (!received) {
      bool fromA = false, fromB = false;
      if (const PrivateTab* tab = room->model.findPrivateTab(groupKey))
        for (const ChatMsg& row : tab->rows)
          if (row.kind == ChatKind::VoiceNote && !row.pictureKey.empty()) {
            fromA = fromA || row.senderId == "a";
            fromB = fromB || row.senderId == "b";
          }
      if (fromA && fromB) {
        fprintf(report, "PASS %s\n", kReceivedLine);
        fflush(report);
        received = true;
        net::httpGet(
            base + "/signal?name=windowsReceived", [](const net::Reply&) {}, alive);
      }
    }
    // At most one status request is under way, and none follows once the phone has left, so the
    // conversation is closed once.
    if (received && !statusOutstanding && !stopAsking) {
      statusOutstanding = true;
      net::httpGet(
          base + "/status",
          [&](const net::Reply& r) {
            statusOutstanding = false;
            const JsonValue* flags = r.ok() && r.jsonOk ? r.json.find("flags") : nullptr;
            if (!flags || !flags->getBool("phoneLeft")) return;
            stopAsking = true;
            room->port().closeConversation(groupKey, true);
            departed = room->model.publicRows.empty();
          },
          alive);
    }
    // -1 means not started. 60 passes of at least 20 ms give the departure about 1.2 s of further
    // polling, within the 60 s limit.
    if (departed && after < 0) after = 60;
    if (after > 0 && --after == 0) break;
  }
  // The receive check says when it failed too.
  if (!received) fprintf(report, "FAIL %s\n", kReceivedLine);
  // departed can be true only after received, so this flag alone decides the exit code.
  fprintf(report, "%s group receive isolation and orderly departure\n", departed ? "PASS" : "FAIL");
  expireAliveFlag(alive);
  part.dropPrivateMedia();
  fclose(report);
  room.reset();
  return departed ? 0 : 1;
}

}  // namespace app
