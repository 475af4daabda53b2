// Small builders shared by the room model's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "core/net_reply.h"

namespace room_test {

inline JsonValue json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// A reply as the HTTP client hands it over: status 0 means the transport failed.
inline net::Reply reply(int status, const std::string& body) {
  net::Reply r;
  r.transportOk = status != 0;
  r.status = status;
  r.body = body;
  r.jsonOk = !body.empty() && app::parseJson(body, r.json);
  if (!r.jsonOk) r.json = JsonValue();
  return r;
}

}  // namespace room_test
