/*
 * Turns a releases reply into an offer, or into nothing as soon as one check fails. The schema
 * comes first, then the Windows entry, a version newer than the running one, the digest and the
 * size, so a returned offer has passed them all.
 */
#include "update/update_release.h"

#include "update/update_digest.h"
#include "update/update_version.h"

namespace app {

std::optional<ReleaseOffer> offeredRelease(const net::Reply& reply, std::string_view runningVersion) {
  if (!reply.ok() || !reply.jsonOk) return std::nullopt;
  return offeredRelease(reply.json, runningVersion);
}

std::optional<ReleaseOffer> offeredRelease(const JsonValue& releases, std::string_view runningVersion) {
  const JsonValue* schema = releases.find("schema");
  if (!schema || !schema->isString() || schema->text() != kReleasesSchema) return std::nullopt;
  const JsonValue* platforms = releases.find("platforms");
  const JsonValue* windows = platforms ? platforms->find("windows") : nullptr;
  if (!windows || !windows->isObject()) return std::nullopt;

  const JsonValue* version = windows->find("version");
  ReleaseVersion offered, running;
  if (!version || !version->isString() || !parseReleaseVersion(version->text(), offered)) return std::nullopt;
  // An unreadable running version yields no offer, since there is nothing to compare with.
  if (!parseReleaseVersion(runningVersion, running)) return std::nullopt;
  if (!isNewerVersion(offered, running)) return std::nullopt;

  const JsonValue* sha = windows->find("sha256");
  if (!sha || !sha->isString() || !isLowerHexSha256(sha->text())) return std::nullopt;

  const JsonValue* bytes = windows->find("bytes");
  if (!bytes || !bytes->isNumber()) return std::nullopt;
  const double n = bytes->number();  // always finite
  // The range is tested before the cast because converting a negative or too large double is
  // undefined. The cast back finds fractions: 1.5 becomes 1, which differs, so it is refused.
  if (!(n >= 1 && n <= double(kMaxInstallerBytes)) || n != double(uint32_t(n))) return std::nullopt;

  return ReleaseOffer{version->text(), sha->text(), uint32_t(n)};
}

}  // namespace app
