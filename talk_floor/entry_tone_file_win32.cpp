/*
 * Keeps a custom microphone entry tone as one WAV file and checks, saves, removes and reads it. A
 * save fills a temporary file first and then moves it over the target, so a failed write leaves
 * the earlier tone as it was. Failures come back as false or as empty bytes, without a reason.
 */
#include <windows.h>

#include "base/text_win32.h"
#include "talk_floor/entry_tone.h"
#include "talk_floor/entry_tone_file.h"

namespace app {

namespace {

// For C:\data\mic-entry.wav this gives C:\data; a bare file name gives the current folder.
std::wstring folderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

}  // namespace

std::u16string micEntryTonePath(const std::u16string& dataDir) { return dataDir + u"\\mic-entry.wav"; }

bool hasCustomMicEntryTone(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool saveMicEntryTone(const std::u16string& path, std::string_view wav) {
  const std::wstring target = toWide(path);
  wchar_t tmp[MAX_PATH + 1] = {};
  // The temporary file sits in the target's own folder so that the final move stays on one volume;
  // MoveFileExW is not told that it may copy across volumes.
  if (GetTempFileNameW(folderOf(target).c_str(), L"mic", 0, tmp) == 0) return false;
  HANDLE f = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = f != INVALID_HANDLE_VALUE;
  std::string_view rest = wav;
  while (ok && !rest.empty()) {
    const DWORD chunk = rest.size() > (1u << 20) ? DWORD(1u << 20) : DWORD(rest.size());
    DWORD put = 0;
    // A write that reports success but takes no bytes ends the loop instead of repeating forever.
    ok = WriteFile(f, rest.data(), chunk, &put, nullptr) && put > 0;
    rest.remove_prefix(put);
  }
  if (f != INVALID_HANDLE_VALUE) {
    // The call stands before ok, so flush and close still run after a failed write.
    ok = FlushFileBuffers(f) && ok;
    ok = CloseHandle(f) && ok;
  }
  if (ok && MoveFileExW(tmp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(tmp);
  return false;
}

bool removeMicEntryTone(const std::u16string& path) {
  if (DeleteFileW(toWide(path).c_str())) return true;
  // A tone that is already gone counts as removed.
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string readMicEntryToneFile(const std::u16string& path) {
  HANDLE f = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  LARGE_INTEGER size{};
  // The size is checked before the string grows; a size outside the limits gives an empty result,
  // as does a read that ends early.
  if (GetFileSizeEx(f, &size) && size.QuadPart >= LONGLONG(kEntryToneFileMinBytes) &&
      size.QuadPart <= LONGLONG(kEntryToneFileMaxBytes)) {
    bytes.resize(size_t(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
      DWORD n = 0;
      if (!ReadFile(f, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr) || n == 0) break;
      got += n;
    }
    if (got != bytes.size()) bytes.clear();
  }
  CloseHandle(f);
  return bytes;
}

}  // namespace app
