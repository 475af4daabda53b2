// What the room window's tests under Wine share: stand-in control calls, a login made through the
// client under test, and the avatar lists the program registers at start-up.
#pragma once

#include <string>

#include "base/json.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "login/session.h"
#include "resources/asset_pack.h"
#include "room_state/room_user.h"
#include "toolkit/control_factory.h"
#include "toolkit/image_list.h"
#include "toolkit/tests/test_controls_win32.h"

namespace room_test {

// A control call of the stand-in that must succeed.
inline JsonValue control(const std::string& path, const std::string& body) {
  devserver::Answer a = devserver::call("POST", path, body);
  EXPECT_EQ(a.status, 200) << path << " " << a.body;
  return a.json;
}

// Logs in through the client under test, so its request layer knows the session's tokens.
inline app::Session loginThroughClient(const std::string& room, const std::string& name, std::u16string roomName,
                                       app::LoginMode mode = app::LoginMode::Guest, const std::string& pass = "",
                                       const std::string& namePass = "") {
  app::Session session;
  bool done = false;
  const std::string body = app::buildLoginBody(room, name, mode, 3, app::settings.clientId, pass, namePass, "");
  net::postJson("/api/v1/room/login", body, [&](const net::Reply& reply) {
    done = true;
    EXPECT_TRUE(reply.ok()) << reply.body;
    app::fillSessionFromReply(reply.json, session);
  });
  EXPECT_TRUE(vcltest::pumpFor(10000, [&] { return done; }));
  session.roomName = std::move(roomName);
  session.clientId = app::settings.clientId;
  session.loginMode = mode;
  session.roomSecret = pass;
  session.nameSecret = namePass;
  return session;
}

// As the program does at start-up: the login picker's U0..U44 and the room's U0..U54, then S1.
inline void registerAvatarLists() {
  static vcl::ImageList classic, avatars;
  if (!avatars.pictures.empty()) return;
  classic.name = "ClassicAvatars";
  classic.Width = classic.Height = 28;
  for (int i = 0; i <= 44; ++i) classic.pictures.push_back(vcl::getPackBitmap("U" + std::to_string(i)));
  vcl::registerImageList("ClassicAvatars", &classic);
  avatars.name = "Avatars";
  avatars.Width = avatars.Height = 28;
  for (int i = 0; i <= app::kMaxRoomAvatar; ++i)
    avatars.pictures.push_back(vcl::getPackBitmap("U" + std::to_string(i)));
  avatars.pictures.push_back(vcl::getPackBitmap("S1"));
  vcl::registerImageList("Avatars", &avatars);
}

// As the program does at start-up, for a test suite of room windows against the stand-in: the
// pack, graphics, control classes, the client pointed at the stand-in and the avatar lists.
inline void startTestProgram() {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  net::init();
  net::setBaseUrl(devserver::httpBase());
  registerAvatarLists();
}

// Fresh settings of a test device that talks to the stand-in.
inline void resetTestSettings() {
  app::settings = app::Settings();
  app::settings.clientId = "0123456789abcdef0123456789abcdef";
  app::settings.apiBaseUrl = devserver::httpBase();
}

}  // namespace room_test
