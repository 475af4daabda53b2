// The own-profile dialog's rules apart from its window: the page it opens on, the avatar steps,
// the level bars' scales, the settings its OK applies and what that asks of the room (audio,
// devices, the private-state report and the toasts).
#pragma once

#include <string>

namespace app {

inline constexpr int kOwnAvatarCount = 45;  // pictures U0..U44

// The page shown for the page asked for: 1 and 2 need a registered account, 3 a role rank above 1;
// anything else is 0.
int ownProfileStartPage(int asked, bool registered, int roleRank);
// btnBK (back) and btn2 (forward) steps over the 45 avatars.
int ownAvatarBack(int avatar);
int ownAvatarForward(int avatar);
// Level bars: volume 0..100 to the bar's range and back (integer arithmetic).
int inputBarPosition(int inputVolume);
int inputVolumeOfBar(int position);
int outputBarPosition(int outputVolume);
int outputVolumeOfBar(int position);
int boostBarPosition(int inputBoost);

// The settings of the general page.
struct GeneralSettings {
  bool rejectPrivate = false, soundAlerts = true, noSoundWhileTalking = false, roomNotices = true,
       noAdminNotices = false, noAutoPause = false;
  int inputDevice = 0, outputDevice = 0;
  int inputVolume = 100, outputVolume = 100, inputBoost = 100;
  int msgColor = -1;
  bool bold = false, italic = false, underline = false;
  int fontSize = 10;
  bool operator==(const GeneralSettings&) const = default;
};

// What applying the general page on OK asks of the room.
struct GeneralApply {
  bool applyAudio = false;     // the voice controller takes the settings again
  bool switchDevices = false;  // the output device changed
  bool postPrivateState = false;
  std::string toast;  // resource name of the private-messages toast, or empty
};
GeneralApply applyGeneralPage(const GeneralSettings& before, const GeneralSettings& after, bool hasVoice);

// The toast after the dialog for its result kind (1 profile saved, 2 password changed), or empty.
std::string resultToast(int resultKind);

}  // namespace app
