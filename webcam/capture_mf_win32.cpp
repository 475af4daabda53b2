// Media Foundation capture: the device source and a synchronous source reader on the capture
// thread. The libraries are delay-loaded from the system directory, and nothing here is called
// before cameraApiAvailable() says their entry points are there.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "core/media_foundation_win32.h"
#include "webcam/capture.h"

namespace cam {

namespace {

// Owns one COM reference and releases it at scope end. out() drops the held reference first, so
// the same object can be passed to several calls without a leak.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** out() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Initialisation fails on a thread already set up as single-threaded; the existing apartment is
// then used and must not be uninitialised here. Each success, also on an already initialised
// thread, needs its own CoUninitialize.
struct ComApartment {
  bool ok;
  ComApartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (ok) CoUninitialize();
  }
};

// The availability check must come first, because the libraries are delay-loaded and MFStartup may
// not exist. Users declare this after ComApartment, so destruction runs MFShutdown before
// CoUninitialize.
struct MfSession {
  bool ok = false;
  MfSession() { ok = app::cameraApiAvailable() && SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE)); }
  ~MfSession() {
    if (ok) MFShutdown();
  }
};

std::string hex(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(hr));
  return b;
}

int kindOfSubtype(const GUID& g) {
  if (g == MFVideoFormat_NV12) return kKindNv12;
  if (g == MFVideoFormat_YUY2) return kKindYuy2;
  if (g == MFVideoFormat_UYVY) return kKindUyvy;
  if (g == MFVideoFormat_I420 || g == MFVideoFormat_IYUV) return kKindI420;
  if (g == MFVideoFormat_YV12) return kKindYv12;
  if (g == MFVideoFormat_RGB32 || g == MFVideoFormat_ARGB32) return kKindRgb32;
  if (g == MFVideoFormat_RGB24) return kKindRgb24;
  if (g == MFVideoFormat_MJPG) return kKindMjpg;
  return kKindOther;
}

// Fails only when the subtype or frame size is absent, and then leaves f unchanged. A missing rate
// or a zero denominator counts as 30 fps.
bool readFormatInfo(IMFMediaType* type, FormatInfo& f) {
  GUID sub{};
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub))) return false;
  UINT32 w = 0, h = 0;
  if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h))) return false;
  f.kind = kindOfSubtype(sub);
  f.width = static_cast<int>(w);
  f.height = static_cast<int>(h);
  UINT32 num = 0, den = 0;
  f.fps = SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &num, &den)) && den ? double(num) / den : 30.0;
  UINT32 stride = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
    // The attribute is unsigned but carries a signed value: 0xFFFFF600 becomes -2560, a bottom-up
    // RGB32 row of 640 pixels.
    f.stride = static_cast<LONG>(stride);
  } else if (f.kind != kKindMjpg && f.kind != kKindOther) {
    LONG computed = 0;
    // The first field of a video subtype GUID is its FOURCC or D3D format code, which this call
    // expects. A stride of 0 leaves the choice to defaultStride in describeBuffer.
    f.stride = SUCCEEDED(MFGetStrideForBitmapInfoHeader(sub.Data1, w, &computed)) ? computed : 0;
  } else {
    f.stride = 0;
  }
  return true;
}

struct Chosen {
  FormatInfo format;
  bool ok = false;
};

// Collects the native types, then tries them from the best score on until the reader accepts one
// and reports a type that can be converted. The list text gathers what was offered, for the log
// when nothing fits.
Chosen chooseFormat(IMFSourceReader* reader, std::string& list) {
  const DWORD stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  std::vector<FormatInfo> formats;
  std::vector<DWORD> indices;
  // The call fails after the last type, which ends the loop; 400 is a bound for drivers that never
  // stop answering.
  for (DWORD i = 0; i < 400; ++i) {
    Com<IMFMediaType> t;
    if (FAILED(reader->GetNativeMediaType(stream, i, t.out()))) break;
    FormatInfo f;
    if (!readFormatInfo(t.p, f)) continue;
    char line[96];
    std::snprintf(line, sizeof line, "native %s %dx%d %.1ffps; ", pixelKindName(f.kind), f.width, f.height, f.fps);
    list += line;
    formats.push_back(f);
    // Kept in step with formats: an unreadable type is skipped, so a position in formats need not
    // equal the reader's type index.
    indices.push_back(i);
  }
  for (size_t k : rankFormats(formats)) {
    const FormatInfo& native = formats[k];
    if (native.kind == kKindOther) continue;
    // For MJPG the reader is first asked to decode to NV12, YUY2 or RGB32. The null entry stands
    // for the native type itself; with MJPG that leaves the decoding to decodeJpeg in the capture
    // loop.
    std::vector<const GUID*> tries;
    if (native.kind == kKindMjpg)
      tries = {&MFVideoFormat_NV12, &MFVideoFormat_YUY2, &MFVideoFormat_RGB32, nullptr};
    else
      tries = {nullptr};
    for (const GUID* sub : tries) {
      Com<IMFMediaType> nt;
      if (FAILED(reader->GetNativeMediaType(stream, indices[k], nt.out()))) break;
      Com<IMFMediaType> use;
      if (sub) {
        if (FAILED(MFCreateMediaType(use.out())) || FAILED(nt->CopyAllItems(use.p))) continue;
        use->SetGUID(MF_MT_SUBTYPE, *sub);
        // The copied stride belongs to the compressed native type and would be wrong for the new
        // subtype.
        use->DeleteItem(MF_MT_DEFAULT_STRIDE);
      } else {
        use.p = nt.p;
        // Both holders release the same pointer, so the second needs a reference of its own.
        use.p->AddRef();
      }
      if (FAILED(reader->SetCurrentMediaType(stream, nullptr, use.p))) continue;
      // Reads back the type in force, because its stride and size are what the delivered buffers
      // follow.
      Com<IMFMediaType> cur;
      FormatInfo got;
      if (FAILED(reader->GetCurrentMediaType(stream, cur.out())) || !readFormatInfo(cur.p, got) ||
          got.kind == kKindOther)
        continue;
      got.fps = native.fps;
      return {got, true};
    }
  }
  return {};
}

