// The system's wave devices as the room's audio panel and the Me window name them.
#pragma once

#include <string>
#include <vector>

namespace app {

// The names of the wave-in (input) or wave-out devices in device-id order; one without readable
// capabilities or with an empty name is "Device " and its 1-based number.
std::vector<std::u16string> listAudioDevices(bool input);
// The caption of a device setting: the n-th name, or "Default Device" for 0 or a missing device.
std::u16string audioDeviceName(bool input, int n);

}  // namespace app
