/*
 * Builds the JSON bodies of the moderation requests from plain values, with no state and no window
 * access. A dialog first turns its controls into a code and an option through muteCode, banChoice
 * and durationOption, then hands them to userCommandBody. Typed text passes through warningText or
 * broadcastText before the matching body builder, and an empty result there tells the caller to
 * send nothing.
 */
#include "room_admin/moderation_commands.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace app {

std::string userCommandBody(std::string_view sessionId, std::string_view userId, std::string_view code, int option,
                            std::string_view banKind) {
  std::vector<std::pair<std::string, std::string>> strings = {{"sessionId", std::string(sessionId)},
                                                              {"userId", std::string(userId)},
                                                              {"action", "originalCommand"},
                                                              {"sourceMenu", "PPMenu"},
                                                              {"commandPrefix", std::string(code)}};
  if (!banKind.empty()) strings.emplace_back("banKind", std::string(banKind));
  std::vector<std::pair<std::string, int>> integers;
  // Option 0 means the command has no duration, so the field is left out instead of being sent as
  // 0.
  if (option >= 1) integers.emplace_back("commandOptionId", option);
  return jsonObject(strings, integers);
}

// Index 0 gives 1 and index 7 gives 8; -1 also gives 1, and anything above 7 stays at 8.
int durationOption(int itemIndex) { return std::clamp(itemIndex + 1, 1, 8); }

std::string muteCode(bool text, bool privateMessages, bool voice, bool webcam) {
  std::string letters;
  if (text) letters += 'T';
  if (privateMessages) letters += 'P';
  if (voice) letters += 'V';
  if (webcam) letters += 'W';
  if (letters.empty()) return {};
  // At most four letters were added, so the resize only pads: text and voice give "TV", then
  // "TV--", and the result is "SILENTTV--".
  letters.resize(4, '-');
  return "SILENT" + letters;
}

BanChoice banChoice(bool serverBan, int itemIndex) {
  if (serverBan) return {"RBNID", 0};
  // The item index matters only here; a server ban ignores it.
  return {"BANID", durationOption(itemIndex)};
}

bool showServerBan(std::string_view ownRole, bool received, bool canServerBan) {
  return ownRole == "root" && received && canServerBan;
}

std::string warningText(std::u16string_view edited) { return trim(utf16ToUtf8(edited)); }

std::string warningBody(std::string_view sessionId, std::string_view userId, std::string_view text) {
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"userId", std::string(userId)},
                     {"action", "warn"},
                     {"text", std::string(text)}});
}

std::string broadcastText(std::u16string_view edited) {
  std::u16string text(edited);
  // A line break typed as CR LF becomes a bare LF, so "a\r\nb" is sent as "a\nb".
  text.erase(std::remove(text.begin(), text.end(), u'\r'), text.end());
  return trim(utf16ToUtf8(text));
}

std::string broadcastBody(std::string_view sessionId, std::string_view text, bool popup, bool onlyAdmins) {
  std::string body = jsonObject({{"sessionId", std::string(sessionId)}, {"text", std::string(text)}});
  // The flags are JSON booleans, which the string and integer lists used here do not carry, so
  // they are appended by hand. This relies on the object ending in its brace and already holding
  // fields, since each addition starts with a comma.
  body.pop_back();  // the closing brace
  if (popup) body += ",\"popup\":true";
  if (onlyAdmins) body += ",\"onlyAdmins\":true";
  return body + "}";
}

}  // namespace app