// With an id the device is opened by its symbolic link and name stays as the caller set it. An
// empty id takes the first enumerated device and fills in its friendly name.
HRESULT openDeviceSource(const std::u16string& id, IMFMediaSource** source, std::string& name) {
  Com<IMFAttributes> attrs;
  HRESULT hr = MFCreateAttributes(attrs.out(), 2);
  if (FAILED(hr)) return hr;
  attrs->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  if (!id.empty()) {
    const std::wstring wide(id.begin(), id.end());
    attrs->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, wide.c_str());
    return MFCreateDeviceSource(attrs.p, source);
  }
  IMFActivate** devices = nullptr;
  UINT32 count = 0;
  hr = MFEnumDeviceSources(attrs.p, &devices, &count);
  if (FAILED(hr)) return hr;
  // Stands when the enumeration succeeds but is empty; the caller turns it into
  // "camera-not-found".
  hr = MF_E_NOT_FOUND;
  if (count > 0) {
    WCHAR* friendly = nullptr;
    UINT32 len = 0;
    if (SUCCEEDED(devices[0]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &friendly, &len))) {
      name = app::utf16ToUtf8(std::u16string(friendly, friendly + len));
      CoTaskMemFree(friendly);
    }
    hr = devices[0]->ActivateObject(IID_PPV_ARGS(source));
  }
  // The caller owns every returned activation object as well as the array, whether or not the
  // activation worked.
  for (UINT32 i = 0; i < count; ++i) devices[i]->Release();
  CoTaskMemFree(devices);
  return hr;
}

}  // namespace

bool cameraApiPresent() { return app::cameraApiAvailable(); }

// An empty list with error untouched means that no device is present; error is written only when
// the query itself fails.
std::vector<DeviceEntry> listDevices(std::string* error) {
  if (testCameraEnabled()) return {{u"Test pattern (synthetic)", u"ivra-test-pattern"}};
  ComApartment com;
  MfSession mf;
  if (!mf.ok) {
    if (error) *error = kErrUnsupported;
    return {};
  }
  std::vector<DeviceEntry> out;
  Com<IMFAttributes> attrs;
  HRESULT hr = MFCreateAttributes(attrs.out(), 1);
  IMFActivate** devices = nullptr;
  UINT32 count = 0;
  if (SUCCEEDED(hr)) {
    attrs->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    hr = MFEnumDeviceSources(attrs.p, &devices, &count);
  }
  if (FAILED(hr)) {
    if (error) *error = errorCodeFor(static_cast<uint32_t>(hr), kErrOpenFailed);
    return {};
  }
  for (UINT32 i = 0; i < count; ++i) {
    DeviceEntry e;
    WCHAR* s = nullptr;
    UINT32 len = 0;
    if (SUCCEEDED(devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &s, &len))) {
      e.name.assign(s, s + len);
      CoTaskMemFree(s);
    }
    if (e.name.empty()) e.name = app::utf8ToUtf16("Camera " + std::to_string(i + 1));
    if (SUCCEEDED(devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &s, &len))) {
      e.id.assign(s, s + len);
      CoTaskMemFree(s);
    }
    devices[i]->Release();
    out.push_back(std::move(e));
  }
  CoTaskMemFree(devices);
  return out;
}

