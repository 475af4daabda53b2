// The command-line login run modes: the direct login (--room, --user) and the login dialog alone
// (--login, --login-case). Each returns the program's exit code.
#pragma once

#include "core/command_line.h"

namespace app {

int runDirectLoginMode(const LaunchOptions& options);
int runLoginDialogMode(const LaunchOptions& options);

}  // namespace app
