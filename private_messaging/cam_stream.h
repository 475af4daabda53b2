// One publication of a user's encrypted camera: the stream and its revision. Camera keys are
// bound to it so that a viewer applies a key only to the stream and revision it was made for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace app {

struct CamStream {
  std::string streamId;  // a lower-case UUID
  int64_t revision = 0;  // 0 .. 999999999999999
  bool active = false;

  // "streamId":"...","revision":N without braces, for embedding.
  std::string toJson() const;
  // Same stream and revision; "active" does not count.
  bool sameAs(const CamStream& other) const { return streamId == other.streamId && revision == other.revision; }
};

// Absent when any rule fails; the protocol member "ivra-vp8-1" is required unless told otherwise.
std::optional<CamStream> parseCamStream(const JsonValue& object, bool protocolNotRequired = false);

}  // namespace app
