// The program's exit codes (a self-test's own result passes through unchanged).
#pragma once

namespace app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitPackMissing = 1;
inline constexpr int kExitSnapshotFormMissing = 2;
inline constexpr int kExitSnapshotNotSaved = 3;
inline constexpr int kExitLoginFailed = 4;
inline constexpr int kExitRoomNotOpened = 5;
// A login case file that is not JSON.
inline constexpr int kExitCaseFileInvalid = 6;
// A login case file or command-line passwords for a server that is not a local test server.
inline constexpr int kExitNotLocalServer = 7;
// A run mode or self-test whose part is not in this build.
inline constexpr int kExitNotAvailable = 9;

}  // namespace app
