// What the user confirmed after comparing a security code: per peer, the identity key of the
// conversation whose code matched. A roster that matches the relay only pins the keys; a key is
// confirmed only by the user's answer, and a confirmed peer that comes back with another key is
// warned about. Portable: the window keeps the map in the settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace app {

enum class KeyTrust { Unconfirmed, Confirmed, Changed };

// The peer as kept in the settings: SHA-256 of its rejoin key, or of its name without one.
std::string confirmationPeer(std::string_view rejoinKey, std::u16string_view displayName);
KeyTrust keyTrust(const std::map<std::string, std::string>& confirmed, const std::string& peer,
                  const std::string& publicKey);
// Keeps the key for the peer (replacing an older one); when the map is full a new peer is not kept.
bool confirmKey(std::map<std::string, std::string>& confirmed, const std::string& peer, const std::string& publicKey);

// The confirmation question with the code, its caption, and the warning row of a changed key.
std::u16string securityCodeQuestion(std::string_view code);
std::u16string securityCodeCaption();
std::u16string changedKeyWarning(std::u16string_view peerName);

}  // namespace app
