// Camera pictures: every captured frame is cropped to 4:3 around its centre and scaled bilinearly to
// one 320 x 240 I420 picture (BT.601 limited range; luma at 0, U at 76800, V at 96000); decoded
// pictures are turned into 32-bit BGRA for drawing; the test camera draws a moving pattern. Pure
// functions over caller-owned buffers, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cam {

inline constexpr int kPicWidth = 320;
inline constexpr int kPicHeight = 240;
inline constexpr size_t kLumaSize = 76800;
inline constexpr size_t kUOffset = 76800;
inline constexpr size_t kVOffset = 96000;
inline constexpr size_t kPicSize = 115200;

enum Layout : int { kNv12 = 0, kYuy2 = 1, kUyvy = 2, kI420 = 3, kYv12 = 4, kBgra = 5, kBgr = 6 };

struct SourceFrame {
  int layout = kI420;
  const uint8_t* data = nullptr;
  int stride = 0;  // bytes per row, positive
  int width = 0;
  int height = 0;
  bool bottomUp = false;  // rows stored last first (layouts kBgra and kBgr)
  int planeHeight = 0;    // luma rows before the chroma data (NV12, I420, YV12); <= 0 = height
};

// One plane as the scaler reads it: sample (row, col) is at data + row x stride + col x step.
struct PlaneView {
  const uint8_t* data = nullptr;
  int stride = 0;
  int step = 1;
  int width = 0;
  int height = 0;
};

// Bilinear taps of one output position: the two source indices and the weight of the second (0..255).
struct Tap {
  int index0 = 0;
  int index1 = 0;
  int weight = 0;
};

// Crops the frame to 4:3, scales it to 320 x 240 I420 into out (kPicSize bytes), optionally mirrored
// left to right. False when data is null, the layout unknown or width or height below 2. The caller
// guarantees that the buffer holds the frame the description names.
bool scaleCropToQvga(const SourceFrame& frame, uint8_t* out, bool mirror);

// BGRA (B, G, R, 255) from I420 planes with chroma at half resolution.
void i420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride, int width,
                int height, uint8_t* out, int outStride);

// The synthetic test picture of frame number n into an I420 buffer of width x height.
void drawTestPattern(uint8_t* i420, int width, int height, uint32_t frame);

// Bilinear building blocks: the tap table for count output positions over a source of size samples,
// taking crop start and size in reference units and scale = source size / reference size.
void buildSampleTable(std::vector<Tap>& out, int count, int sourceSize, bool mirror, double cropStart, double cropSize,
                      double scale);
void scalePlane(const PlaneView& plane, int refWidth, int refHeight, uint8_t* out, int outStride, int outWidth,
                int outHeight, bool mirror, double cropX, double cropY, double cropWidth, double cropHeight);

}  // namespace cam
