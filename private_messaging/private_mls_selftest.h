// The program's check of the encryption library it ships: a library with another digest is
// refused before it runs, two engines of the checked library form one group, a message
// round-trips with its authenticated sender, and a closed engine refuses further calls.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "private_messaging/crypto_engine.h"

namespace app {

// Loads and checks the library against the digest; throws when it is refused.
using CryptoModuleLoader = std::function<std::shared_ptr<CryptoModule>(std::string_view digest)>;

// Writes one "PASS" line per check and the summary; returns 0 when every check passed, else 1
// after a single "FAIL" line.
int runPrivateMlsChecks(const CryptoModuleLoader& load, const std::string& digest, std::ostream& report);

// The self-test switch: the library file, its expected digest and the report file; 2 when the
// report cannot be opened (Windows).
int privateMlsSelfTest(std::u16string_view modulePath, const std::string& digest, std::u16string_view reportPath);

}  // namespace app
