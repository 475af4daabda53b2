// The private-state report body.
#include "profile/private_state.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace {

TEST(PrivateState, Bodies) {
  // An empty token leaves the authToken member out altogether.
  EXPECT_EQ(app::privateStateBody("s1", false, {}, "", true), R"({"sessionId":"s1","mode":2,"tabs":[]})");
  // The empty key and the key equal to the session id "s1" are dropped from tabs, and the quote in
  // the last key is escaped.
  EXPECT_EQ(app::privateStateBody("s1", true, {"a", "", "s1", "b\"c"}, "tok", false),
            R"({"sessionId":"s1","mode":0,"tabs":["a","b\"c"],"rejectWarnings":false,"authToken":"tok"})");
}

TEST(PrivateState, AtMost128Tabs) {
  std::vector<std::string> keys;
  // Two keys too many: the first 128 stay in order, so k0 to k127 remain.
  for (int i = 0; i < 130; ++i) keys.push_back("k" + std::to_string(i));
  JsonValue v;
  ASSERT_TRUE(app::parseJson(app::privateStateBody("s", false, keys, "", false), v));
  const JsonValue* tabs = v.find("tabs");
  ASSERT_TRUE(tabs && tabs->isArray());
  ASSERT_EQ(tabs->items().size(), 128u);
  EXPECT_EQ(tabs->items().front().text(), "k0");
  EXPECT_EQ(tabs->items().back().text(), "k127");
  EXPECT_EQ(v.find("authToken"), nullptr);
}

}  // namespace
