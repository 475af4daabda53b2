/*
 * Turns game events of a room into what a notice needs: text, button captions and the ids or path
 * for the answer. An event that cannot be shown yields nothing, so callers must test the optional
 * before use. For an invitation, the notice is later passed back to build the answer's body. Texts
 * are Arabic when uiLanguage is 1 and English otherwise.
 */
#include "games/game_invites.h"

#include "base/json.h"
#include "base/text.h"
#include "resources/language.h"
#include "room_state/room_model.h"

namespace app {

std::optional<GameInviteNotice> gameInviteNotice(const JsonValue& event) {
  const std::u16string game = gameDisplayName(event.getString("kind"));
  if (game.empty()) return std::nullopt;
  // Only this exact type makes a partner invitation; any other type is treated as a game
  // invitation, so the caller has to choose the events.
  const bool partner = event.getString("type") == "gamesPartnerInvite";
  const bool arabic = uiLanguage == 1;
  const std::u16string from = utf8ToUtf16(event.getString("fromName"));
  GameInviteNotice n;
  if (partner)
    n.text =
        from +
        (arabic
             ? u" \u064A\u0631\u064A\u062F \u0623\u0646 \u062A\u0643\u0648\u0646 \u0634\u0631\u064A\u0643\u064B\u0627"
             : u" wants you to be their partner");
  else
    n.text =
        from +
        (arabic
             ? u" \u0642\u0627\u0645 \u0628\u062F\u0639\u0648\u062A\u0643 \u0625\u0644\u0649 \u0644\u0639\u0628\u0629 "
             : u" invited you to ") +
        game;
  n.openCaption = arabic ? u"\u0642\u0628\u0648\u0644" : u"Accept";
  n.closeCaption = arabic ? u"\u0631\u0641\u0636" : u"Decline";
  n.inviteId = event.getString("inviteId");
  n.matchId = event.getString("matchId");
  if (partner) n.key = "partner:" + n.inviteId;
  n.answerPath = partner ? "/api/v1/room/games/partner/reply" : "/api/v1/room/games/invite/reply";
  return n;
}

// The invite id goes out twice, as requestId and as inviteId, while id carries the match. The ids
// pass through jsonQuote because they come from the event.
std::string gameInviteAnswerBody(const GameInviteNotice& n, bool accept) {
  return "{\"id\":" + jsonQuote(n.matchId) + ",\"requestId\":" + jsonQuote(n.inviteId) +
         ",\"inviteId\":" + jsonQuote(n.inviteId) + ",\"accept\":" + (accept ? "true" : "false") + "}";
}

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Accepts the 8-4-4-4-12 form only: dashes at 8, 13, 18 and 23, lowercase hex elsewhere.
bool isTournamentUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isLowerHex(s[i])) return false;
  }
  return true;
}

}  // namespace

bool isOfficialMatchId(std::string_view id) {
  if (id.empty() || id.size() > 192) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-';
    if (!ok) return false;
  }
  const size_t colon = id.find(':');
  // The part before the first colon must be a 36-character UUID, so that colon sits at index 36.
  // What follows may be empty or hold more colons.
  return colon != std::string_view::npos && isTournamentUuid(id.substr(0, colon));
}

std::optional<OfficialMatchNotice> officialMatchNotice(const JsonValue& event) {
  OfficialMatchNotice n;
  n.officialMatchId = event.getString("officialMatchId");
  if (!isOfficialMatchId(n.officialMatchId)) return std::nullopt;
  const bool arabic = uiLanguage == 1;
  n.text = arabic
               ? u"\u0645\u0628\u0627\u0631\u0627\u062A\u0643 \u0641\u064A \u0627\u0644\u0628\u0637\u0648\u0644\u0629 "
                 u"\u0627\u0644\u0631\u0633\u0645\u064A\u0629 \u062C\u0627\u0647\u0632\u0629"
               : u"Your official tournament match is ready";
  n.openCaption = arabic ? u"\u0627\u0644\u0639\u0628" : u"Play";
  n.closeCaption = arabic ? u"\u0644\u0627\u062D\u0642\u064B\u0627" : u"Later";
  return n;
}

}  // namespace app
