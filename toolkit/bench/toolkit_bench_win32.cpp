// Toolkit timings under Wine (a program, not a test): loading and laying out the largest fixture
// form, and painting a 10,000-row virtual list page by page from its top to its end. Prints one line
// per measurement and fails (exit 1) when a page repaint takes 16 ms or more.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "toolkit/form.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  vcltest::setUpToolkit();
  const int loads = 20;
  double loadTotal = 0, loadMax = 0;
  std::unique_ptr<vcl::Form> form;
  for (int i = 0; i < loads; ++i) {
    auto t = std::chrono::steady_clock::now();
    auto f = std::make_unique<vcl::Form>();
    if (!f->loadFromPack("TFRMTKGALLERY", nullptr)) {
      std::printf("the gallery form did not load\n");
      return 2;
    }
    f->relayout();
    double ms = msSince(t);
    loadTotal += ms;
    loadMax = std::max(loadMax, ms);
    form = std::move(f);
  }
  std::printf("load and lay out TFRMTKGALLERY: %.2f ms average, %.2f ms worst (%d loads)\n", loadTotal / loads, loadMax,
              loads);

  auto* list = form->findAs<vcltest::TestList>("lstRows");
  if (!list || list->itemCount != 10000) return 2;
  form->show(SW_SHOWNA);
  form->ensureBackBuffer(form->width(), form->height());
  vcl::Ctl::Point o = list->formOffset();
  RECT area{o.x, o.y, o.x + list->width(), o.y + list->height()};
  int pages = 0;
  double total = 0, worst = 0;
  auto start = std::chrono::steady_clock::now();
  for (int offset = 0;; offset += list->height()) {
    list->scrollTo(offset);
    auto t = std::chrono::steady_clock::now();
    form->paintTo(form->backDc, area);
    GdiFlush();
    double ms = msSince(t);
    worst = std::max(worst, ms);
    total += ms;
    ++pages;
    if (list->scrollOffset >= list->maxOffset()) break;
  }
  double wall = msSince(start);
  std::printf(
      "paint 10000-row list end to end: %d pages, %.1f ms in all (%.1f ms wall), %.3f ms per page, %.3f ms worst\n",
      pages, total, wall, total / pages, worst);
  bool ok = worst < 16.0;
  std::printf("visible page repaint under 16 ms: %s\n", ok ? "yes" : "NO");
  return ok ? 0 : 1;
}
