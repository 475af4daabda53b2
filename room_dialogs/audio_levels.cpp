/*
 * Converts the stored audio settings to slider positions and back, and builds the captions and
 * menu entries for choosing a device. Volumes are stored as 0 to 100 and stretched to each bar's
 * own range, while boost is used unscaled; both directions clamp first. Device settings count from
 * 1, with values below 1 meaning the default device.
 */
#include "room_dialogs/audio_levels.h"

#include <algorithm>

#include "resources/language.h"

namespace app {

namespace {

// Truncates, so a round trip can lose a step: volume 50 becomes microphone position 127, which
// reads back as 49.
int scaled(int value, int to, int from) { return static_cast<int>(static_cast<int64_t>(value) * to / from); }

}  // namespace

const char* levelBarName(LevelBar bar) {
  switch (bar) {
    case LevelBar::Microphone: return "WaveInBar";
    case LevelBar::Speaker: return "WaveOutBar";
    case LevelBar::Boost: break;
  }
  return "TrackBar1";
}

void clampAudioSettings(Settings& s) {
  s.inputVolume = std::clamp(s.inputVolume, 0, 100);
  s.outputVolume = std::clamp(s.outputVolume, 0, 100);
  s.inputBoost = std::clamp(s.inputBoost, kMinInputBoost, kMaxInputBoost);
}

int levelBarPosition(LevelBar bar, const Settings& s) {
  switch (bar) {
    case LevelBar::Microphone: return scaled(std::clamp(s.inputVolume, 0, 100), 255, 100);
    case LevelBar::Speaker: return scaled(std::clamp(s.outputVolume, 0, 100), 65535, 100);
    case LevelBar::Boost: break;
  }
  return std::clamp(s.inputBoost, kMinInputBoost, kMaxInputBoost);
}

void setLevelFromBar(LevelBar bar, Settings& s, int position) {
  switch (bar) {
    case LevelBar::Microphone: s.inputVolume = scaled(std::clamp(position, 0, 255), 100, 255); return;
    case LevelBar::Speaker: s.outputVolume = scaled(std::clamp(position, 0, 65535), 100, 65535); return;
    case LevelBar::Boost: s.inputBoost = std::clamp(position, kMinInputBoost, kMaxInputBoost); return;
  }
}

AudioChoice audioChoiceOf(const Settings& s) {
  return {s.inputVolume, s.outputVolume, s.inputBoost, s.inputDevice, s.outputDevice};
}

// Puts back the five fields that audioChoiceOf captured, without clamping them.
void restoreAudioChoice(Settings& s, const AudioChoice& c) {
  s.inputVolume = c.inputVolume;
  s.outputVolume = c.outputVolume;
  s.inputBoost = c.inputBoost;
  s.inputDevice = c.inputDevice;
  s.outputDevice = c.outputDevice;
}

std::u16string audioDeviceCaption(const std::vector<std::u16string>& devices, int n) {
  // A saved number can exceed the current list: 3 with two devices gives the default caption
  // instead of reading past the end.
  if (n <= 0 || static_cast<size_t>(n) > devices.size()) return tr(u"Default Device");
  return devices[static_cast<size_t>(n) - 1];
}

std::u16string audioDeviceListName(std::u16string_view name, int index0) {
  if (!name.empty()) return std::u16string(name);
  std::u16string out = u"Device ";
  for (char c : std::to_string(index0 + 1)) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::vector<DeviceMenuItem> deviceMenu(const std::vector<std::u16string>& devices, int setting) {
  std::vector<DeviceMenuItem> items;
  // Zero and negative settings both mark this entry; device i carries the number i + 1.
  items.push_back({tr(u"Default Device"), setting < 1, 0});
  for (size_t i = 0; i < devices.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    items.push_back({devices[i], setting == n, n});
  }
  return items;
}

}  // namespace app
