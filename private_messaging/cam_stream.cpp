/*
 * Writes a camera publication's stream and revision as JSON members and reads a publication back,
 * giving no value when the protocol, revision or stream id breaks a rule.
 */
#include "private_messaging/cam_stream.h"

#include <cmath>

#include "private_messaging/private_helpers.h"

namespace app {

std::string CamStream::toJson() const {
  return "\"streamId\":" + jsonQuote(streamId) + ",\"revision\":" + std::to_string(revision);
}

std::optional<CamStream> parseCamStream(const JsonValue& object, bool protocolNotRequired) {
  const std::string id = object.getString("streamId");
  if (!protocolNotRequired && object.getString("protocol") != "ivra-vp8-1") return std::nullopt;
  const JsonValue* revision = object.find("revision");
  // Below 1e15 a double holds each whole number exactly, so the later cast to int64_t loses
  // nothing: 7 passes, 7.5 and -1 fail, and NaN fails the trunc comparison.
  if (!revision || !revision->isNumber() || revision->number() < 0 || revision->number() >= 1e15 ||
      std::trunc(revision->number()) != revision->number())
    return std::nullopt;
  const JsonValue* sid = object.find("streamId");
  if (!sid || !sid->isString() || !isUuid(id)) return std::nullopt;
  CamStream s;
  s.streamId = id;
  s.revision = static_cast<int64_t>(revision->number());
  const JsonValue* active = object.find("active");
  // A missing or non-boolean member counts as false instead of failing the parse.
  s.active = active && active->isBool() && active->boolean();
  return s;
}

}  // namespace app
