/*
 * Picks the user and reads the numbers for dialog test runs, falling back step by step when a
 * wanted value is absent.
 */
#include "room_dialogs/dialog_runner.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "core/launch_state.h"

namespace app {

const RoomUser* previewUser(const std::vector<RoomUser>& users, std::string_view ownId, std::u16string_view wanted) {
  if (!wanted.empty()) {
    const std::u16string lower = toLowerUtf16(wanted);
    // Searches from the back so that the last of several equal names wins.
    for (auto it = users.rbegin(); it != users.rend(); ++it)
      if (toLowerUtf16(it->displayName) == lower) return &*it;
  }
  for (const RoomUser& u : users)
    if (u.id != ownId && !u.identityKind.empty()) return &u;
  for (const RoomUser& u : users)
    if (u.id != ownId) return &u;
  return users.empty() ? nullptr : &users.front();
}

int previewNumber(const char* value, int fallback) {
  if (!value || !*value) return fallback;
  return std::atoi(value);
}

std::optional<int> testLeaveDelayMs(const char* envValue, std::string_view apiBaseUrl) {
  if (!envValue || !*envValue || !isLocalTestServer(apiBaseUrl)) return std::nullopt;
  int v = 0;
  const char* end = envValue + std::strlen(envValue);
  auto [p, ec] = std::from_chars(envValue, end, v);
  // Only leading digits are needed: "500ms" gives 500, "50" is raised to 200, and "abc" or a
  // number too large for an int gives nullopt.
  if (ec != std::errc() || p == envValue) return std::nullopt;
  return std::max(v, 200);
}

}  // namespace app
