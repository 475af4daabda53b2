/*
 * Checks a staged installer and starts it under one open handle. The file is read through that
 * handle, its size, digest and signer are compared in turn, and the first mismatch ends the
 * attempt. The handle is released when the function returns, after the start, so the file checked
 * is the file launched.
 */
#include "update/update_install_win32.h"

#include <shellapi.h>

#include "base/text_win32.h"
#include "update/update_digest.h"
#include "update/update_signer_win32.h"

namespace app {

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The whole file through the handle when its size is exactly expectedBytes.
bool readExactly(HANDLE file, uint32_t expectedBytes, std::string& bytes) {
  LARGE_INTEGER size{};
  // The size is compared before the buffer is allocated, so a file of unexpected length costs no
  // memory.
  if (!GetFileSizeEx(file, &size) || size.QuadPart != LONGLONG(expectedBytes)) return false;
  bytes.assign(expectedBytes, '\0');
  uint32_t done = 0;
  while (done < expectedBytes) {
    DWORD got = 0;
    // A read may return fewer bytes than asked; zero bytes before the end means the file ended
    // early and counts as failure.
    if (!ReadFile(file, &bytes[done], expectedBytes - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return done == expectedBytes;
}

bool startInstaller(const std::wstring& path, HWND owner) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.lpParameters = kInstallerArguments;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  // SEE_MASK_NOCLOSEPROCESS hands the process handle to the caller, who must close it. It can be
  // null even on success.
  if (info.hProcess) CloseHandle(info.hProcess);
  return true;
}

}  // namespace

InstallOutcome verifyAndStartInstaller(Download& record, uint32_t expectedBytes, std::string_view expectedSha,
                                       std::string_view signer, HWND owner) {
  if (!record.staged || record.stagedPath.empty()) return InstallOutcome::NotStaged;
  const std::wstring path = toWide(record.stagedPath);
  // Sharing for reading alone bars others from writing, renaming or deleting the file while it is
  // checked and started.
  FileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return InstallOutcome::FileUnavailable;

  std::string bytes;
  if (!readExactly(file.get(), expectedBytes, bytes)) return InstallOutcome::Refused;
  // The form of expectedSha is checked too, because sha256Hex returns an empty text on failure,
  // which would equal an empty expectation.
  if (!isLowerHexSha256(expectedSha) || sha256Hex(bytes) != expectedSha) return InstallOutcome::Refused;
  // An empty or malformed signer never matches: an unsigned installer has an empty hash.
  if (!isLowerHexSha256(signer) || signerCertificateHash(path, file.get()) != signer) return InstallOutcome::Refused;
  if (!startInstaller(path, owner)) return InstallOutcome::Refused;
  record.stagedPath.clear();
  return InstallOutcome::Started;
}

}  // namespace app
