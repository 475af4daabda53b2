// Helpers of the Win32 tests: a private data directory, files, child processes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test {

// A new empty folder under the temporary folder, named in IVRA_DATA_DIR while the object lives;
// removed with its files afterwards.
class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

std::string readAll(const std::wstring& path);
bool writeAll(const std::wstring& path, const std::string& bytes);
bool exists(const std::wstring& path);
// Files of a folder (names only), sorted.
std::vector<std::wstring> listFolder(const std::wstring& dir);

// The folder of this test program.
std::wstring programFolder();
// A Windows path for a path given on the command line or in the environment by the build
// (Unix paths become Z: paths).
std::wstring windowsPath(const std::string& path);

}  // namespace test
