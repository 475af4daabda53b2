// JPEG through GDI+: MJPG camera frames (repaired first when they carry no Huffman tables) and the
// snapshots of the probe and the self-test.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <mutex>

#include "graphics/gdiplus_util_win32.h"
#include "webcam/capture.h"

namespace cam {

namespace {

// GDI+ started once for the process (the program also starts it with its graphics).
bool gdiplusReady() {
  // A function-local static is initialised once even when several threads arrive together, and a
  // failed start is remembered too, so later calls return false without trying again.
  static const bool ready = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return ready;
}

}  // namespace

// The outputs are written only after the pixels are locked; on any earlier failure bgra, width and
// height keep what the caller had in them.
bool decodeJpeg(const uint8_t* data, size_t length, std::vector<uint8_t>& bgra, int& width, int& height) {
  std::vector<uint8_t> fixed;
  if (!gdiplusReady() || !repairJpeg(data, length, fixed)) return false;
  IStream* stream = vcl::streamOverCopy(fixed.data(), fixed.size());
  if (!stream) return false;
  bool ok = false;
  {
    // The inner scope destroys the bitmap before the stream is released, because GDI+ may go on
    // reading from the stream for as long as the bitmap lives.
    Gdiplus::Bitmap bmp(stream);
    const int w = static_cast<int>(bmp.GetWidth()), h = static_cast<int>(bmp.GetHeight());
    if (bmp.GetLastStatus() == Gdiplus::Ok && w >= 1 && h >= 1 && w <= 8192 && h <= 8192) {
      Gdiplus::Rect rect(0, 0, w, h);
      Gdiplus::BitmapData bd{};
      if (bmp.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &bd) == Gdiplus::Ok) {
        bgra.resize(static_cast<size_t>(w) * h * 4);
        // Rows are copied one by one because Stride may differ from w * 4 and can be negative for
        // a bottom-up image; ptrdiff_t keeps that product signed.
        for (int y = 0; y < h; ++y)
          memcpy(&bgra[static_cast<size_t>(y) * w * 4],
                 static_cast<const uint8_t*>(bd.Scan0) + ptrdiff_t(y) * bd.Stride, static_cast<size_t>(w) * 4);
        bmp.UnlockBits(&bd);
        width = w;
        height = h;
        ok = true;
      }
    }
  }
  stream->Release();
  return ok;
}

bool encodeJpeg(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out) {
  out.clear();
  CLSID jpeg;
  if (!bgra || width <= 0 || height <= 0 || !gdiplusReady() || !vcl::encoderClsid(L"image/jpeg", &jpeg)) return false;
  IStream* stream = nullptr;
  // TRUE hands the memory block to the stream, so the final Release frees it as well.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return false;
  bool ok = false;
  {
    // This constructor wraps the caller's pixels without copying them, so bgra has to stay valid
    // until Save returns.
    Gdiplus::Bitmap bmp(width, height, width * 4, PixelFormat32bppRGB, const_cast<BYTE*>(bgra));
    ULONG q = static_cast<ULONG>(quality < 1 ? 1 : (quality > 100 ? 100 : quality));
    Gdiplus::EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderQuality;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    // Value holds a pointer, so q must outlive the Save call.
    params.Parameter[0].Value = &q;
    if (bmp.Save(stream, &jpeg, &params) == Gdiplus::Ok) {
      STATSTG st{};
      LARGE_INTEGER zero{};
      // Saving leaves the position behind the written data; without the seek back to the start the
      // read would return nothing.
      if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
        out.resize(static_cast<size_t>(st.cbSize.QuadPart));
        ULONG read = 0;
        // A short read counts as failure, so the caller gets either the whole JPEG or an empty
        // vector.
        ok = SUCCEEDED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)) && read == out.size() &&
             !out.empty();
        if (!ok) out.clear();
      }
    }
  }
  stream->Release();
  return ok;
}

}  // namespace cam
