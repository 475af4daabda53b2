// The record of one logged-in room session: who the user is in the room, the tokens the server
// issued, the credentials the login was made with, the room's identity and the user's
// permissions. A login fills it; the room window takes it over and keeps it current. Portable.
// The two passwords and the two tokens are secret strings: wiped whenever they are released.
#pragma once

#include <cstdint>
#include <string>

#include "base/secret_string.h"
#include "core/login_mode.h"

namespace app {

struct Session {
  std::string sessionId;                     // never empty in a filled session
  std::string roomKey;                       // as the server confirmed it
  std::string username;                      // UTF-8, as the server confirmed it
  std::string role;                          // ranked by app::roleRank
  ivra::SecretString privateMediaAuthToken;  // sent by private messaging
  ivra::SecretString resumeToken;            // sent by a later re-login
  ivra::SecretString roomSecret;             // UTF-8 room password of the login; empty for a guest
  ivra::SecretString nameSecret;             // UTF-8 name password; empty unless the mode was 2
  std::string clientId;                      // the settings' client id at the time of the login
  int32_t roomId = 0;
  int32_t avatar = 0;
  int32_t color = 0;  // 0x00BBGGRR, 0 when the server gave none
  bool sendText = true;
  bool sendPrivate = true;
  bool sendVoice = true;
  bool sendPublic = true;
  bool clearText = false;
  bool sendPhoto = false;
  bool manageRoom = false;
  bool sendCamera = true;
  std::u16string roomName;  // the lobby entry's name
  LoginMode loginMode = LoginMode::Guest;
  std::string identityKind;  // empty, "protected", "premium", ...

  bool operator==(const Session& other) const = default;
};

}  // namespace app
