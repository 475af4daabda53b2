// MJPG frames from a camera: the marker walk and the table insertion on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "webcam/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  bool inserted = false;
  if (cam::repairJpeg(data, size, out, &inserted)) {
    if (out.size() != size + (inserted ? cam::standardHuffmanSegments().size() : 0)) __builtin_trap();
  }
  cam::FormatInfo f{static_cast<int>(size % 9), static_cast<int>(size % 700), static_cast<int>((size / 7) % 500),
                    static_cast<long>(size % 5) - 2, 30};
  if (auto s = cam::describeBuffer(f, data, size)) {
    std::vector<uint8_t> pic(cam::kPicSize);
    cam::scaleCropToQvga(*s, pic.data(), size % 2 == 0);
  }
  return 0;
}
