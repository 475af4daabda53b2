// What the download window shows for a number of received bytes out of the installer's size.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct UpdateProgress {
  int percent = 0;        // 0..100, for the progress bar
  std::u16string text;    // "25%   ·   5.0 / 20.0 MiB"
  bool complete = false;  // every byte arrived: the status turns to verifying
};

// received is capped at total; a total of 0 shows 0 % and is never complete.
UpdateProgress updateProgress(uint32_t received, uint32_t total);

}  // namespace app
