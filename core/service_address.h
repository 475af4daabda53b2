// The service's own API endpoint: the settings' default and the HTTP client's address until
// start-up sets the configured one.
#pragma once

namespace app {
inline constexpr char defaultApiBaseUrl[] = "https://api.ivra.app";
}
