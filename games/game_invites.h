// Game invitations from the room's events: the notice's text and captions, and the answer's path
// and body. Portable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class JsonValue;

namespace app {

struct GameInviteNotice {
  std::u16string text, openCaption, closeCaption;
  std::string key;  // "partner:<invite id>" for a partner invitation, else empty
  std::string answerPath;
  std::string matchId, inviteId;
};

// The notice of a "gamesInvite" or "gamesPartnerInvite" event in the UI language; nothing when
// the game kind has no display name.
std::optional<GameInviteNotice> gameInviteNotice(const JsonValue& event);
// The answer's body: {"id", "requestId", "inviteId", "accept"}.
std::string gameInviteAnswerBody(const GameInviteNotice& notice, bool accept);

// An official tournament's match of the own user is ready ("gamesOfficialMatch"): the notice's
// texts and the match id the games window opens.
struct OfficialMatchNotice {
  std::u16string text, openCaption, closeCaption;
  std::string officialMatchId;
};

// True for an official match id as the games page takes it: at most 192 letters, digits, ":", "_"
// and "-", with a ":" after a lowercase tournament UUID.
bool isOfficialMatchId(std::string_view id);
// The notice in the UI language; nothing when the event's id is not an official match id.
std::optional<OfficialMatchNotice> officialMatchNotice(const JsonValue& event);

}  // namespace app
