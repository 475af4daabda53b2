// The program's engine: the library next to the program file, accepted only when its SHA-256 is
// the one built into the program (Windows).
#pragma once

#include <memory>
#include <string_view>

#include "private_messaging/crypto_engine.h"

namespace app {

inline constexpr const char16_t* kCryptoModuleName = u"ivra_private_mls.dll";

// 64 lower-case hex digits, fixed when the program is built.
const char* expectedCryptoModuleDigest();

// Loads, checks and opens the library at the path; throws when any check fails.
std::unique_ptr<CryptoEngine> createCryptoEngine(std::u16string_view libraryPath);
// The library in the program's own folder; null when the program's path cannot be read.
std::unique_ptr<CryptoEngine> openCryptoEngine();

}  // namespace app
