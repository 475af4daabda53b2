// The games self-test: a room window built offline, a games window of its own against a fixture
// server on loopback, and a UI test script that runs in the games page and reports its checks.
#pragma once

#include <string>

namespace app {

inline constexpr int kGamesFixturePort = 19895;

// 0 every check passed, 1 a check failed, 2 the report cannot be written, 3 the room window
// cannot be built.
int gamesSelfTest(const std::wstring& reportPath, int fixturePort = kGamesFixturePort);

}  // namespace app
