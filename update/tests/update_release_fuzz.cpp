// Arbitrary bytes as a releases list and as version texts: no crash, and an accepted offer keeps
// every rule (newer version, lower-case digest, size in range).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "update/update_digest.h"
#include "update/update_release.h"
#include "update/update_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  app::ReleaseVersion v;
  if (app::parseReleaseVersion(text, v) && app::isNewerVersion(v, v)) abort();

  JsonValue json;
  if (!app::parseJson(text, json)) return 0;
  for (const char* running : {"0.0.0", "1.0.0", "65535.65535.65535.65535"}) {
    auto offer = app::offeredRelease(json, running);
    if (!offer) continue;
    app::ReleaseVersion offered, current;
    if (!app::parseReleaseVersion(offer->version, offered) || !app::parseReleaseVersion(running, current) ||
        !app::isNewerVersion(offered, current) || !app::isLowerHexSha256(offer->sha256) || offer->bytes < 1 ||
        offer->bytes > app::kMaxInstallerBytes)
      abort();
  }
  return 0;
}
