// The native build of the encryption library, loaded from the test program's folder and bound
// by name, as the program's module.
#pragma once

#include <memory>

#include "private_messaging/crypto_engine.h"

namespace pm_test {

std::shared_ptr<app::CryptoModule> nativeCryptoModule();

}  // namespace pm_test
