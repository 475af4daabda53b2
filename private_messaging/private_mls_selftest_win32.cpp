/*
 * Opens the report and runs the checks with a loader bound to the given path, so only the digest
 * varies between loads.
 */
#include <fstream>
#include <string>

#include "private_messaging/crypto_module_loader.h"
#include "private_messaging/private_mls_selftest.h"

namespace app {

int privateMlsSelfTest(std::u16string_view modulePath, const std::string& digest, std::u16string_view reportPath) {
  const std::wstring report(reportPath.begin(), reportPath.end());
  std::ofstream out(report.c_str());
  // Tested before any library load, so code 2 means no check ran.
  if (!out) return 2;
  const std::u16string path(modulePath);
  return runPrivateMlsChecks([&](std::string_view d) { return loadCryptoModule(path, d); }, digest, out);
}

}  // namespace app
