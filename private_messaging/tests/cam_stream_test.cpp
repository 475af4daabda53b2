/*
 * Builds stream descriptions as JSON text, parses them and checks which ones app::parseCamStream
 * turns into a value. One test runs a table of accepted and refused forms, varying one member at a
 * time. The other compares two streams that differ only in their active flag, then changes a
 * revision to make them differ.
 */
#include "private_messaging/cam_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

JsonValue parse(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

TEST(CamStream, ParseRules) {
  const std::string id = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
  // The revision is inserted without quotes, so a case can pass a number, an exponent or a quoted
  // string. Text in extra must bring its own leading comma.
  auto with = [&](const std::string& streamId, const std::string& revision, const std::string& extra = "") {
    return "{\"streamId\":\"" + streamId + "\",\"revision\":" + revision + extra + "}";
  };
  const std::string proto = ",\"protocol\":\"ivra-vp8-1\"";
  // The two revision limits are neighbours: 999999999999999 is accepted, and 1e15, one higher, is
  // refused.
  struct Case {
    std::string text;
    bool protocolNotRequired;
    bool valid;
    const char* what;
  } cases[] = {
      {with(id, "7", proto), false, true, "a stream"},
      {with(id, "999999999999999", proto), false, true, "the highest revision"},
      {with(id, "1e15", proto), false, false, "revision 1e15"},
      {with(id, "-1", proto), false, false, "a negative revision"},
      {with(id, "2.5", proto), false, false, "a fractional revision"},
      {with(id, "\"7\"", proto), false, false, "a revision as text"},
      {"{\"streamId\":\"" + id + "\"" + proto + "}", false, false, "no revision"},
      {with("6F9619FF-8B86-4011-B42D-00C04FC964FF", "7", proto), false, false, "upper-case digits"},
      {with("6f9619ff08b86-4011-b42d-00c04fc964ff", "7", proto), false, false, "a missing hyphen"},
      {with(id.substr(1), "7", proto), false, false, "35 characters"},
      {with(id + "0", "7", proto), false, false, "37 characters"},
      {with(id, "7"), false, false, "no protocol"},
      {with(id, "7", ",\"protocol\":\"ivra-vp9\""), false, false, "another protocol"},
      {with(id, "7"), true, true, "no protocol where none is required"},
      {with(id, "7", ",\"protocol\":\"other\""), true, true, "another protocol where none is required"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::parseCamStream(parse(c.text), c.protocolNotRequired).has_value(), c.valid) << c.what;
}

TEST(CamStream, SameStreamAndJsonForm) {
  const std::string id = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
  auto a = app::parseCamStream(parse("{\"streamId\":\"" + id + "\",\"revision\":0,\"active\":true}"), true);
  auto b = app::parseCamStream(parse("{\"streamId\":\"" + id + "\",\"revision\":0,\"active\":false}"), true);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->active);
  EXPECT_FALSE(b->active);
  // The active flag takes no part in the comparison, while the revision does, as the last check
  // shows.
  EXPECT_TRUE(a->sameAs(*b));
  // The JSON form is a bare member list without braces or the active flag, so the caller has to
  // wrap it.
  EXPECT_EQ(a->toJson(), "\"streamId\":\"" + id + "\",\"revision\":0");
  b->revision = 1;
  EXPECT_FALSE(a->sameAs(*b));
}

}  // namespace
