/*
 * Implements the platform services through wide-character calls, converting from and to UTF-8.
 */
#include "core/net_platform.h"

#include <windows.h>

#include <cstdio>

#include "base/text_win32.h"

namespace net {

std::string environmentValue(const char* name) {
  std::wstring wname = app::utf8ToWide(name);
  // This size counts the terminator, the second call's result does not: "abc" gives 4, then 3.
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  v.resize(n);
  return app::wideToUtf8(v);
}

void appendToFile(const std::string& path, const std::string& text) {
  std::wstring wpath = app::utf8ToWide(path);
  FILE* f = _wfopen(wpath.c_str(), L"ab");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

}  // namespace net
