#include "room_state/room_test_log_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/launch_state.h"
#include "core/settings.h"

namespace app {

namespace {

const std::wstring& logPath() {
  static const std::wstring path = [] {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"IVRA_ROOM_LOG", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
  }();
  return path;
}

}  // namespace

bool roomTestLogActive() { return !logPath().empty() && isLocalTestServer(settings.apiBaseUrl); }

void roomTestLog(const std::string& line) {
  if (!roomTestLogActive()) return;
  FILE* f = _wfopen(logPath().c_str(), L"ab");
  if (!f) return;
  fprintf(f, "%llu %s\n", static_cast<unsigned long long>(GetTickCount64()), line.c_str());
  fclose(f);
}

}  // namespace app
