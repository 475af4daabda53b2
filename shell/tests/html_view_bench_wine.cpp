// Benchmark under Wine: the time from setPage to the first painted frame of the new page (first
// view, browser start included, then warm), and the round trip of a page message (host posts,
// the fixture page echoes). Prints medians in milliseconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/tests/ui_pump_win32.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "shell/html_view.h"
#include "shell/html_view_host_win32.h"
#include "toolkit/form.h"

namespace {

// Builds one form holding a single HTML view and drives it from the main thread, pumping messages
// until a condition holds or its timeout passes. The view's callbacks fill a message list and a
// painted flag, which the waits poll. The order matters: the cold load starts the browser that the
// nine warm loads and 51 echo trips then reuse. Only a missing first frame ends the run; a later
// wait that times out still adds its elapsed time to the samples.
double nowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Takes a copy, so sorting leaves the caller's samples in order. With 9 samples it returns index
// 4; an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring data = std::wstring(temp) + L"ivra-browser-bench-" + std::to_wstring(GetTickCount64());
  CreateDirectoryW(data.c_str(), nullptr);
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", data.c_str());
  if (!vcl::loadAssetPack()) return 3;
  vcl::startGraphics();
  size_t size = 0;
  const uint8_t* p = vcl::findAsset("H:BROWSER_FIXTURE", &size);
  std::string page(reinterpret_cast<const char*>(p), size);

  auto form = std::make_unique<vcl::Form>();
  form->initBlank(u"Browser benchmark", 640, 480, vcl::FormBorderStyle::Single, {});
  app::HtmlView* view = vcl::addHtmlView(form.get(), 0, 0, 640, 480);
  std::vector<std::string> messages;
  view->onWebMessage = [&](const std::string& m) { messages.push_back(m); };
  bool painted = false;
  // The flag is cleared at each arming, so an earlier page's frame does not count. Without a host
  // there is nothing to hook, hence the first arming after the form is shown.
  auto armPaint = [&] {
    painted = false;
    if (view->host) view->host->onFramePainted = [&] { painted = true; };
  };

  double t0 = nowMs();
  view->setPage(page);
  form->createWindow(nullptr);
  form->realignTree();
  form->realizeTree();
  form->show(SW_SHOWNOACTIVATE);
  armPaint();
  if (!uipump::until([&] { return painted; }, 60000)) {
    printf("FAIL no frame: %s\n", view->errorText().c_str());
    return 1;
  }
  double cold = nowMs() - t0;

  std::vector<double> warm, trip;
  for (int i = 0; i < 9; ++i) {
    std::string variant = page;
    // 23 is the length of the replaced text. Each round starts from the untouched page, so the
    // search text is still there; round 4 shows "Page number 4 here".
    variant.replace(variant.find("Selectable fixture text"), 23, "Page number " + std::to_string(i) + " here");
    armPaint();
    t0 = nowMs();
    view->setPage(variant);
    // The first frame of the new document: painted after the page has loaded.
    uipump::until([&] { return view->state->ready; }, 10000);
    if (!painted) uipump::until([&] { return painted; }, 10000);
    warm.push_back(nowMs() - t0);
  }
  uipump::until([&] { return !messages.empty(); }, 5000);
  for (int i = 0; i < 51; ++i) {
    std::string token = "ping" + std::to_string(i);
    size_t before = messages.size();
    t0 = nowMs();
    view->postMessageString(token);
    // Both checks count: a late echo of ping6 makes the list grow but does not end the wait for
    // ping7.
    uipump::until([&] { return messages.size() > before && messages.back() == "echo:" + token; }, 5000);
    trip.push_back(nowMs() - t0);
  }
  printf("setPage to first painted frame, first view (browser start): %.1f ms\n", cold);
  printf("setPage to first painted frame, warm (median of %zu): %.1f ms\n", warm.size(), median(warm));
  printf("page message round trip (median of %zu): %.2f ms\n", trip.size(), median(trip));
  // Destroys the view while the list and flag its callbacks refer to still exist.
  form.reset();
  return 0;
}
