// Capture frames of every layout made from one I420 picture, for the codec self-test and the tests:
// the same picture as a camera would deliver it in NV12, YUY2, UYVY, I420, YV12, BGRA or BGR, with
// optional row padding (bytes 0x55), extra luma rows and bottom-up storage.
#pragma once

#include <cstdint>
#include <vector>

#include "webcam/frame_convert.h"

namespace cam {

struct TestFrame {
  std::vector<uint8_t> bytes;
  SourceFrame frame;  // points into bytes: keep the object alive and unmoved while using it
};

// i420 holds width x height (both even). padBytes is added to every row; padRows to the luma plane
// of the planar layouts (NV12, I420, YV12); bottomUp applies to BGRA and BGR.
void makeTestFrame(TestFrame& out, int layout, const uint8_t* i420, int width, int height, int padBytes = 0,
                   int padRows = 0, bool bottomUp = false);

// 10 log10(n x 65025 / sum of squared differences); 99 for identical ranges or n = 0.
double psnrBytes(const uint8_t* a, const uint8_t* b, size_t n);

}  // namespace cam
