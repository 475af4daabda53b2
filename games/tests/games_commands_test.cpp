// The games page's commands as requests, the page messages, the page scripts and the button.
#include "games/games_commands.h"

#include <gtest/gtest.h>

#include "games/games_button.h"

namespace {

JsonValue parse(const std::string& t) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(t, v)) << t;
  return v;
}

// Wraps a command in the message the page would send. The data is pasted in as raw JSON, so a test
// can pass a wrong type such as "[]"; the command is pasted unescaped and must not contain quotes.
// The id is a double so that limits can be tried.
std::optional<app::GamesRequest> rpc(const std::string& command, const std::string& data, double id = 7) {
  return app::gamesRequestFor(parse(R"({"action":"rpc","id":)" + app::jsonNumberText(id) + R"(,"command":")" + command +
                                    R"(","data":)" + data + "}"));
}

// POST commands send their data on as the body. GET commands turn known members into a query and
// have an empty body: a missing "after" becomes -1 and a missing afterReaction 0, waitMs 25000 is
// cut to 10000, and fractions are dropped, so 12.9 gives 12 and 0.5 gives 0. The id "a b&c" is
// escaped to a%20b%26c, so it cannot add a parameter.
TEST(GamesCommands, MapsCommandsToRequests) {
  struct Case {
    std::string command, data, method, path, body;
  } cases[] = {
      {"create", R"({"game":"ludo","seats":4})", "POST", "/api/v1/room/games/create", R"({"game":"ludo","seats":4})"},
      {"official/google/poll", R"({"flowId":"f"})", "POST", "/api/v1/room/games/official/google/poll",
       R"({"flowId":"f"})"},
      {"tournament/rematch", "{}", "POST", "/api/v1/room/games/tournament/rematch", "{}"},
      {"match", R"({"id":"x","waitMs":25000})", "GET",
       "/api/v1/room/games/match?id=x&after=-1&afterReaction=0&waitMs=10000", ""},
      {"match", R"({"id":"a b&c","after":12.9,"afterReaction":3,"waitMs":0.5})", "GET",
       "/api/v1/room/games/match?id=a%20b%26c&after=12&afterReaction=3&waitMs=0", ""},
      {"portrait", R"({"id":"m","seat":2.7})", "GET", "/api/v1/room/games/portrait?id=m&seat=2", ""},
      {"candidates", R"({"id":"m"})", "GET", "/api/v1/room/games/candidates?id=m", ""},
      {"lobby", "{}", "GET", "/api/v1/room/games/lobby", ""},
      {"official/list", "{}", "GET", "/api/v1/room/games/official/list", ""},
  };
  for (const Case& c : cases) {
    auto r = rpc(c.command, c.data);
    // Stops before the empty optional would be dereferenced below.
    ASSERT_TRUE(r) << c.command;
    EXPECT_EQ(r->id, 7);
    EXPECT_EQ(r->method, c.method) << c.command;
    EXPECT_EQ(r->path, c.path) << c.command;
    EXPECT_EQ(r->body, c.body) << c.command;
  }
}

TEST(GamesCommands, DropsBadIdsDataAndUnknownCommands) {
  // The accepted ids end at 10000000: that value passes, while 0 and 10000001 are dropped.
  EXPECT_FALSE(rpc("lobby", "{}", 0));
  EXPECT_FALSE(rpc("lobby", "{}", 10000001));
  EXPECT_TRUE(rpc("lobby", "{}", 10000000));
  EXPECT_FALSE(rpc("lobby", "[]"));
  // Command names end up in the request path, so a name outside the known ones gives no request.
  EXPECT_FALSE(rpc("../manage", "{}"));
  // Restore is not mapped to a request here; a separate function recognises it, so that the caller
  // can handle it on its own.
  EXPECT_FALSE(rpc("official/restore", "{}"));
  EXPECT_TRUE(app::gamesCommandIsRestore(parse(R"({"command":"official/restore"})")));
}

// Compared byte for byte. Each line ends in CRLF, the last one included, so further header lines
// can be appended directly; the session variant is the last two lines of the full block.
TEST(GamesCommands, HeaderLinesInOrder) {
  EXPECT_EQ(app::gamesHeaderLines("s1", "tok"),
            "X-Ivra-Games-Features: hand-jackaroo\r\nX-Ivra-Jackaroo-Duel: 1\r\nX-Ivra-Hand-Russian: 1\r\n"
            "X-Ivra-Session-Id: s1\r\nX-Ivra-Private-Token: tok\r\n");
  EXPECT_EQ(app::gamesSessionHeaderLines("s1", "tok"), "X-Ivra-Session-Id: s1\r\nX-Ivra-Private-Token: tok\r\n");
}

TEST(GamesCommands, RepliesReachThePageReserialised) {
  // The body is parsed and written out again, which is why the spaces vanish. Text that is not one
  // complete JSON value is replaced by the connection error.
  EXPECT_EQ(app::gamesReplyText(R"( {"ok" : false, "error":"x"} )"), R"({"ok":false,"error":"x"})");
  // A body that would break out of the script call never reaches it as text.
  EXPECT_EQ(app::gamesReplyText(R"({"ok":true});alert(1);({)"), app::kGamesConnectionError);
  EXPECT_EQ(app::gamesReplyText(""), app::kGamesConnectionError);
  EXPECT_EQ(app::gamesReplyText("<html>"), app::kGamesConnectionError);
  // The reply stands in the script as a bare literal without quotes, so it has to be valid JSON by
  // the time it gets here.
  EXPECT_EQ(app::gamesReplyScript(5, R"({"ok":true})"), R"(window.IvraGamesReply(5,{"ok":true}))");
}

