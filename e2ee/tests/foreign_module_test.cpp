// The library never loads a module it was not linked with, even when the environment names an
// OpenSSL configuration that asks for one. Runs in a process of its own, so that the library's
// first use of OpenSSL happens here.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "e2ee/tests/library_loader.h"

namespace ivra::e2ee {
namespace {

#if defined(_WIN32)
const char kProbe[] = "e2ee_probe_module.dll";
#else
const char kProbe[] = "e2ee_probe_module.so";
#endif

TEST(ForeignModules, ConfigurationNamingAModuleIsIgnored) {
  // Forward slashes: a backslash is an escape character in OpenSSL's configuration files.
  std::string folder = fixture::programFolder();
  for (char& c : folder)
    if (c == '\\') c = '/';
  const std::string probe = folder + kProbe;
  ASSERT_TRUE(std::ifstream(probe).good()) << probe;
  const std::string config = folder + "e2ee_foreign_module.cnf";
  {
    std::ofstream out(config);
    out << "openssl_conf = init\n[init]\nproviders = providers\nengines = engines\n"
        << "[providers]\nprobe = probe_provider\ndefault = default_provider\n"
        << "[probe_provider]\nmodule = " << probe << "\nactivate = 1\n"
        << "[default_provider]\nactivate = 1\n"
        << "[engines]\nprobe = probe_engine\n[probe_engine]\ndynamic_path = " << probe << "\ninit = 1\n";
  }
  fixture::setEnvironment("OPENSSL_CONF", config);
  fixture::setEnvironment("OPENSSL_MODULES", folder);
  fixture::setEnvironment("OPENSSL_ENGINES", folder);

  std::string error;
  auto lib = fixture::loadE2eeLibrary(error);
  ASSERT_TRUE(lib) << error;
  const uint64_t h = lib->create();
  ASSERT_NE(h, 0u);
  // Key generation, random bytes, AES-GCM and PBKDF2 all run.
  for (const std::string req :
       {"{\"method\":\"init\",\"identity\":\"a\"}", "{\"method\":\"begin\",\"id\":\"g\",\"group\":\"g\"}",
        "{\"method\":\"seal\",\"id\":\"g\",\"plaintext\":\"00\"}",
        "{\"method\":\"local-cache-seal\",\"id\":\"g\",\"asset\":\"00000000-0000-0000-0000-000000000000\",\"block\":1,"
        "\"data\":\"00\"}"}) {
    uint8_t* reply = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(lib->call(h, reinterpret_cast<const uint8_t*>(req.data()), uint32_t(req.size()), &reply, &len), 0) << req;
    if (reply) lib->release(reply, len);
  }
  lib->destroy(h);
  EXPECT_EQ(fixture::environment("IVRA_E2EE_PROBE_LOADED"), "");
  EXPECT_FALSE(fixture::moduleLoaded(kProbe));
}

}  // namespace
}  // namespace ivra::e2ee
