/*
 * Stateless arithmetic and decisions for the dialog, in which bad page requests fall back to 0 and
 * out-of-range avatars, volumes and boosts are clamped before use.
 */
#include "profile/own_profile_rules.h"

#include <algorithm>

namespace app {

int ownProfileStartPage(int asked, bool registered, int roleRank) {
  if ((asked == 1 || asked == 2) && registered) return asked;
  if (asked == 3 && roleRank > 1) return 3;
  return 0;
}

int ownAvatarBack(int avatar) {
  // Adds count - 1 instead of subtracting 1 so the remainder stays non-negative: 0 gives 44, 5
  // gives 4.
  return (std::clamp(avatar, 0, kOwnAvatarCount - 1) + kOwnAvatarCount - 1) % kOwnAvatarCount;
}
int ownAvatarForward(int avatar) { return (std::clamp(avatar, 0, kOwnAvatarCount - 1) + 1) % kOwnAvatarCount; }

// Both directions truncate, so 50 maps to 127, which reads back as 49.
int inputBarPosition(int v) { return std::clamp(v, 0, 100) * 255 / 100; }
int inputVolumeOfBar(int p) { return std::clamp(p, 0, 255) * 100 / 255; }
int outputBarPosition(int v) { return std::clamp(v, 0, 100) * 65535 / 100; }
int outputVolumeOfBar(int p) { return std::clamp(p, 0, 65535) * 100 / 65535; }
int boostBarPosition(int b) { return std::clamp(b, 100, 8000); }

// Without voice a changed output device is not reported; the private-state report and toast depend
// only on rejectPrivate having changed.
GeneralApply applyGeneralPage(const GeneralSettings& before, const GeneralSettings& after, bool hasVoice) {
  GeneralApply a;
  a.applyAudio = hasVoice;
  a.switchDevices = hasVoice && after.outputDevice != before.outputDevice;
  if (after.rejectPrivate != before.rejectPrivate) {
    a.postPrivateState = true;
    a.toast = after.rejectPrivate ? "UnitMain_rsPVTRJKT" : "UnitMain_rsPVTALW";
  }
  return a;
}

std::string resultToast(int resultKind) {
  if (resultKind == 2) return "UnitMain_rsPWChg";
  if (resultKind == 1) return "UnitMain_rsPRFOK";
  return {};
}

}  // namespace app
