/*
 * Wraps DER certificates as PEM, joins PEM texts with a line feed between them, and decides
 * whether the test CA file applies.
 */
#include "core/tls_ca_bundle.h"

#include <atomic>

#include "base/text.h"
#include "core/net_platform.h"
#include "core/net_request.h"

namespace net {

namespace {
std::atomic<bool> testCaAllowed{false};
}

std::string pemFromDer(const uint8_t* der, size_t length) {
  std::string b64 = app::base64Encode(der, length);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // 100 bytes encode to 136 characters, giving lines of 64, 64 and 8.
  for (size_t i = 0; i < b64.size(); i += 64) pem.append(b64, i, 64).push_back('\n');
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

void appendPemText(std::string& bundle, std::string_view pem) {
  if (pem.empty()) return;
  bundle.append(pem);
  if (pem.back() != '\n') bundle.push_back('\n');
}

void setTestCaFileAllowed(bool allowed) { testCaAllowed.store(allowed); }

std::string testCaFile() {
  std::string path = environmentValue("IVRA_TEST_CA_FILE");
  // The variable alone is not enough: either the test switch or a loopback base address must also
  // permit it.
  if (path.empty() || !(testCaAllowed.load() || baseIsLoopback())) return {};
  return path;
}

}  // namespace net
