// The built-in self-tests of the lobby and the login dialog: --lobby-login-selftest and
// --login-flow-selftest. Each writes one PASS or FAIL line per check and a summary to its report
// and returns 0 (all passed), 1 (a check failed) or 2 (no report file, or no isolated data
// directory in IVRA_DATA_DIR).
#pragma once

#include <functional>
#include <string>

namespace app {

using LoginCheck = std::function<void(bool pass, const char* caption)>;

// The login dialog checks of the lobby self-test: the dialog built offline, its layout, input,
// saved logins and error texts.
void loginDialogChecks(const LoginCheck& check);

int loginFlowSelfTest(const std::wstring& reportPath);
int lobbyLoginSelfTest(const std::wstring& reportPath);

// True when IVRA_DATA_DIR names a directory (the tests never touch the user's real data).
bool isolatedDataDir();

}  // namespace app
