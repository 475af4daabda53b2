// The releases list: only a complete, well-formed offer of a newer version passes.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "core/net_reply.h"
#include "update/update_release.h"

namespace {

// 64 lower-case hex digits, the only form of digest an offer may carry.
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Both parameters are spliced in as raw JSON, quotes included, so a case can pass 1 as the schema
// to get a number instead of a string.
std::string releases(const std::string& windowsMembers, const std::string& schema = "\"ivra-app-releases-v1\"") {
  return "{\"schema\":" + schema + ",\"platforms\":{\"windows\":{" + windowsMembers + "}}}";
}
// The values bring their own quotes: "1.1" without inner quotes becomes a JSON number, and a
// quoted 10 makes bytes a string.
std::string members(const std::string& version, const std::string& sha, const std::string& bytes) {
  return "\"version\":" + version + ",\"sha256\":" + sha + ",\"bytes\":" + bytes;
}

// Builds a reply as if it had arrived whole. jsonOk comes from really parsing the body, so text
// that is not JSON leaves it false.
net::Reply reply(const std::string& body, int status = 200) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = app::parseJson(body, r.json);
  return r;
}

TEST(ReleasesList, OffersANewerCompleteRelease) {
  // The parts compare as numbers: 100 is above 99, while as plain text "1.0.100" would sort before
  // "1.0.99".
  auto offer = app::offeredRelease(reply(releases(members("\"1.0.100\"", "\"" + kSha + "\"", "20971520"))), "1.0.99");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "1.0.100");
  EXPECT_EQ(offer->sha256, kSha);
  EXPECT_EQ(offer->bytes, 20971520u);

  // The upper bounds are inclusive, and members of other platforms or extra members do not matter.
  const std::string body = "{\"schema\":\"ivra-app-releases-v1\",\"platforms\":{\"mac\":{},\"windows\":{" +
                           members("\"2.0.0.1\"", "\"" + kSha + "\"", "134217728") + ",\"notes\":\"x\"}}}";
  offer = app::offeredRelease(reply(body), "2.0.0");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->bytes, 134217728u);
  // One byte is the smallest size accepted; the bytes 0 case below is refused.
  offer = app::offeredRelease(reply(releases(members("\"1.0.1\"", "\"" + kSha + "\"", "1"))), "1.0.0");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->bytes, 1u);
}

// Each body departs from a good offer in one respect, so a case that passes points to the rule
// that is not applied. Only the unparseable running version case replaces the default "1.0.0".
TEST(ReleasesList, RefusesEveryDefect) {
  const std::string sha = "\"" + kSha + "\"";
  struct Case {
    const char* what;
    std::string body;
    std::string running = "1.0.0";
  };
  // The limits are tested one step outside: 134217729 is one byte over the largest accepted size,
  // and the short digest has 63 digits. The sizes 1.5 and 1e300 are valid JSON numbers, but
  // neither is a whole byte count in range.
  const Case cases[] = {
      {"wrong schema", releases(members("\"1.0.1\"", sha, "10"), "\"ivra-app-releases-v2\"")},
      {"schema not a string", releases(members("\"1.0.1\"", sha, "10"), "1")},
      {"no schema", "{\"platforms\":{\"windows\":{" + members("\"1.0.1\"", sha, "10") + "}}}"},
      {"no platforms", "{\"schema\":\"ivra-app-releases-v1\"}"},
      {"platforms not an object", "{\"schema\":\"ivra-app-releases-v1\",\"platforms\":[]}"},
      {"no windows",
       "{\"schema\":\"ivra-app-releases-v1\",\"platforms\":{\"mac\":{" + members("\"1.0.1\"", sha, "10") + "}}}"},
      {"windows not an object", "{\"schema\":\"ivra-app-releases-v1\",\"platforms\":{\"windows\":\"1.0.1\"}}"},
      {"equal version", releases(members("\"1.0.0\"", sha, "10"))},
      {"older version", releases(members("\"0.9.9\"", sha, "10"))},
      {"unparseable version", releases(members("\"1.0.1.exe\"", sha, "10"))},
      {"two-part version", releases(members("\"1.1\"", sha, "10"))},
      {"version a number", releases(members("1.1", sha, "10"))},
      {"no version", releases("\"sha256\":" + sha + ",\"bytes\":10")},
      {"unparseable running version", releases(members("\"1.0.1\"", sha, "10")), "Ivra"},
      {"upper-case sha256",
       releases(members("\"1.0.1\"", "\"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\"", "10"))},
      {"short sha256", releases(members("\"1.0.1\"", "\"" + kSha.substr(1) + "\"", "10"))},
      {"path in sha256", releases(members("\"1.0.1\"", "\"../payload.exe\"", "10"))},
      {"sha256 not a string", releases(members("\"1.0.1\"", "12", "10"))},
      {"bytes 0", releases(members("\"1.0.1\"", sha, "0"))},
      {"bytes 1.5", releases(members("\"1.0.1\"", sha, "1.5"))},
      {"bytes 134217729", releases(members("\"1.0.1\"", sha, "134217729"))},
      {"bytes negative", releases(members("\"1.0.1\"", sha, "-10"))},
      {"bytes huge", releases(members("\"1.0.1\"", sha, "1e300"))},
      {"bytes a string", releases(members("\"1.0.1\"", sha, "\"10\""))},
      {"no bytes", releases("\"version\":\"1.0.1\",\"sha256\":" + sha)},
  };
  for (const Case& c : cases) {
    net::Reply r = reply(c.body);
    // The body must parse, or the refusal would come from broken JSON and prove nothing about the
    // defect named in the case.
    ASSERT_TRUE(r.jsonOk) << c.what;
    EXPECT_FALSE(app::offeredRelease(r, c.running)) << c.what;
  }
}

TEST(ReleasesList, RefusesUnsuccessfulReplies) {
  const std::string good = releases(members("\"1.0.1\"", "\"" + kSha + "\"", "10"));
  // Shows that this body is accepted with status 200, so the refusals below come from what each
  // one changes.
  ASSERT_TRUE(app::offeredRelease(reply(good), "1.0.0"));
  EXPECT_FALSE(app::offeredRelease(reply(good, 500), "1.0.0"));
  EXPECT_FALSE(app::offeredRelease(reply(good, 304), "1.0.0"));
  // Keeps status 200 and the parsed body, leaving the transport flag as the only reason to refuse.
  net::Reply cut = reply(good);
  cut.transportOk = false;
  EXPECT_FALSE(app::offeredRelease(cut, "1.0.0"));
  net::Reply notJson = reply("not json");
  EXPECT_FALSE(app::offeredRelease(notJson, "1.0.0"));
  // A JSON "ok": false makes the reply a failure whatever else it holds.
  EXPECT_FALSE(app::offeredRelease(reply("{\"ok\":false," + good.substr(1)), "1.0.0"));
}

}  // namespace
