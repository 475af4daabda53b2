// Loads the encryption library after the checks of crypto_module_check.h and binds its four
// exports by name (Windows). The file stays open with read sharing only while the module is
// loaded, so the checked file cannot be replaced under it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "private_messaging/crypto_engine.h"

namespace app {

// Throws std::runtime_error with the text of the first failing check.
std::shared_ptr<CryptoModule> loadCryptoModule(std::u16string_view path, std::string_view expectedDigest);

}  // namespace app
