/*
 * Translates a rank and a reply's capabilities into what the window shows, and writes the
 * confirmed choices into settings. The functions keep no state between calls; only applyMeChoices
 * changes anything, namely the two Settings objects it is given.
 */
#include "room_dialogs/me_window_model.h"

#include <algorithm>

#include "base/json.h"
#include "room_dialogs/option_boxes.h"

namespace app {

RightsView rightsViewForRank(int rank) {
  if (rank >= 4) return {15, 271};
  if (rank == 3) return {8, 151};
  if (rank == 2) return {6, 119};
  // Ranks below 2, negative ones included, see no boxes, yet the panel keeps the height it has for
  // rank 2.
  return {0, 119};
}

std::array<bool, kRightsBoxes> rightsFromReply(const JsonValue& reply) {
  std::array<bool, kRightsBoxes> out{};
  const JsonValue* caps = reply.find("capabilities");
  if (!caps || !caps->isObject()) return out;
  const JsonValue* roles = caps->find("canManageRoles");
  // A missing or malformed role object turns off just the four role boxes; the other rights are
  // still read.
  auto role = [&](const char* name) { return roles && roles->isObject() && roles->getBool(name); };
  out[0] = caps->getBool("canDeviceBan");
  out[1] = caps->getBool("canMute");
  out[2] = caps->getBool("canKick");
  out[3] = caps->getBool("canVoice");
  out[4] = caps->getBool("canClearText");
  out[5] = caps->getBool("canPublic");
  out[6] = caps->getBool("canUnban");
  // Either log right sets this box, while box 14 needs canAdminLog, so canAdminLog alone sets
  // both.
  out[7] = caps->getBool("canLoginLog") || caps->getBool("canAdminLog");
  out[8] = caps->getBool("canAccounts");
  out[9] = role("member");
  out[10] = role("admin");
  out[11] = role("superadmin");
  out[12] = role("master");
  out[13] = caps->getBool("canEditSettings");
  out[14] = caps->getBool("canAdminLog");
  return out;
}

uint32_t rankNameColour(int rank) {
  static constexpr uint32_t kColours[] = {0x000000, 0x9E4992, 0xBE0E1B, 0x029027, 0x0404CA, 0xEB33FF, 0x0080FF};
  // The clamp keeps the index inside the seven entries: rank 9 takes the last colour, rank -1 the
  // first.
  return kColours[std::clamp(rank, 0, 6)];
}

int statusOfControl(std::string_view name) {
  static constexpr std::pair<const char*, int> kControls[] = {
      {"op1", 0},    {"op2", 1},    {"op3", 2},     {"op4", 3},      {"op5", 4},    {"op6", 5},
      {"Label1", 0}, {"Label2", 1}, {"Label3", 2},  {"Label4", 3},   {"Label5", 4}, {"Label7", 5},
      {"opCar", 6},  {"lblCar", 6}, {"opPlane", 7}, {"lblPlane", 7},
  };
  for (const auto& [n, status] : kControls)
    if (name == n) return status;
  return -1;
}

MeApplied applyMeChoices(const MeChoices& c, Settings& roomCopy, Settings& global) {
  MeApplied out;
  // Must be read before the loop, which may overwrite it; the change flag below compares against
  // this value.
  const bool oldPrivate = roomCopy.rejectPrivate;
  // Options pair with boxes by index, so kOptionBoxes must not grow beyond the six entries of
  // c.options.
  for (size_t i = 0; i < std::size(kOptionBoxes); ++i) setOptionFromBox(kOptionBoxes[i], roomCopy, c.options[i]);
  out.rejectPrivate = roomCopy.rejectPrivate;
  out.rejectPrivateChanged = oldPrivate != roomCopy.rejectPrivate;
  // Compared before the loop below stores the new value; afterwards the two would always be equal.
  out.rejectWarningsChanged = global.rejectWarnings != c.rejectWarnings;
  const int avatar = std::clamp(c.avatar, 0, kMaxAvatar);
  for (Settings* s : {&roomCopy, &global}) {
    s->rejectWarnings = c.rejectWarnings;
    s->avatar = avatar;
  }
  // The text style goes into the room's copy alone; global keeps its own font size, colour, bold
  // and italic.
  roomCopy.chatFontSize = c.fontSize;
  roomCopy.msgColor = c.colour;
  roomCopy.msgBold = c.bold;
  roomCopy.msgItalic = c.italic;
  return out;
}

std::string meStatusBody(std::string_view sessionId, int status, int avatar) {
  return jsonObject({{"sessionId", std::string(sessionId)}}, {{"status", status}, {"avatar", avatar}});
}

}  // namespace app
