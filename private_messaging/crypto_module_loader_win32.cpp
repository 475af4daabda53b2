/*
 * Supplies the Windows file access for verifyCryptoModule, then loads the library it accepted and
 * binds the exports. Win32Module owns both the file handle and the library, while Win32ModuleFile
 * only borrows it during the checks. The handle therefore stays open from the first check until
 * the last shared owner lets go. A failure at any step unwinds through the same destructor.
 */
#include <windows.h>

#include <stdexcept>

#include "private_messaging/crypto_module_check.h"
#include "private_messaging/crypto_module_loader.h"

namespace app {
namespace {

// The opened file and the loaded library; released in reverse order.
struct Win32Module : CryptoModule {
  HANDLE file = INVALID_HANDLE_VALUE;
  HMODULE module = nullptr;
  ~Win32Module() override {
    // The library is unloaded before the handle closes, so the file stays locked against writing
    // for as long as it is mapped.
    if (module) FreeLibrary(module);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

class Win32ModuleFile : public CryptoModuleFile {
 public:
  // Keeps a reference only; open() stores the handle in the module, which must outlive this
  // object.
  explicit Win32ModuleFile(Win32Module& m) : mModule(m) {}

  bool open(std::u16string_view path) override {
    const std::wstring wide(path.begin(), path.end());
    // A reparse point is opened itself, not followed; writers and deleters are shut out.
    mModule.file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr);
    return mModule.file != INVALID_HANDLE_VALUE;
  }
  bool describe(uint64_t& size, bool& reparse, bool& directory) override {
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER length{};
    // Both queries use the open handle, so they describe the file that will be hashed, whatever
    // the path names by then.
    if (!GetFileInformationByHandle(mModule.file, &info) || !GetFileSizeEx(mModule.file, &length)) return false;
    size = static_cast<uint64_t>(length.QuadPart);
    reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return length.QuadPart >= 0;
  }
  long long read(void* buffer, size_t length) override {
    DWORD got = 0;
    // The cast is lossless for the 0x10000 bytes the check asks for. Success with got at 0 is the
    // end of the file.
    if (!ReadFile(mModule.file, buffer, static_cast<DWORD>(length), &got, nullptr)) return -1;
    return got;
  }
  std::u16string finalPath() override {
    // With no buffer the call returns the size needed, including the terminator; the second call
    // returns the length without it. A path of 30 characters gives need 31, a buffer of 32 and got
    // 30.
    const DWORD need = GetFinalPathNameByHandleW(mModule.file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (need == 0 || need > kMaxFinalPathChars) return {};
    std::wstring buffer(static_cast<size_t>(need) + 1, L'\0');
    const DWORD got = GetFinalPathNameByHandleW(mModule.file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A result as large as the buffer is a required size, not a length, so the buffer then holds
    // no usable path.
    if (got == 0 || got >= buffer.size()) return {};
    return std::u16string(buffer.begin(), buffer.begin() + got);
  }

 private:
  Win32Module& mModule;
};

template <typename Fn>
Fn bind(HMODULE module, const char* name) {
  // A missing export gives null, which the caller has to test.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::shared_ptr<CryptoModule> loadCryptoModule(std::u16string_view path, std::string_view expectedDigest) {
  // Made before the checks so that a throw from any of them closes the file if it was already
  // opened.
  auto m = std::make_shared<Win32Module>();
  Win32ModuleFile file(*m);
  // Loading uses the returned path, not the argument, so that the hashed file is the one named to
  // the system.
  const std::u16string final = verifyCryptoModule(path, expectedDigest, file);
  const std::wstring wide(final.begin(), final.end());
  // Dependencies come from System32 only: the library's own folder is not searched (the library
  // is self-contained, and a planted DLL beside it must not be picked up).
  m->module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m->module) throw std::runtime_error("Private crypto secure module loading unavailable");
  m->create = bind<ivra_e2ee_create_fn>(m->module, "ivra_e2ee_create");
  m->call = bind<ivra_e2ee_call_fn>(m->module, "ivra_e2ee_call");
  m->release = bind<ivra_e2ee_free_fn>(m->module, "ivra_e2ee_free");
  m->destroy = bind<ivra_e2ee_destroy_fn>(m->module, "ivra_e2ee_destroy");
  // Throwing here drops the last reference, which unloads the library and closes the file.
  if (!m->create || !m->call || !m->release || !m->destroy)
    throw std::runtime_error("Private crypto module API unavailable");
  return m;
}

}  // namespace app
