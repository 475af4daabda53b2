// The DevTools protocol's messages: commands out ({"id","method","params","sessionId"}) and the
// two kinds that come back, responses to a command id and events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace browser {

// A command; params is a JSON object text ("{}" when empty); sessionId empty for the browser.
std::string cdpCommand(int64_t id, std::string_view method, std::string_view params, std::string_view sessionId);

struct CdpMessage {
  enum Kind { Invalid, Response, Event };
  Kind kind = Invalid;
  int64_t id = 0;         // responses
  std::string method;     // events
  std::string sessionId;  // empty: the browser session
  JsonValue body;         // the result of a response, the params of an event (an object, or null)
  bool failed = false;    // a response with "error"
  std::string error;      // its message
};

// False for text that is not a protocol message (no JSON object, or neither a numeric id nor a
// method); out is then Invalid.
bool parseCdpMessage(std::string_view text, CdpMessage& out);

}  // namespace browser
