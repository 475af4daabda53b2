/*
 * Converts remembered logins between JSON text and records, and derives new lists from old ones.
 * The list functions take their input by const reference and return a fresh list, so the caller
 * decides whether to save it. They rely on the order of the list: the front is the newest record,
 * and the first match wins.
 */
#include "core/saved_logins.h"

#include <algorithm>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/settings.h"

namespace app {

bool sameUserName(std::u16string_view a, std::u16string_view b) {
  // Unequal lengths settle it before either name is folded: "Ali" matches "ALI" but not "Alia".
  return a.size() == b.size() && toLowerUtf16(a) == toLowerUtf16(b);
}

std::optional<std::vector<SavedLogin>> parseSavedLogins(std::string_view plainJson) {
  JsonValue root;
  if (!parseJson(plainJson, root) || !root.isArray()) return std::nullopt;
  std::vector<SavedLogin> out;
  for (const JsonValue& item : root.items()) {
    // The limit counts records kept, so dropped ones without a name or room key use up no place.
    if (out.size() >= kMaxSavedLogins) break;
    SavedLogin r;
    r.username = utf8ToUtf16(item.getString("username"));
    r.roomKey = item.getString("roomKey");
    // The plain copies the reading and the conversion make are taken over and wiped.
    r.roomSecret = utf8ToUtf16(ivra::SecretString(item.getString("roomSecret")));
    r.nameSecret = utf8ToUtf16(ivra::SecretString(item.getString("nameSecret")));
    // Out-of-range avatars move to the nearest end: 60 becomes 44 and -3 becomes 0.
    r.avatar = std::clamp(jsonNumberToInt(item.getNumber("avatar")), 0, kMaxAvatar);
    const JsonValue* mode = item.find("mode");
    r.mode = mode && mode->isNumber() ? jsonNumberToInt(mode->number()) : -1;
    if (!r.username.empty() && !r.roomKey.empty()) out.push_back(std::move(r));
  }
  secureWipe(root);  // the parsed tree holds the secrets too
  return out;
}

std::string savedLoginsText(const std::vector<SavedLogin>& list) {
  // Room for the worst case (every unit escaped to six bytes), so the buffer holding the secrets
  // is never moved and left behind unwiped.
  size_t room = 2;
  // The 2 is for the brackets and 96 for each record's keys, punctuation and numbers. One record
  // with 10 units of text reserves 2 + 96 + 60 = 158 bytes.
  for (const SavedLogin& r : list)
    room += 96 + 6 * (r.username.size() + r.roomKey.size() + r.roomSecret.size() + r.nameSecret.size());
  std::string out;
  out.reserve(room);
  out.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    const SavedLogin& r = list[i];
    if (i) out.push_back(',');
    std::vector<std::pair<std::string, std::string>> strings = {{"username", utf16ToUtf8(r.username)},
                                                                {"roomKey", r.roomKey},
                                                                {"roomSecret", utf16ToUtf8(r.roomSecret)},
                                                                {"nameSecret", utf16ToUtf8(r.nameSecret)}};
    std::string object = jsonObject(strings, {{"avatar", r.avatar}, {"mode", r.mode}});
    out += object;
    secureWipe(object);
    for (auto& [key, value] : strings) secureWipe(value);
  }
  out.push_back(']');
  return out;
}

std::vector<SavedLogin> listWithStoredLogin(const std::vector<SavedLogin>& list, const SavedLogin& login) {
  std::vector<SavedLogin> out;
  out.reserve(list.size() + 1);
  // The new login takes the first place and one of its room's places, hence inRoom starts at 1.
  // With 30 other names already in the room, 29 stay and the oldest goes.
  out.push_back(login);
  size_t inRoom = 1;
  for (const SavedLogin& r : list) {
    if (out.size() >= kMaxSavedLogins) break;
    if (r.roomKey == login.roomKey) {
      if (sameUserName(r.username, login.username)) continue;
      // Skips instead of stopping, because records of other rooms may still follow.
      if (inRoom >= kMaxSavedLoginsPerRoom) continue;
      ++inRoom;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<SavedLogin> listWithoutLogin(const std::vector<SavedLogin>& list, std::string_view roomKey,
                                         std::u16string_view username) {
  std::vector<SavedLogin> out;
  for (const SavedLogin& r : list)
    if (!(r.roomKey == roomKey && sameUserName(r.username, username))) out.push_back(r);
  return out;
}

std::vector<SavedLogin> loginsForRoom(const std::vector<SavedLogin>& list, std::string_view roomKey) {
  std::vector<SavedLogin> out;
  for (const SavedLogin& r : list)
    if (r.roomKey == roomKey) out.push_back(r);
  return out;
}

std::vector<SavedLogin> loginChoices(const std::vector<SavedLogin>& list, std::string_view roomKey) {
  std::vector<SavedLogin> out = loginsForRoom(list, roomKey);
  // Marks where the room's own records end; offers appended later lie beyond it and are not
  // searched.
  size_t roomCount = out.size();
  std::vector<std::u16string> taken;
  for (const SavedLogin& r : list) {
    if (r.mode != 2 || r.nameSecret.empty()) continue;
    bool seen =
        std::any_of(taken.begin(), taken.end(), [&](const std::u16string& t) { return sameUserName(t, r.username); });
    if (seen) continue;
    // The list runs newest first, so the first secret seen for a name is the newest and later ones
    // are skipped.
    taken.push_back(r.username);
    // The iterators are taken anew each round because push_back may move the storage.
    auto match = std::find_if(out.begin(), out.begin() + std::ptrdiff_t(roomCount),
                              [&](const SavedLogin& c) { return sameUserName(c.username, r.username); });
    if (match == out.begin() + std::ptrdiff_t(roomCount)) {
      SavedLogin offer = r;
      // A record without a match here comes from another room, so its room password does not
      // apply. The offer still carries that other room's roomKey.
      offer.roomSecret.clear();
      offer.mode = 2;
      out.push_back(std::move(offer));
    } else if (match->mode == 2) {
      // The room's own record keeps its room password and takes only the newest name password. A
      // guest or member record of the same name stays as it is.
      match->nameSecret = r.nameSecret;
    }
  }
  return out;
}

}  // namespace app
