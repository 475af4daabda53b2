#include "room_dialogs/dialog_runner.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/launch_state.h"

namespace app {

std::optional<int> testLeaveDelayMs(const char* envValue, std::string_view apiBaseUrl) {
  if (!envValue || !*envValue || !isLocalTestServer(apiBaseUrl)) return std::nullopt;
  int v = 0;
  const char* end = envValue + std::strlen(envValue);
  auto [p, ec] = std::from_chars(envValue, end, v);
  if (ec != std::errc() || p == envValue) return std::nullopt;
  return std::max(v, 200);
}

}  // namespace app
