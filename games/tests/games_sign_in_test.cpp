// Signing in to official games: the address check, the poll and the resume with a fake store.
#include "games/games_sign_in.h"

#include <gtest/gtest.h>

namespace {

// Keeps the token as plain text for comparison and counts the writes, so a test can tell an
// untouched store from one that was saved again with the same value.
struct FakeStore : app::TournamentSessionStore {
  std::string token;
  int saves = 0;
  ivra::SecretString load() override { return ivra::SecretString(token); }
  void save(const ivra::SecretString& t) override {
    token = t.str();
    ++saves;
  }
};

JsonValue parse(const std::string& t) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(t, v)) << t;
  return v;
}

// The two policies differ in their second address. Where it equals the first, tokens are stored
// and resumed; with the loopback address neither happens.
const app::GamesSignInPolicy kProduction{"https://api.ivra.app", "https://api.ivra.app"};
const app::GamesSignInPolicy kTestServer{"https://api.ivra.app", "http://127.0.0.1:4000"};

TEST(GamesSignIn, AuthorisationAddressCheck) {
  const std::string prefix = app::kGamesIdentityAuthPrefix;
  // Pins the prefix length, because the limits below are worked out from it.
  ASSERT_EQ(prefix.size(), 45u);
  const std::string good = prefix + "client_id=x&state=y";
  EXPECT_TRUE(app::gamesAuthUrlAcceptable(good, prefix));
  // The limit counts the whole address, prefix included: 4096 characters pass and 4097 do not.
  EXPECT_TRUE(app::gamesAuthUrlAcceptable(prefix + std::string(4096 - prefix.size(), 'a'), prefix));
  EXPECT_FALSE(app::gamesAuthUrlAcceptable(prefix + std::string(4097 - prefix.size(), 'a'), prefix));
  EXPECT_FALSE(app::gamesAuthUrlAcceptable(prefix + "a b", prefix));
  EXPECT_FALSE(app::gamesAuthUrlAcceptable(prefix + "a\r\nb", prefix));
  EXPECT_FALSE(app::gamesAuthUrlAcceptable(prefix + "a\tb", prefix));
  EXPECT_FALSE(app::gamesAuthUrlAcceptable("https://accounts.evil.example/o/oauth2/v2/auth?x", prefix));
  // Begins like the real host but goes on with ".evil" where the path should start, so a
  // comparison of the host's beginning alone would let it through.
  EXPECT_FALSE(app::gamesAuthUrlAcceptable("https://accounts.google.com.evil/o/oauth2/v2/auth?", prefix));
  EXPECT_EQ(app::gamesAuthUrlOf(parse(R"({"ok":true,"authorizationUrl":")" + good + "\"}"), prefix), good);
  // A good address is still refused when the reply does not say ok.
  EXPECT_FALSE(app::gamesAuthUrlOf(parse(R"({"ok":false,"authorizationUrl":")" + good + "\"}"), prefix));
  EXPECT_FALSE(app::gamesAuthUrlOf(parse(R"({"ok":true})"), prefix));
}

