// The program's --private-group-network-selftest: a room window built without a login joins a
// local peer fixture's private group (the fixture is also its API server), must show the voice
// notes of both other members in the group tab, and leaves the group in order once the phone
// member has left. 0 passed, 1 failed, 2 the report could not be created.
#pragma once

#include <string>

namespace app {

inline constexpr int kGroupFixturePort = 19891;

// port: the fixture's loopback port (the default unless a test run gives another).
int runPrivateGroupNetworkSelfTest(const std::wstring& reportPath, int port);

// The program's --private-groups-selftest (offline): a groups state and room events fed into a
// room window; one PASS or FAIL line per check and a SUMMARY line. 0 passed, 1 failed, 2 the
// report could not be created.
int runPrivateGroupsSelfTest(const std::wstring& reportPath);

}  // namespace app
