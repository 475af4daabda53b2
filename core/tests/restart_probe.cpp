// Helper of the restart test: started with "first" it notes that and restarts itself; started
// again it notes "restarted" and the arguments the restart gave it, joined by "|".
#include <windows.h>

#include <string>

#include "base/text_win32.h"
#include "core/settings_win32.h"

namespace {

void note(const std::string& line) {
  std::wstring log = app::dataDir() + L"\\restart.log";
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(f, line.data(), DWORD(line.size()), &put, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"first") {
    note("first " + std::to_string(argc) + "\n");
    app::restartApplication();
  }
  std::string args;
  for (int i = 1; i < argc; ++i) args += "|" + app::wideToUtf8(argv[i]);
  note("restarted" + args + "\n");
  return 5;
}
