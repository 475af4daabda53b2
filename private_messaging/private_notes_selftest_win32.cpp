/*
 * Creates the report, reads the whole fixture into memory and passes both to the checks.
 */
#include "private_messaging/private_notes_selftest_win32.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "private_messaging/private_notes_selftest.h"

namespace app {

int runPrivateNotesSelfTest(const std::wstring& reportPath) {
  FILE* report = _wfopen(reportPath.c_str(), L"wb");
  if (!report) return 2;
  // Stays without a value when the file cannot be opened, which the checks count as a failure.
  std::optional<std::string> fixture;
  if (std::ifstream in(kPrivateNotesFixturePath, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    fixture = text.str();
  }
  const int code = privateNotesSelfTest(report, fixture);
  fclose(report);
  return code;
}

}  // namespace app