// Runs a whole capture on the calling thread: open the source, create the reader, choose a format,
// then read until stop is set or the device fails. Every failure goes through s.fail. Once opened,
// the source is shut down on each return path, as releasing it does not replace Shutdown.
void runDeviceCapture(Capture::Impl& s, const std::u16string& deviceId, double fps) {
  ComApartment com;
  MfSession mf;
  if (!mf.ok) {
    s.fail(kErrUnsupported);
    return;
  }
  Com<IMFMediaSource> source;
  std::string name = app::utf16ToUtf8(deviceId);
  HRESULT hr = openDeviceSource(deviceId, source.out(), name);
  if (FAILED(hr) || !source) {
    captureLog("open source failed " + hex(hr));
    s.fail(hr == MF_E_NOT_FOUND ? kErrNotFound : errorCodeFor(static_cast<uint32_t>(hr), kErrOpenFailed));
    return;
  }
  Com<IMFSourceReader> reader;
  {
    Com<IMFAttributes> attrs;
    // Lets the reader convert YUV to RGB32 itself, which the RGB32 attempt for MJPG cameras relies
    // on.
    if (SUCCEEDED(MFCreateAttributes(attrs.out(), 1))) attrs->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
    hr = MFCreateSourceReaderFromMediaSource(source.p, attrs.p, reader.out());
  }
  if (FAILED(hr)) {
    captureLog("create reader failed " + hex(hr));
    source->Shutdown();
    s.fail(errorCodeFor(static_cast<uint32_t>(hr), kErrOpenFailed));
    return;
  }
  const DWORD stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  // Everything is switched off first, so that a device which also offers audio or further streams
  // delivers only the first video stream.
  reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  reader->SetStreamSelection(stream, TRUE);
  std::string list;
  Chosen chosen = chooseFormat(reader.p, list);
  if (!chosen.ok) {
    captureLog("no usable format: " + list);
    reader.reset();
    source->Shutdown();
    s.fail(kErrNoFormat);
    return;
  }
  FormatInfo format = chosen.format;
  char text[128];
  std::snprintf(text, sizeof text, "%s %dx%d %.0ffps stride %ld", pixelKindName(format.kind), format.width,
                format.height, format.fps, format.stride);
  s.setStatus(name + " - " + text);
  captureLog("using " + name + " - " + text);
  // Started after the device has opened, so timestamps do not include the opening time.
  FramePacer pacer(fps, ivra::steadyMs());
  std::vector<uint8_t> picture(kPicSize), jpegPixels;
  while (!s.stop) {
    DWORD actual = 0, flags = 0;
    LONGLONG ts = 0;
    Com<IMFSample> sample;
    // Blocks until the device delivers something, and stop is looked at only between reads; this
    // is why Capture::stop may give up waiting.
    hr = reader->ReadSample(stream, 0, &actual, &flags, &ts, sample.out());
    if (FAILED(hr)) {
      captureLog("ReadSample failed " + hex(hr));
      s.fail(errorCodeFor(static_cast<uint32_t>(hr), kErrDisconnected));
      break;
    }
    if (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) {
      captureLog("stream ended/error flags");
      s.fail(kErrDisconnected);
      break;
    }
    // Later buffers follow the new size and stride, so format has to change before the next one is
    // described. An unreadable or unknown type leaves the old description in place.
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
      Com<IMFMediaType> cur;
      FormatInfo changed;
      if (SUCCEEDED(reader->GetCurrentMediaType(stream, cur.out())) && readFormatInfo(cur.p, changed) &&
          changed.kind != kKindOther) {
        changed.fps = format.fps;
        format = changed;
      }
      captureLog("media type changed");
    }
    // A successful read may carry no sample. Surplus frames are read but dropped before the costly
    // conversion: at 18 fps the interval is 51 ms, so a 30 fps camera, with a frame about every 33
    // ms, has every second one delivered.
    if (!sample || !pacer.due(ivra::steadyMs())) continue;
    Com<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.out()))) continue;
    BYTE* data = nullptr;
    DWORD maxLen = 0, curLen = 0;
    if (FAILED(buffer->Lock(&data, &maxLen, &curLen))) continue;
    bool converted = false;
    if (format.kind == kKindMjpg) {
      int w = 0, h = 0;
      if (decodeJpeg(data, curLen, jpegPixels, w, h)) {
        // Decoded pixels are top-down BGRA with unpadded rows of w * 4 bytes, unlike the device's
        // own RGB buffers, which may be bottom-up.
        SourceFrame f{kBgra, jpegPixels.data(), w * 4, w, h, false, 0};
        converted = scaleCropToQvga(f, picture.data(), false);
      }
    } else if (auto f = describeBuffer(format, data, curLen)) {
      converted = scaleCropToQvga(*f, picture.data(), false);
    }
    // The pixel pointer is valid only while the buffer is locked, so the conversion has to finish
    // before this.
    buffer->Unlock();
    // The pacer is marked only for a converted picture; after a bad frame the next one is due at
    // once.
    if (converted) s.deliver(picture.data(), pacer.mark(ivra::steadyMs()));
  }
  // The reader uses the source, so it is released before the source is shut down.
  reader.reset();
  source->Shutdown();
}

}  // namespace cam
