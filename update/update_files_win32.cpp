/*
 * Implements the staging file operations with the wide Win32 API; a NewFile owns its handle from
 * create until flushAndClose or destruction, and INVALID_HANDLE_VALUE marks it closed.
 */
#include "update/update_files.h"

#include <windows.h>

#include "base/text_win32.h"

namespace app::updatefiles {

char16_t separator() { return u'\\'; }

bool ensureFolder(const std::u16string& path) {
  return CreateDirectoryW(toWide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool removeFile(const std::u16string& path) { return DeleteFileW(toWide(path).c_str()) != 0; }

NewFile::~NewFile() { close(); }

void NewFile::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool NewFile::create(const std::u16string& path) {
  close();
  // Share mode 0 keeps others from opening the file while it is written, and CREATE_NEW fails on
  // an existing name.
  handle_ = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool NewFile::writeAll(std::string_view bytes) {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
    // takes writes of 1, 1 and 0.5 MiB.
    DWORD chunk = bytes.size() > (1u << 20) ? DWORD(1u << 20) : DWORD(bytes.size());
    DWORD put = 0;
    if (!WriteFile(handle_, bytes.data(), chunk, &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

bool NewFile::flushAndClose() {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  bool ok = FlushFileBuffers(handle_) != 0;
  // CloseHandle stands before the && so that it runs even when the flush failed.
  ok = CloseHandle(handle_) != 0 && ok;
  handle_ = INVALID_HANDLE_VALUE;
  return ok;
}

}  // namespace app::updatefiles
