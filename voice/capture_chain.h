// The cleaning and levelling of one captured 20 ms block: DC blocker, noise-floor tracker, automatic
// gain, input volume, low-shelf boost, soft clipper. Portable; the capture thread owns one.
#pragma once

#include <cstdint>

#include "voice/dsp.h"

namespace voice {

// The owner's values as read once per block.
struct CaptureControls {
  int inputVolume = 100;  // percent
  int boost = 0;          // 0..100 percent of the 12 dB shelf
  bool musicMode = false;
};

class CaptureChain {
 public:
  // State at each start of capture: DC memory 0, gain 1, noise floor 120. The shelf filter, the
  // smoothed boost and the mode in effect carry over.
  void resetForStart();

  // Takes the block's music mode. Returns true when it differs from the mode in effect; the mode is
  // then switched (gain and DC memory reset) and the caller reconfigures its encoder.
  bool switchMode(bool music);
  void setModeInEffect(bool music) { music_ = music; }

  // Processes kBlockSamples samples from in into out and returns the output's peak magnitude.
  int process(const int16_t* in, int16_t* out, const CaptureControls& controls);

  bool musicModeInEffect() const { return music_; }
  double gain() const { return gain_; }
  double noiseFloor() const { return floor_; }
  double boostDb() const { return boostDb_; }
  const Biquad& shelf() const { return shelf_; }

 private:
  double prevX_ = 0, prevY_ = 0;
  double gain_ = 1.0;
  double floor_ = 120.0;
  double boostDb_ = 0;
  bool music_ = false;
  Biquad shelf_;
};

}  // namespace voice
