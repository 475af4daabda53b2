// The three ways to log in to a room, numbered as the server's "mode", the settings value
// loginMode and a saved login's mode number them.
#pragma once

#include <cstdint>
#include <optional>

namespace app {

enum class LoginMode : int32_t { Guest = 0, Member = 1, Registered = 2 };

// The mode a number stands for; nullopt for any other number.
constexpr std::optional<LoginMode> loginModeFromNumber(int64_t n) {
  if (n < 0 || n > 2) return std::nullopt;
  return LoginMode(n);
}

constexpr int loginModeNumber(LoginMode m) { return int(m); }

// A room's own login mode (the lobby entry's loginMode) that admits member logins only; any other
// value leaves all three modes open.
inline constexpr int kRoomMembersOnly = 2;

}  // namespace app
