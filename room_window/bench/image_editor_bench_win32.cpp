// Timings of the picture editor under Wine with a 12-megapixel photo (4000 x 3000 JPEG): from the
// editor being asked to open to the first painted frame after the picture has loaded, and the
// export (the page's JPEG in parts, collected and decoded) until the editor holds it. The first
// run of the process follows the browser started ahead as the room does (or, with
// IVRA_BENCH_COLD=1, includes the browser's start); medians of the later runs are set against the
// targets (600 ms to the first frame, 400 ms for the export). Exit 1 when a median misses.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/text_win32.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "room_chat/bench/bench_timing.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "shell/html_view_host_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/tests/test_controls_win32.h"

using bench::median;
using bench::nowMs;

namespace {

// A 4000 x 3000 photo-like picture (smooth light, fine texture, a little grain) as a JPEG.
std::vector<uint8_t> twelveMegapixelJpeg() {
  constexpr int kWidth = 4000, kHeight = 3000;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!canvas) return {};
  auto* p = static_cast<uint32_t*>(bits);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = int((seed >> 16) & 15) - 8;
      const int texture = ((x / 3 + y / 5) % 7) * 3;
      const int r = std::clamp(40 + x * 180 / kWidth + texture + grain, 0, 255);
      const int g = std::clamp(60 + y * 150 / kHeight + texture + grain, 0, 255);
      const int b = std::clamp(200 - (x + y) * 120 / (kWidth + kHeight) + grain, 0, 255);
      p[size_t(y) * kWidth + size_t(x)] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring png = std::wstring(dir) + L"ivra-editor-bench.png";
  const bool saved = vcl::saveBitmapPng(canvas, app::fromWide(png));
  DeleteObject(canvas);
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
  if (saved) vcl::loadPhotoFile(app::fromWide(png), kWidth, 90, jpeg, width, height);
  DeleteFileW(png.c_str());
  if (width != kWidth || height != kHeight) jpeg.clear();
  return jpeg;
}

app::HtmlView* editorView() {
  if (vcl::modalStack().empty()) return nullptr;
  for (auto& c : vcl::modalStack().back()->children)
    if (auto* v = dynamic_cast<app::HtmlView*>(c.get())) return v;
  return nullptr;
}

struct Run {
  double firstFrame = -1;  // from the call to the first frame painted after "ready"
  double readyMs = -1;     // from the call to the page's "ready" (the picture loaded and drawn)
  double exportMs = -1;    // from the export's start to the JPEG in hand
  bool ok = false;
};

// One editor run. With exportIt the editor exports at once and ends with the JPEG; otherwise it
// is closed after its first frame.
Run runEditor(app::RoomWin& room, const std::vector<uint8_t>& photo, bool exportIt) {
  Run run;
  double start = 0, ready = -1;
  std::function<void()> hook = [&] {
    app::HtmlView* view = editorView();
    if (!view) return vcltest::after(1, hook);
    auto inner = view->onWebMessage;
    view->onWebMessage = [&, view, inner](const std::string& message) {
      if (message == "ready") {
        ready = nowMs();
        run.readyMs = ready - start;
        if (!exportIt && view->host)
          view->host->onFramePainted = [&] {
            run.firstFrame = nowMs() - start;
            if (!vcl::modalStack().empty()) vcl::modalStack().back()->endModal(0);
          };
      }
      if (message == "image-export-complete" && ready >= 0) run.exportMs = nowMs() - ready;
      if (inner) inner(message);
    };
  };
  vcltest::after(1, hook);
  std::vector<uint8_t> bytes = photo;
  std::string type = "image/jpeg";
  start = nowMs();
  const bool exported = room.showImageEditor(bytes, type, false, exportIt);
  run.ok = exportIt ? exported && type == "image/jpeg" && run.exportMs >= 0 : run.firstFrame >= 0;
  return run;
}

}  // namespace

int main() {
  if (!vcl::loadAssetPack()) return 1;
  vcl::startGraphics();
  vcl::installControlClasses();
  const std::vector<uint8_t> photo = twelveMegapixelJpeg();
  if (photo.empty()) {
    std::printf("FAIL the 12-megapixel photo could not be made\n");
    return 1;
  }
  app::RoomWin room;
  if (!room.buildFromForm(false)) return 1;
  room.form->show(SW_SHOW);
  vcl::pumpPendingMessages();

  std::vector<double> frames, readies, exports;
  double coldFrame = -1, aheadFrame = -1;
  // As in a room: the browser started ahead when the room is up, and the user opens the editor a
  // little later (browser_ahead_win32.cpp); with IVRA_BENCH_COLD=1 the first open starts it.
  const bool cold = GetEnvironmentVariableW(L"IVRA_BENCH_COLD", nullptr, 0) > 0;
  if (!cold) {
    room.startBrowserAhead();
    vcltest::pumpFor(15000, [&] { return room.browserAhead && room.browserAhead->state->ready; });
    vcltest::pumpFor(1500);
  }
  for (int i = 0; i < 6; ++i) {
    const Run open = runEditor(room, photo, false);
    const Run exported = runEditor(room, photo, true);
    if (!open.ok || !exported.ok) {
      std::printf("FAIL editor run %d: first frame %s, export %s\n", i, open.ok ? "ok" : "missing",
                  exported.ok ? "ok" : "missing");
      return 1;
    }
    if (i == 0) {
      (cold ? coldFrame : aheadFrame) = open.firstFrame;
    } else {
      frames.push_back(open.firstFrame);
      readies.push_back(open.readyMs);
    }
    exports.push_back(exported.exportMs);
  }
  const double frame = median(frames), exportMs = median(exports);
  std::printf("photo 4000 x 3000 JPEG, %zu bytes\n", photo.size());
  if (cold)
    std::printf("BENCH image-editor-open-first-frame-ms first of the process (browser start) %.1f\n", coldFrame);
  else
    std::printf("BENCH image-editor-open-first-frame-ms first of the process (browser started ahead) %.1f "
                "(target 600, ratio %.2f)\n",
                aheadFrame, aheadFrame / 600.0);
  std::printf("BENCH image-editor-open-first-frame-ms median %.1f of %zu (target 600, ratio %.2f)\n", frame,
              frames.size(), frame / 600.0);
  std::printf("  of which to the page's ready (picture loaded and drawn): median %.1f\n", median(readies));
  std::printf("BENCH image-editor-export-ms median %.1f of %zu (target 400, ratio %.2f)\n", exportMs, exports.size(),
              exportMs / 400.0);
  return frame <= 600 && exportMs <= 400 ? 0 : 1;
}
