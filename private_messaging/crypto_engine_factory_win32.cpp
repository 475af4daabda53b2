/*
 * Builds the path of the encryption library from the running program's own path and opens an
 * engine on it, with the built-in digest as the condition for loading.
 */
#include "private_messaging/crypto_engine_factory.h"

#include <windows.h>

#include <string>

#include "private_messaging/crypto_module_loader.h"

namespace app {

std::unique_ptr<CryptoEngine> createCryptoEngine(std::u16string_view libraryPath) {
  return std::make_unique<CryptoEngine>(loadCryptoModule(libraryPath, expectedCryptoModuleDigest()));
}

std::unique_ptr<CryptoEngine> openCryptoEngine() {
  wchar_t buf[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  // A return equal to the buffer size means the path was cut short.
  if (n == 0 || n >= 4096) return nullptr;
  std::u16string path(buf, buf + n);
  path = path.substr(0, path.find_last_of(u"\\/") + 1) + kCryptoModuleName;
  return createCryptoEngine(path);
}

}  // namespace app
