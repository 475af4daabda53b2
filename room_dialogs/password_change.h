// The room's change-password dialog: which account it changes, the checks of the input and the
// request it sends. Portable; the dialog is in room_dialogs_win32.cpp.
#pragma once

#include <string>
#include <string_view>

#include "base/secret_string.h"
#include "login/session.h"

namespace app {

inline constexpr char kAccountPasswordPath[] = "/api/v1/room/account/password";
inline constexpr char kMasterPasswordPath[] = "/api/v1/room/master/password";
inline constexpr int kPasswordEditLimit = 64;

// The room's master account: role "master" and the user name "master" in any case.
bool isMasterAccount(std::string_view role, std::string_view usernameUtf8);

struct PasswordChangeInput {
  ivra::SecretU16String current;
  ivra::SecretU16String next;
  ivra::SecretU16String confirm;
  ivra::SecretU16String masterCode;  // master account only
};

// The first failing check as an error code, or empty: current password given, master code given
// (master), new password of at least 6 (master) or 4 UTF-16 units, confirmation equal.
std::string checkPasswordChange(const PasswordChangeInput& in, bool master);

struct PasswordChangeRequest {
  std::string path;
  ivra::SecretString body;
};
PasswordChangeRequest passwordChangeRequest(const PasswordChangeInput& in, bool master, std::string_view sessionId);

// After the server took the new password: the secret the silent re-login sends becomes it (the
// name password of a registered login, else the room password).
void adoptChangedPassword(Session& session, const PasswordChangeInput& in);

}  // namespace app
