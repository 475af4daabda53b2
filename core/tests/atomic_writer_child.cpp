// Helper of the atomic-write test: replaces the target file with alternating contents as fast as
// it can, until it is killed. After the first replace it creates "<target>.ready".
#include <windows.h>

#include <string>

#include "core/settings_win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring target = argv[1];
  const std::string contents[2] = {std::string(4 << 20, 'a'), std::string(3 << 20, 'b')};
  for (unsigned i = 0;; ++i) {
    if (!app::writeFileAtomic(target, contents[i % 2])) return 3;
    if (i == 0) {
      HANDLE f = CreateFileW((target + L".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      CloseHandle(f);
    }
  }
}
