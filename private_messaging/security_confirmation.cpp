/*
 * Compares a peer's current public key with the one stored when the user confirmed it, and builds
 * the texts shown for that. The caller owns the map; keyTrust reads it and confirmKey writes it,
 * and both need the same peer string from confirmationPeer. Texts are Arabic when uiLanguage is 1,
 * otherwise English.
 */
#include "private_messaging/security_confirmation.h"

#include "base/text.h"
#include "core/settings.h"
#include "private_messaging/private_helpers.h"
#include "resources/language.h"

namespace app {

std::string confirmationPeer(std::string_view rejoinKey, std::u16string_view displayName) {
  // The prefixes keep the two kinds apart: a rejoin key "ann" and a display name "ann" hash to
  // different peers.
  if (!rejoinKey.empty()) return sha256Hex("rejoin:" + std::string(rejoinKey));
  return sha256Hex("name:" + utf16ToUtf8(displayName));
}

KeyTrust keyTrust(const std::map<std::string, std::string>& confirmed, const std::string& peer,
                  const std::string& publicKey) {
  auto it = confirmed.find(peer);
  if (it == confirmed.end()) return KeyTrust::Unconfirmed;
  return it->second == publicKey ? KeyTrust::Confirmed : KeyTrust::Changed;
}

bool confirmKey(std::map<std::string, std::string>& confirmed, const std::string& peer, const std::string& publicKey) {
  // A SHA-256 in hex has 64 digits, so a raw name is refused as a peer. Requiring lowercase
  // matters because keyTrust compares keys as exact text.
  if (!isLowerHex(peer, 64) || !isLowerHex(publicKey, 130)) return false;
  // The limit applies to new peers only; a known peer can still get a new key when the map is
  // full.
  if (!confirmed.count(peer) && confirmed.size() >= kMaxConfirmedPrivateKeys) return false;
  confirmed[peer] = publicKey;
  return true;
}

std::u16string securityCodeQuestion(std::string_view code) {
  if (uiLanguage == 1)
    return u"قارِن هذا الرمز مع كل المشاركين عبر قناة موثوقة خارج هذه المحادثة. وافق فقط إذا تطابقت الرموز.\n\n" +
           utf8ToUtf16(code) + u"\n\nهل تطابق الرمز؟";
  return u"Compare this code with every participant over a trusted channel outside this chat. Confirm only if "
         u"the codes match.\n\n" +
         utf8ToUtf16(code) + u"\n\nDo the codes match?";
}

std::u16string securityCodeCaption() { return uiLanguage == 1 ? u"رمز الأمان" : u"Security code"; }

std::u16string changedKeyWarning(std::u16string_view peerName) {
  if (uiLanguage == 1)
    return u"تغير مفتاح الأمان لدى " + std::u16string(peerName) +
           u" منذ أن أكدته. قارِن رمز الأمان من جديد قبل أن تثق بهذه المحادثة.";
  return u"The security key of " + std::u16string(peerName) +
         u" changed since you confirmed it. Compare the security code again before you trust this chat.";
}

}  // namespace app
