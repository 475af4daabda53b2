// The program's --private-notes-selftest run mode: creates the report, reads the fixture from
// the current folder and runs the checks. 0 passed, 1 failed, 2 the report could not be created.
#pragma once

#include <string>

namespace app {

int runPrivateNotesSelfTest(const std::wstring& reportPath);

}  // namespace app
