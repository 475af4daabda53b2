// The reply of one HTTP request and the options a caller gives it; shared by the HTTP client, its
// TLS fallback transport and every caller's completion callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/secure_wipe.h"

namespace net {

inline constexpr int kDefaultMaxResponseBytes = 16777216;    // 16 MiB
inline constexpr uint32_t kMaxResponseBytesCap = 134217728;  // 128 MiB

// The size limit actually applied: the option taken as unsigned, capped at 128 MiB (so a negative
// value means 128 MiB and 0 accepts only an empty body).
uint32_t effectiveResponseLimit(int maxResponseBytes);

struct Reply {
  bool transportOk = false;  // a status line arrived and the whole body was read within the limit
  int status = 0;            // 0 when no status line arrived
  std::string body;          // as received
  JsonValue json;            // the parsed body
  bool jsonOk = false;       // non-empty body of a non-raw request that parsed as JSON

  // Transport ok, status 200..299 and not a JSON object whose first "ok" member is false.
  bool ok() const;
  // "network-error", the JSON "error" text, "http-<status>" for 400 and above, or empty.
  std::string errorCode() const;
};

using ReplyCallback = std::function<void(const Reply&)>;
// A liveness flag: owned by a window or session, true while the owner lives; empty means no owner.
using AliveFlag = std::shared_ptr<bool>;

struct RequestOptions {
  std::string contentType;   // of a non-empty body; empty means JSON in UTF-8
  std::string extraHeaders;  // "Name: value\r\n" lines; sent to the API host only
  bool rawBody = false;      // not JSON: no session-id lookup, Accept */*, reply not parsed
  int maxResponseBytes = kDefaultMaxResponseBytes;
  std::function<void(unsigned bytesSoFar)> onProgress;  // worker thread, status 200 only
  std::function<void(const Reply&)> onWorkerDone;       // worker thread, before the UI hand-off
};

}  // namespace net

namespace app {

// Sets the flag false and drops the caller's reference, so callbacks that carry it are skipped.
void expireAliveFlag(std::shared_ptr<bool>& flag);

}  // namespace app
