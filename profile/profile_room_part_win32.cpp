#include "profile/profile_room_part_win32.h"

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings.h"
#include "profile/private_state.h"
#include "profile/profile_viewer_win32.h"
#include "room/room_user.h"
#include "room/room_win32.h"

namespace app {
namespace {

std::string environment(const wchar_t* name) {
  wchar_t buf[512];
  const DWORD n = GetEnvironmentVariableW(name, buf, 512);
  return n > 0 && n < 512 ? wideToUtf8(std::wstring(buf, n)) : std::string();
}

class ProfileRoomPart final : public RoomFeatures {
 public:
  explicit ProfileRoomPart(RoomWin& room) : room_(room) { startViewHook(); }

  bool openProfileViewer(const RoomUser& user) override {
    RoomWin& room = room_;
    RoomUser copy = user;
    // After the menu has closed, so the viewer's modal loop does not run inside the menu's.
    room.deferCall([&room, copy] { showUserProfile(room, copy, 0, nullptr); });
    return true;
  }

  // The session's private conversations and whether it takes private messages; the reply is not read.
  void postPrivateState() override {
    const Session& s = room_.session;
    if (room_.port().ended() || s.sessionId.empty()) return;
    std::vector<std::string> keys;
    for (const auto& tab : room_.model.privateTabs)
      if (tab) keys.push_back(tab->key);
    std::string body = privateStateBody(s.sessionId, room_.settings.rejectPrivate, keys, s.privateMediaAuthToken.view(),
                                        settings.rejectWarnings);
    net::postJson(
        kPrivateStatePath, body, [](const net::Reply&) {}, room_.alive);
    secureWipe(body);
  }

 private:
  // Test hook, only against a local test server: IVRA_PROFILE_VIEW names a user whose profile
  // opens a few seconds after the room is entered (the own name opens the own album).
  void startViewHook() {
    const std::string name = environment(L"IVRA_PROFILE_VIEW");
    if (name.empty() || !net::baseIsLoopback()) return;
    std::weak_ptr<bool> alive = room_.alive;
    RoomWin* room = &room_;
    std::thread([alive, room, name] {
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      net::postToUi([alive, room, name] {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        for (const RoomUser& u : room->model.users)
          if (u.username == name) {
            const bool own = u.id == room->session.sessionId;
            showUserProfile(*room, u, own ? 1 : 0, nullptr);
            return;
          }
      });
    }).detach();
  }

  RoomWin& room_;
};

}  // namespace

std::unique_ptr<RoomFeatures> makeProfileRoomPart(RoomWin& room) { return std::make_unique<ProfileRoomPart>(room); }

}  // namespace app
