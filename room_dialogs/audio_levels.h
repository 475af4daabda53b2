// The level bars of the room's audio panel and the device choices it shares with the Me window:
// WaveInBar is the microphone (inputVolume, 0..255), WaveOutBar the speaker (outputVolume,
// 0..65535), TrackBar1 the microphone boost (inputBoost itself). TFRMPROFILE labels its bars the
// other way round (its WaveInBar is the speaker) and maps them itself. Portable.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

namespace app {

enum class LevelBar { Microphone, Speaker, Boost };

inline constexpr int kMinInputBoost = 100;
inline constexpr int kMaxInputBoost = 8000;

// The form control of each bar.
const char* levelBarName(LevelBar bar);
// Clamps the volumes to 0..100 and the boost to 100..8000.
void clampAudioSettings(Settings& s);
// The bar position that shows the (clamped) setting.
int levelBarPosition(LevelBar bar, const Settings& s);
// The setting a moved bar stands for.
void setLevelFromBar(LevelBar bar, Settings& s, int position);

// What the window changes live and Cancel gives back.
struct AudioChoice {
  int inputVolume = 100, outputVolume = 100, inputBoost = 1000, inputDevice = 0, outputDevice = 0;
  bool operator==(const AudioChoice&) const = default;
};
AudioChoice audioChoiceOf(const Settings& s);
void restoreAudioChoice(Settings& s, const AudioChoice& c);

// A device name for the caption: the n-th of the list, or "Default Device" for n <= 0 or beyond
// the list.
std::u16string audioDeviceCaption(const std::vector<std::u16string>& devices, int n);
// The name a device is listed under: its own, or "Device " and its 1-based number when empty.
std::u16string audioDeviceListName(std::u16string_view name, int index0);

// One item of a device menu.
struct DeviceMenuItem {
  std::u16string caption;
  bool checked = false;
  int choice = 0;  // the setting the item selects
};
std::vector<DeviceMenuItem> deviceMenu(const std::vector<std::u16string>& devices, int setting);

}  // namespace app
