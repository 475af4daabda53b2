// The service's web site and support mailbox, as the lobby's menu and About dialog link to them.
#pragma once

namespace app {

// Scheme and host, no trailing slash; pages are appended ("/contact/", "/privacy/", ...).
inline constexpr char kServiceSiteUrl[] = "https://ivra.app";
inline constexpr char kSupportMailAddress[] = "support@ivra.app";

}  // namespace app
