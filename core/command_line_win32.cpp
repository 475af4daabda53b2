#include "core/command_line_win32.h"

#include <windows.h>
#include <shellapi.h>

#include "base/secure_wipe.h"
#include "base/text_win32.h"

namespace app {

ArgVector processArguments() {
  ArgVector argv;
  int argc = 0;
  LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!raw) return argv;
  argv.reserve(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) argv.push_back(fromWide(raw[i]));
  // One block holds the pointer array and every argument's characters.
  secureWipe(raw, LocalSize(raw));
  LocalFree(raw);
  return argv;
}

}  // namespace app
