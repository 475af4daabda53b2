// The social-network self-test: a room window built offline with one chat row, its social view
// and gift player against a fixture server on loopback (a stand-in with two registered, befriended
// sessions behind one port): a real gift sent through the social page, a friend message read back
// by the second session, and a gift video decoded and composited over the room's chat page.
#pragma once

#include <string>

namespace app {

inline constexpr int kSocialNetworkFixturePort = 19894;

// 0 every check passed, 1 a check failed, 2 the report cannot be written.
int socialNetworkSelfTest(const std::wstring& reportPath, int fixturePort = kSocialNetworkFixturePort);

}  // namespace app
