// The library self-test against the native build of the library, with a loader that accepts one
// digest only, as the program's loader accepts only the built library.
#include "private_messaging/private_mls_selftest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "private_messaging/tests/native_crypto_module.h"

namespace {

// Calls the self-test with a loader and a digest, then compares its exit code and its whole report
// text with the expected ones. The good digest is just 64 letters; no module is hashed here,
// because acceptOnly compares digest text and then hands out the native module.
const std::string kGood(64, 'a');

// The digest is captured by value, since the returned loader is called after this function has
// ended.
app::CryptoModuleLoader acceptOnly(const std::string& digest) {
  return [digest](std::string_view d) {
    if (d != digest) throw std::runtime_error("Private crypto module integrity failed");
    return pm_test::nativeCryptoModule();
  };
}

// The rejection check runs first, so a wrong digest still earns that one PASS before loading
// fails. A loader that never throws fails that very check, and its report is the FAIL line alone,
// without a SUMMARY.
TEST(PrivateMlsSelfTest, Reports) {
  struct Case {
    const char* what;
    app::CryptoModuleLoader load;
    std::string digest;
    int code;
    std::string report;
  } cases[] = {
      {"the checked library", acceptOnly(kGood), kGood, 0,
       "PASS A modified or untrusted native module is rejected before execution\n"
       "PASS The Windows app owns independent in-process cryptographic identities\n"
       "PASS Encrypted binary content round-trips inside the real Windows executable\n"
       "PASS The message sender is authenticated by the verified MLS signature\n"
       "PASS Closing the app-owned engine rejects later access\n"
       "PASS Repeated application cleanup is safe\n"
       "SUMMARY passed=6 failed=0\n"},
      {"a wrong digest", acceptOnly(kGood), std::string(64, 'b'), 1,
       "PASS A modified or untrusted native module is rejected before execution\n"
       "FAIL native Windows application assertion\n"},
      {"a loader that takes any file", [](std::string_view) { return pm_test::nativeCryptoModule(); }, kGood, 1,
       "FAIL native Windows application assertion\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(app::runPrivateMlsChecks(c.load, c.digest, out), c.code) << c.what;
    EXPECT_EQ(out.str(), c.report) << c.what;
  }
}

}  // namespace
