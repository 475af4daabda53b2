// The room's built-in self-tests. Each takes the report path and returns the exit code: 0 when
// every check passed, 1 otherwise, 2 when the report cannot be written.
#pragma once

#include <string>

namespace app {

// The user-row painter against the pack's glyphs drawn alone (--mobile-row-decoration-selftest).
int mobileRowDecorationSelfTest(const std::wstring& reportPath);
// A real room window built offline and fed fixtures (--room-presentation-test).
int roomPresentationTest(const std::wstring& reportPath);
// The reconnect and re-login logic driven by recorded replies (--room-reconnect-selftest).
int roomReconnectSelfTest(const std::wstring& reportPath);

}  // namespace app
