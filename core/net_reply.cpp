/*
 * Turns a finished reply into a verdict or an error text, checking the transport before the status
 * and the JSON.
 */
#include "core/net_reply.h"

namespace net {

uint32_t effectiveResponseLimit(int maxResponseBytes) {
  uint32_t v = static_cast<uint32_t>(maxResponseBytes);
  return v > kMaxResponseBytesCap ? kMaxResponseBytesCap : v;
}

bool Reply::ok() const {
  if (!transportOk || status < 200 || status > 299) return false;
  if (jsonOk && json.isObject()) {
    const JsonValue* v = json.find("ok");
    // A 200 reply with {"ok":false} fails; a missing or non-boolean "ok" leaves the 2xx status to
    // decide.
    if (v && v->isBool() && !v->boolean()) return false;
  }
  return true;
}

std::string Reply::errorCode() const {
  if (!transportOk) return "network-error";
  if (jsonOk && json.isObject()) {
    std::string e = json.getString("error");
    if (!e.empty()) return e;
  }
  // Without JSON error text, a 302 yields an empty code although ok() is false.
  if (status >= 400) return "http-" + std::to_string(status);
  return {};
}

}  // namespace net

namespace app {

void expireAliveFlag(std::shared_ptr<bool>& flag) {
  if (flag) *flag = false;
  flag.reset();
}

}  // namespace app
