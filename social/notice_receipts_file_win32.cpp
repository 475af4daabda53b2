// Win32 face: the named mutex of the user's logon session serialises writers of all instances.
#include <windows.h>

#include "base/text.h"
#include "social/notice_receipts.h"
#include "social/notice_receipts_file.h"

namespace app {

namespace {

// Owns one handle. CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateMutexW as null;
// both are stored as null, so ok() serves either. After an early close() the destructor does
// nothing.
struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void close() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  bool ok() const { return h != nullptr; }
};

// wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::u16string noticeReceiptsPath(const std::u16string& dataDir) { return dataDir + u"\\FriendNoticeReceipts.dat"; }

std::vector<std::string> readNoticeReceipts(const std::u16string& path) {
  // All three sharing modes are granted so that this read without a lock does not deny another
  // instance its own access to the file.
  Handle f(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.h, &size) || size.QuadPart < 0 || size.QuadPart > LONGLONG(kMaxNoticeReceiptsFileBytes))
    return {};
  std::string bytes(size_t(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file skips the read and parses to no ids; a short read gives none, rather than a
  // cut-off list.
  if (!bytes.empty() && (!ReadFile(f.h, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size()))
    return {};
  return parseNoticeReceipts(bytes);
}

bool addNoticeReceipt(const std::u16string& path, const std::string& id, int waitMs) {
  if (!isReceiptId(id)) return false;
  Handle mutex(CreateMutexW(nullptr, FALSE, L"Local\\IvraFriendNoticeReceiptsV1"));
  if (!mutex.ok()) return false;
  // A negative wait becomes 0, because -1 cast to DWORD would be INFINITE.
  const DWORD wait = WaitForSingleObject(mutex.h, waitMs < 0 ? 0 : DWORD(waitMs));
  // WAIT_ABANDONED means the earlier owner ended without releasing the mutex. This thread owns it
  // all the same and has to release it.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return false;
  // Declared after mutex and therefore destroyed before it: on each return the mutex is released
  // while its handle is still open.
  struct Release {
    HANDLE h;
    ~Release() { ReleaseMutex(h); }
  } release{mutex.h};

  std::vector<std::string> ids = readNoticeReceipts(path);
  if (!addToNoticeReceipts(ids, id)) return true;
  const std::string text = noticeReceiptsText(ids);
  const std::wstring target = wide(path);
  const std::wstring tmp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  Handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return false;
  DWORD written = 0;
  bool ok = WriteFile(f.h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() &&
            FlushFileBuffers(f.h);
  // The file was opened with no sharing, so the move and the deletion below would fail while this
  // handle is open.
  f.close();
  if (ok && MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(tmp.c_str());
  return false;
}

}  // namespace app
