// The releases list of GET /api/v1/app/releases and the strict checks an offer must pass before
// the program prompts for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/net_reply.h"

namespace app {

inline constexpr char kReleasesPath[] = "/api/v1/app/releases";
inline constexpr char kInstallerDownloadPath[] = "/api/v1/app/download/windows/";  // + the sha256
inline constexpr char kReleasesSchema[] = "ivra-app-releases-v1";
inline constexpr uint32_t kMaxInstallerBytes = 134217728;  // 2^27
// Where a program that cannot install updates sends the user.
inline constexpr char kDownloadPageUrl[] = "https://ivra.app/#download";

// A release newer than the running program, as the releases list offered it.
struct ReleaseOffer {
  std::string version;  // the offered version text, as shown in the prompt
  std::string sha256;   // 64 lower-case hex characters
  uint32_t bytes = 0;   // 1 .. kMaxInstallerBytes
};

// The offer of the reply, checked in order: a successful JSON reply; "schema" equal to
// kReleasesSchema; an object "platforms"."windows" whose "version" text parses; a running version
// that parses; the offered version newer than it; a "sha256" text that is lower-case hex SHA-256;
// a "bytes" number that is integral and within 1 .. kMaxInstallerBytes. Nothing when any fails.
std::optional<ReleaseOffer> offeredRelease(const net::Reply& reply, std::string_view runningVersion);

// The same checks on a parsed releases list.
std::optional<ReleaseOffer> offeredRelease(const JsonValue& releases, std::string_view runningVersion);

}  // namespace app
