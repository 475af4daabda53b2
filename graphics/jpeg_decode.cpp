#include "graphics/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>

#include "graphics/picture_rules.h"
#include "graphics/resample.h"

namespace vcl {
namespace {

// A progressive picture of more scans than any encoder writes is refused: each scan passes over
// the whole picture again, so scans are the cost of a hostile file.
constexpr int kMaxScans = 500;
// Memory the decoder may take for a progressive picture's coefficients.
constexpr long kMaxDecoderMemory = 192L << 20;

struct Errors {
  jpeg_error_mgr base;
  jmp_buf jump;
};

[[noreturn]] void failDecode(j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); }
void ignoreMessage(j_common_ptr, int) {}
void limitScans(j_common_ptr c) {
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) failDecode(c);
}

// The decoder's part. Everything with a destructor lives in the caller, so the jump out of the
// decoder on an error skips no destructor. The decoder's own state is freed by the caller.
bool runDecoder(jpeg_decompress_struct& d, Errors& errors, jpeg_progress_mgr& progress, const uint8_t* bytes,
                size_t length, int largestSide, std::vector<uint32_t>& decoded, int& outWidth, int& outHeight,
                PixelSize& stored, PixelSize& target) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&d);
  d.progress = &progress;
  d.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&d, bytes, static_cast<unsigned long>(length));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;
  const int width = static_cast<int>(d.image_width), height = static_cast<int>(d.image_height);
  if (width <= 0 || height <= 0) return false;
  stored = {width, height};
  const bool threeComponents = d.num_components == 3 && (d.jpeg_color_space == JCS_YCbCr || d.jpeg_color_space == JCS_RGB);
  if (!threeComponents && !(d.num_components == 1 && d.jpeg_color_space == JCS_GRAYSCALE)) return false;
  target = scaleDownSize(width, height, largestSide);
  if (!pictureSizeAllowed(width, height, target.width != width || target.height != height)) return false;
  d.scale_num = static_cast<unsigned>(jpegScaleEighths(width, height, target.width, target.height));
  d.scale_denom = 8;
  d.out_color_space = JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(&d);
  outWidth = static_cast<int>(d.output_width);
  outHeight = static_cast<int>(d.output_height);
  if (outWidth < target.width || outHeight < target.height || d.output_components != 4) return false;
  decoded.resize(size_t(outWidth) * size_t(outHeight));
  jpeg_start_decompress(&d);
  JSAMPROW rows[16];
  while (d.output_scanline < d.output_height) {
    const JDIMENSION first = d.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(16, d.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = reinterpret_cast<JSAMPROW>(decoded.data() + size_t(first + i) * size_t(outWidth));
    if (jpeg_read_scanlines(&d, rows, count) == 0) return false;
  }
  jpeg_finish_decompress(&d);
  return true;
}

}  // namespace

int jpegScaleEighths(int width, int height, int wantedWidth, int wantedHeight) {
  for (int n = 1; n < 8; ++n) {
    const int64_t w = (int64_t(width) * n + 7) / 8, h = (int64_t(height) * n + 7) / 8;
    if (w >= wantedWidth && h >= wantedHeight) return n;
  }
  return 8;
}

bool decodeJpeg(const uint8_t* bytes, size_t length, int largestSide, DecodedPicture& out) {
  out = DecodedPicture{};
  if (!bytes || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || length > 0x7FFFFFFF) return false;
  jpeg_decompress_struct d{};
  Errors errors{};
  d.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = failDecode;
  errors.base.emit_message = ignoreMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = limitScans;
  std::vector<uint32_t> decoded;
  int width = 0, height = 0;
  PixelSize stored, target;
  const bool ok = runDecoder(d, errors, progress, bytes, length, largestSide, decoded, width, height, stored, target);
  jpeg_destroy_decompress(&d);
  if (!ok) return false;
  out.width = target.width;
  out.height = target.height;
  out.scaledDown = stored != target;
  if (width == target.width && height == target.height) {
    out.pixels = std::move(decoded);
  } else {
    out.pixels.resize(size_t(target.width) * size_t(target.height));
    resamplePixels(decoded.data(), width, height, out.pixels.data(), target.width, target.height);
  }
  return true;
}

}  // namespace vcl