TEST(GamesCommands, PageMessages) {
  EXPECT_EQ(app::parseGamesPageMessage(R"({"action":"close"})").action, app::GamesPageAction::Close);
  auto p = app::parseGamesPageMessage(R"({"action":"officialPresence","active":true})");
  EXPECT_EQ(p.action, app::GamesPageAction::OfficialPresence);
  EXPECT_TRUE(p.active);
  // Needs a real JSON true: the number 1 counts as false, though the action is still recognised.
  EXPECT_FALSE(app::parseGamesPageMessage(R"({"action":"officialPresence","active":1})").active);
  // An unknown action and broken JSON give the same result, so a caller has one case to skip.
  EXPECT_EQ(app::parseGamesPageMessage(R"({"action":"ready"})").action, app::GamesPageAction::Ignored);
  EXPECT_EQ(app::parseGamesPageMessage("{").action, app::GamesPageAction::Ignored);
  // Exactly at the limit is read, one byte more is not.
  const std::string head = R"({"action":"rpc","pad":")";
  // The head, the filler and the two closing characters add up to the limit, hence the - 2. The
  // longer text below takes off just 1 and so ends up at 20001 bytes.
  std::string at = head + std::string(app::kGamesPageMessageMax - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(at.size(), 20000u);
  EXPECT_EQ(app::parseGamesPageMessage(at).action, app::GamesPageAction::Rpc);
  std::string over = head + std::string(app::kGamesPageMessageMax - head.size() - 1, 'x') + "\"}";
  EXPECT_EQ(app::parseGamesPageMessage(over).action, app::GamesPageAction::Ignored);
}

// The second argument says whether the window is shown, the third whether an official match is
// running. A shown window may call the lobby without a match; a hidden one gets official/match
// through, and that needs the running match.
TEST(GamesCommands, HiddenWindowServesOnlyTheRunningOfficialMatch) {
  const JsonValue match = parse(R"({"command":"official/match"})");
  const JsonValue lobby = parse(R"({"command":"lobby"})");
  EXPECT_TRUE(app::gamesRpcAllowed(lobby, true, false));
  EXPECT_FALSE(app::gamesRpcAllowed(lobby, false, true));
  EXPECT_FALSE(app::gamesRpcAllowed(match, false, false));
  EXPECT_TRUE(app::gamesRpcAllowed(match, false, true));
}

TEST(GamesCommands, StartAndResumeScripts) {
  // The tournament is left empty to show the difference between the scripts: the start script
  // writes it as "", the resume script leaves its call out. The quote in the user name must be
  // escaped to stay inside its literal.
  app::GamesPending p{"0123456789abcdef0123456789abcdef", "", "t:1"};
  EXPECT_EQ(app::gamesStartScript(true, "Ra\"mi", p),
            R"(window.IvraGamesStart({browserGoogle:true,language:"ar",username:"Ra\"mi",)"
            R"(initialMatch:"0123456789abcdef0123456789abcdef",initialTournament:"",initialOfficialMatch:"t:1"}))");
  EXPECT_EQ(app::gamesResumeScript(p), "window.IvraGamesVisibility?.(true);window.IvraGamesOpenMatch(\"" + p.matchId +
                                           "\");window.IvraGamesOpenOfficialMatch?.(\"t:1\");");
  EXPECT_EQ(app::gamesResumeScript({}), "window.IvraGamesVisibility?.(true);");
}

// The button is 88 wide with a gap of 4, so the strip gets the width less 92 but at least 100.
// With x = 10 and width 400 the strip is 308 and the button starts at 10 + 308 + 4 = 322. Width
// 192 gives exactly 100, 193 gives 101, and 50 stays at 100.
TEST(GamesButton, PlacementBesideTheStrip) {
  struct Case {
    int width, strip, left;
  } cases[] = {{150, 100, 114}, {400, 308, 322}, {192, 100, 114}, {193, 101, 115}, {50, 100, 114}};
  for (const Case& c : cases) {
    auto p = app::placeGamesButton(10, 20, c.width);
    EXPECT_EQ(p.stripWidth, c.strip) << c.width;
    EXPECT_EQ(p.button, (app::GamesRect{c.left, 20, c.left + 88, 68})) << c.width;
  }
  auto g = app::gamesButtonGlyphs(0, 0, 88);
  ASSERT_EQ(g.size(), 5u);
  // The first glyph spans 28 to 60, which centres its 32 units in the 88 wide button.
  EXPECT_EQ(g[0].box, (app::GamesRect{28, 4, 60, 24}));
  EXPECT_EQ(g[4].box, (app::GamesRect{53, 15, 56, 18}));
  EXPECT_EQ(app::gamesButtonCaptionBox(0, 0, 88, 48), (app::GamesRect{0, 27, 88, 48}));
}

}  // namespace