TEST(GamesSignIn, PollBodyAndOutcome) {
  const JsonValue data = parse(R"({"flowId":"f\"1","extra":2})");
  // In production the body is built anew from flowId with remember added, so "extra" is dropped.
  // The other policy sends the data on as it came.
  EXPECT_EQ(app::gamesPollBody(data, kProduction), R"({"flowId":"f\"1","remember":true})");
  EXPECT_EQ(app::gamesPollBody(data, kTestServer), R"({"flowId":"f\"1","extra":2})");

  // The refresh token is taken out of the page's text in each case that carries one. It is stored
  // when three things hold together: the production policy, the status "verified" and a token that
  // is not empty. A failed reply in valid JSON reaches the page unchanged, while a body that is
  // not JSON becomes the connection error.
  struct Case {
    app::GamesSignInPolicy policy;
    bool success;
    std::string body, page, stored;
  } cases[] = {
      {kProduction, true, R"({"ok":true,"status":"verified","refreshToken":"rt1"})",
       R"({"ok":true,"status":"verified"})", "rt1"},
      {kProduction, true, R"({"ok":true,"status":"verified","refreshToken":""})", R"({"ok":true,"status":"verified"})",
       "old"},
      {kProduction, true, R"({"ok":true,"status":"pending","refreshToken":"rt1"})", R"({"ok":true,"status":"pending"})",
       "old"},
      {kTestServer, true, R"({"ok":true,"status":"verified","refreshToken":"rt1"})",
       R"({"ok":true,"status":"verified"})", "old"},
      {kProduction, false, R"({"ok":false,"error":"flow-unknown"})", R"({"ok":false,"error":"flow-unknown"})", "old"},
      {kProduction, true, "not json", R"({"ok":false,"error":"games-connection"})", "old"},
  };
  for (const Case& c : cases) {
    FakeStore store;
    // Starts with a known value, so an unwanted write or clearing shows up.
    store.token = "old";
    EXPECT_EQ(app::gamesPollOutcome(c.success, c.body, c.policy, store), c.page) << c.body;
    EXPECT_EQ(store.token, c.stored) << c.body;
  }
}

TEST(GamesSignIn, ResumeOnlyInProductionAndGuardedChanges) {
  FakeStore store;
  store.token = "rt1";
  EXPECT_TRUE(app::gamesResumeToken(kTestServer, store).empty());
  // The token the request is sent with. The outcome compares it with what the store holds when the
  // reply arrives.
  const ivra::SecretString sent = app::gamesResumeToken(kProduction, store);
  EXPECT_EQ(sent.str(), "rt1");
  EXPECT_EQ(app::gamesResumeBody(sent).str(), R"({"refreshToken":"rt1"})");

  // In the "newer" rows the store changed while the request was under way, so the reply may
  // neither replace nor clear the token. Otherwise rt2 replaces rt1 with one save, an unchanged
  // token causes none, and "expired" clears the store, also with one save. Being unlinked without
  // "expired" keeps the token, as do failed and empty replies. The page does not see "expired".
  struct Case {
    std::string storedBefore;
    bool success;
    std::string body, page, storedAfter;
    int saves;
  } cases[] = {
      {"rt1", true, R"({"ok":true,"linked":true,"refreshToken":"rt2"})", R"({"ok":true,"linked":true})", "rt2", 1},
      {"rt1", true, R"({"ok":true,"linked":true,"refreshToken":"rt1"})", R"({"ok":true,"linked":true})", "rt1", 0},
      {"newer", true, R"({"ok":true,"linked":true,"refreshToken":"rt2"})", R"({"ok":true,"linked":true})", "newer", 0},
      {"rt1", true, R"({"ok":true,"linked":false,"expired":true})", R"({"ok":true,"linked":false})", "", 1},
      {"newer", true, R"({"ok":true,"linked":false,"expired":true})", R"({"ok":true,"linked":false})", "newer", 0},
      {"rt1", true, R"({"ok":true,"linked":false})", R"({"ok":true,"linked":false})", "rt1", 0},
      {"rt1", true, R"({"ok":false})", app::kGamesSignInUnavailable, "rt1", 0},
      {"rt1", false, R"({"ok":true,"linked":true})", app::kGamesSignInUnavailable, "rt1", 0},
      {"rt1", true, "", app::kGamesSignInUnavailable, "rt1", 0},
  };
  for (const Case& c : cases) {
    FakeStore s;
    s.token = c.storedBefore;
    EXPECT_EQ(app::gamesResumeOutcome(c.success, c.body, sent, s), c.page) << c.body;
    EXPECT_EQ(s.token, c.storedAfter) << c.body;
    // Tells a store left alone from one rewritten with the same token, which the comparison above
    // cannot.
    EXPECT_EQ(s.saves, c.saves) << c.body;
  }
}

}  // namespace
