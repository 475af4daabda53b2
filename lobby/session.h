// The record of one logged-in room session: who the user is in the room, the tokens the server
// issued, the credentials the login was made with, the room and the user's permissions. A login
// fills it; the room window takes a copy when the room is entered. Portable value type.
#pragma once

#include <string>

namespace app {

struct Session {
  std::string sessionId;              // never empty in a filled session
  std::string roomKey;
  std::string username;               // UTF-8, as the server confirmed it
  std::string role;
  std::string privateMediaAuthToken;
  std::string resumeToken;
  std::string roomSecret;             // UTF-8; empty for a guest login
  std::string nameSecret;             // UTF-8; empty unless the login mode was 2
  std::string clientId;               // the client id the login was sent with
  int roomId = 0;
  int avatar = 0;
  int color = 0;                      // 0x00BBGGRR; 0 when the server gave none
  bool sendText = true;
  bool sendPrivate = true;
  bool sendVoice = true;
  bool sendPublic = true;
  bool clearText = false;
  bool sendPhoto = false;
  bool manageRoom = false;
  bool sendCamera = true;
  std::u16string roomName;            // the lobby entry's name
  int loginMode = 0;                  // 0 guest, 1 member, 2 registered
  std::string identityKind;           // empty without an account identity
};

}  // namespace app
