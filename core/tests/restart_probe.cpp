// Helper of the restart test: started with "first" it notes that and restarts itself; started
// again (without switches, as the restart does) it notes "restarted".
#include <windows.h>

#include <string>

#include "core/settings_win32.h"

namespace {

void note(const char* line) {
  std::wstring log = app::dataDir() + L"\\restart.log";
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(f, line, DWORD(strlen(line)), &put, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) {
    note(("first " + std::to_string(argc) + "\n").c_str());
    app::restartApplication();
  }
  note("restarted 1\n");
  return 5;
}
