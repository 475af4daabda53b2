// Stand-in for Ivra.exe inside test installers: appends a line with its own path and command line
// to the file IVRA_RELAUNCH_MARKER names. With "--hold MS" it first stays running that long, as a
// program the installer must wait for.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--hold") Sleep(DWORD(_wtoi(argv[2])));
  wchar_t marker[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"IVRA_RELAUNCH_MARKER", marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = std::wstring(self) + L"|" + GetCommandLineW() + L"\n";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), bytes, nullptr, nullptr);
  HANDLE f = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD put = 0;
  WriteFile(f, utf8.data(), DWORD(utf8.size()), &put, nullptr);
  CloseHandle(f);
  return 0;
}
