// The Me window's decisions: the rights boxes a rank sees, the rights a reply grants, the avatar
// steps, the status pictures, the name colour, and what OK writes into the settings. Portable;
// me_window_win32.h is the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"

class JsonValue;

namespace app {

inline constexpr int kRightsBoxes = 15;
inline constexpr int kStatusCount = 8;  // 0..5 from the form, 6 car, 7 airplane

// How many of the boxes c1..c15 a role rank sees, and the height of their panel.
struct RightsView {
  int boxes = 0;
  int panelHeight = 119;
};
RightsView rightsViewForRank(int rank);

// The boxes c1..c15 from a reply's "capabilities" object.
std::array<bool, kRightsBoxes> rightsFromReply(const JsonValue& reply);

// The name label colour of a rank (0x00BBGGRR; the rank clamped to 0..6) and whether it is bold.
uint32_t rankNameColour(int rank);
inline bool rankNameBold(int rank) { return rank >= 2; }

// The avatar buttons: back and forward over the 45 avatars.
inline int previousAvatar(int avatar) { return (avatar + kMaxAvatar) % (kMaxAvatar + 1); }
inline int nextAvatar(int avatar) { return (avatar + 1) % (kMaxAvatar + 1); }

// The status a picture or label of the form selects; -1 for other names.
int statusOfControl(std::string_view name);

// What the window lets the user choose.
struct MeChoices {
  bool options[6] = {};  // the option boxes in the order of kOptionBoxes
  bool rejectWarnings = false;
  int status = 0;
  int avatar = 0;
  int fontSize = 10;
  int colour = -1;
  bool bold = false;
  bool italic = false;
};

struct MeApplied {
  bool rejectPrivateChanged = false;
  bool rejectWarningsChanged = false;
  bool rejectPrivate = false;  // its new value
};
// OK: the choices into the room window's copy and the process-wide settings alike, so that saving
// the copy (which writes it over the process-wide one) keeps rejectWarnings and the avatar.
MeApplied applyMeChoices(const MeChoices& c, Settings& roomCopy, Settings& global);

// The status request body: {"sessionId":..,"status":n,"avatar":n}.
std::string meStatusBody(std::string_view sessionId, int status, int avatar);

}  // namespace app
