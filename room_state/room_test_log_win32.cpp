/*
 * Appends tick-stamped lines to a log file and reads script files into lines, both only while
 * roomTestLogActive() holds. That needs a log path from the environment and a local test server in
 * the settings, and it is asked again on every call.
 */
#include "room_state/room_test_log_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/launch_state.h"
#include "core/settings.h"

namespace app {

namespace {

const std::wstring& logPath() {
  // Read once, at the first call; changing the variable later in the run has no effect.
  static const std::wstring path = [] {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"IVRA_ROOM_LOG", buffer, MAX_PATH);
    // For a value that does not fit, the call returns the size it needs, so a path too long counts
    // as unset.
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
  }();
  return path;
}

}  // namespace

bool roomTestLogActive() { return !logPath().empty() && isLocalTestServer(settings.apiBaseUrl); }

std::vector<std::string> roomTestScript(const wchar_t* variable) {
  std::vector<std::string> lines;
  if (!roomTestLogActive()) return lines;
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(variable, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return lines;
  FILE* f = _wfopen(path, L"rb");
  if (!f) return lines;
  std::string text;
  char buf[4096];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
  fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    // After a last line without a line feed this lands past the end, which stops the loop.
    start = end + 1;
  }
  return lines;
}

void roomTestLog(const std::string& line) {
  if (!roomTestLogActive()) return;
  FILE* f = _wfopen(logPath().c_str(), L"ab");
  if (!f) return;
  fprintf(f, "%llu %s\n", static_cast<unsigned long long>(GetTickCount64()), line.c_str());
  fclose(f);
}

}  // namespace app
