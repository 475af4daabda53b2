// The digest built into the program names exactly the library built with it.
#include "private_messaging/crypto_engine_factory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "private_messaging/private_helpers.h"

namespace {

TEST(CryptoEngineFactory, OpensTheLibraryBuiltWithTheProgram) {
  EXPECT_TRUE(app::isLowerHex(app::expectedCryptoModuleDigest(), 64));
  std::unique_ptr<app::CryptoEngine> engine = app::openCryptoEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->call(R"({"method":"init","identity":"ivra-room/s"})").isObject());
  // Another file at the place of the library is refused.
  wchar_t buf[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  std::u16string folder(buf, buf + n);
  folder = folder.substr(0, folder.find_last_of(u"\\/") + 1);
  try {
    app::createCryptoEngine(folder + u"e2ee_probe_module.dll");
    ADD_FAILURE() << "loaded another file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Private crypto module integrity failed");
  }
}

}  // namespace
