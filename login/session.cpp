/*
 * Copies, moves and destroys sessions so that the four secret strings never leave stale bytes in a
 * buffer they are done with. Both assignments list the fields by hand, so a field added to the
 * struct must be added to each of them or it is silently lost. The move constructor goes through
 * move assignment, and the destructor wipes what is left.
 */
#include "login/session.h"

#include "base/secure_wipe.h"

namespace app {

namespace {

// A moved-from short string keeps its bytes in the source's own buffer, so secrets are copied
// and the source wiped instead of moved.
void takeSecret(std::string& to, std::string& from) {
  // Without this check the wipe of the target would destroy the value before it is copied.
  if (&to == &from) return;
  secureWipe(to);
  to.assign(from);
  secureWipe(from);
}

void wipeSecrets(Session& s) {
  secureWipe(s.roomSecret);
  secureWipe(s.nameSecret);
  secureWipe(s.privateMediaAuthToken);
  secureWipe(s.resumeToken);
}

}  // namespace

Session::Session(Session&& other) noexcept { *this = std::move(other); }

Session& Session::operator=(const Session& other) {
  // On self-assignment the wipe below would erase the very secrets about to be copied.
  if (this == &other) return *this;
  // The old secrets go first, because assigning a shorter text would leave their tail in the
  // buffer.
  wipeSecrets(*this);
  sessionId = other.sessionId;
  roomKey = other.roomKey;
  username = other.username;
  role = other.role;
  privateMediaAuthToken = other.privateMediaAuthToken;
  resumeToken = other.resumeToken;
  roomSecret = other.roomSecret;
  nameSecret = other.nameSecret;
  clientId = other.clientId;
  roomId = other.roomId;
  avatar = other.avatar;
  color = other.color;
  sendText = other.sendText;
  sendPrivate = other.sendPrivate;
  sendVoice = other.sendVoice;
  sendPublic = other.sendPublic;
  clearText = other.clearText;
  sendPhoto = other.sendPhoto;
  manageRoom = other.manageRoom;
  sendCamera = other.sendCamera;
  roomName = other.roomName;
  loginMode = other.loginMode;
  identityKind = other.identityKind;
  return *this;
}

Session& Session::operator=(Session&& other) noexcept {
  if (this == &other) return *this;
  sessionId = std::move(other.sessionId);
  roomKey = std::move(other.roomKey);
  username = std::move(other.username);
  role = std::move(other.role);
  // After these four calls the source holds no usable secret, unlike the plain strings above,
  // whose moved-from content is unspecified.
  takeSecret(privateMediaAuthToken, other.privateMediaAuthToken);
  takeSecret(resumeToken, other.resumeToken);
  takeSecret(roomSecret, other.roomSecret);
  takeSecret(nameSecret, other.nameSecret);
  clientId = std::move(other.clientId);
  roomId = other.roomId;
  avatar = other.avatar;
  color = other.color;
  sendText = other.sendText;
  sendPrivate = other.sendPrivate;
  sendVoice = other.sendVoice;
  sendPublic = other.sendPublic;
  clearText = other.clearText;
  sendPhoto = other.sendPhoto;
  manageRoom = other.manageRoom;
  sendCamera = other.sendCamera;
  roomName = std::move(other.roomName);
  loginMode = other.loginMode;
  identityKind = std::move(other.identityKind);
  return *this;
}

Session::~Session() { wipeSecrets(*this); }

}  // namespace app
