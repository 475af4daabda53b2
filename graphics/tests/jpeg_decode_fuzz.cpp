// Chat pictures and page frames are JPEG bytes from the network. The reduced decode runs the same
// parsing as the stored size, without its cost per input.
#include <cstddef>
#include <cstdint>

#include "graphics/jpeg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::DecodedPicture picture;
  vcl::decodeJpeg(data, size, 64, picture);
  return 0;
}
