/*
 * Gives Win32 tests a private data folder and simple file access through the wide-character API. A
 * TempDataDir creates its folder and points IVRA_DATA_DIR at it, so construct it before the tested
 * code reads that variable. The variable belongs to the whole process: with two objects alive the
 * later one wins, and destroying either clears it. The file helpers report failure as false or an
 * empty result.
 */
#include "core/tests/win32_test_support.h"

#include <algorithm>

namespace test {
namespace {

// Empties the folder depth first, because RemoveDirectoryW removes only empty folders. The search
// handle is closed before that call, as an open one can keep the folder in use.
void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

TempDataDir::TempDataDir() {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  // The tick count can be the same for two objects made in quick succession; the counter still
  // keeps their folder names apart.
  static unsigned counter = 0;
  path_ = std::wstring(tmp) + L"ivra-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
  CreateDirectoryW(path_.c_str(), nullptr);
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", path_.c_str());
}

TempDataDir::~TempDataDir() {
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", nullptr);
  removeTree(path_);
}

std::string readAll(const std::wstring& path) {
  // Full sharing lets a test read a file that other code still holds open. A missing file and an
  // empty one both give an empty string.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  CloseHandle(f);
  return out;
}

bool writeAll(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
  CloseHandle(f);
  return ok;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> listFolder(const std::wstring& dir) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") out.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

std::wstring programFolder() {
  wchar_t self[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring p(self, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

// Turns /tmp/a into Z:\tmp\a, Z: being where Wine maps the Unix root by default. Paths without a
// leading slash keep their separators.
std::wstring windowsPath(const std::string& path) {
  std::wstring w(path.begin(), path.end());
  if (!w.empty() && w[0] == L'/') {
    std::replace(w.begin(), w.end(), L'/', L'\\');
    w = L"Z:" + w;
  }
  return w;
}

}  // namespace test
