// The social self-test: the social page from the pack in a browser view, its commands answered from
// fixtures while a UI script drives the friends, chat, gifts and wallet views; then the paused
// clear of an offline room window.
#pragma once

#include <string>

namespace app {

// Writes the checks and "SUMMARY passed=N failed=N completed=N" to the report (2 when it cannot
// be created); 1 when a check failed, else 0.
int socialSelfTest(const std::wstring& reportPath);

}  // namespace app
