// The games page's commands as REST requests: the command table, the match query, the header
// lines every games request carries, and the page messages the games window reads (portable).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

inline constexpr size_t kGamesPageMessageMax = 20000;

struct GamesRequest {
  int id = 0;
  std::string command;
  std::string method;  // "GET" or "POST"
  std::string path;    // "/api/v1/room/games/" + command, with the query of a GET
  std::string body;    // compact JSON for POST
};

// The request a page's rpc message asks for; nothing for an id outside 1..10000000, data that is
// not an object, or a command the table does not hold. "official/restore" is not a request: the
// caller checks for it first (gamesCommandIsRestore).
std::optional<GamesRequest> gamesRequestFor(const JsonValue& rpc);
bool gamesCommandIsRestore(const JsonValue& rpc);

// The header lines of a games request, each ended by CR LF.
std::string gamesHeaderLines(std::string_view sessionId, std::string_view privateToken);
// Only the session lines (the resume request of the sign-in).
std::string gamesSessionHeaderLines(std::string_view sessionId, std::string_view privateToken);

// What the page sees of a reply: the body when it is JSON (whatever the status), else the
// connection error. Re-serialised, never the raw body.
std::string gamesReplyText(std::string_view body);
inline constexpr char kGamesConnectionError[] = "{\"ok\":false,\"error\":\"games-connection\"}";

// The page messages the window acts on.
enum class GamesPageAction { Ignored, Close, OfficialPresence, Rpc };
struct GamesPageMessage {
  GamesPageAction action = GamesPageAction::Ignored;
  bool active = false;  // officialPresence
  JsonValue value;      // the whole message
};
GamesPageMessage parseGamesPageMessage(std::string_view text);

// An rpc is served while the window is visible, and while hidden only official/match of a running
// official match.
bool gamesRpcAllowed(const JsonValue& rpc, bool visible, bool officialActive);

// The pending items a show opens, and the script that starts or resumes the page.
struct GamesPending {
  std::string matchId;
  std::string tournamentId;
  std::string officialMatchId;
};
std::string gamesStartScript(bool arabic, std::string_view username, const GamesPending& pending);
std::string gamesResumeScript(const GamesPending& pending);
std::string gamesReplyScript(int id, std::string_view jsonText);

}  // namespace app
