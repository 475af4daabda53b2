// Game invitations from the room's events: the notice's text and captions, and the answer's path
// and body. Portable.
#pragma once

#include <optional>
#include <string>

struct JsonValue;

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

}  // namespace app
