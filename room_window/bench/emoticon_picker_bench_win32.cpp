// Timings of the room's emoticons window under Wine: the first open of the process (form, cells and
// every emoji picture decoded), the first open in each further room window (pictures cached), and
// later opens of an open room's window, each until the window is shown and painted; medians.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/net_client.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "room_chat/bench/bench_timing.h"
#include "room_window/emoticon_picker_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"

using bench::median;
using bench::nowMs;

namespace {

// Opens the window and waits until its paint went through.
double timedOpen(app::RoomWin& room) {
  const double start = nowMs();
  room.showEmoticons();
  vcl::pumpPendingMessages();
  return nowMs() - start;
}

}  // namespace

int main() {
  if (!vcl::loadAssetPack()) return 1;
  vcl::startGraphics();
  vcl::installControlClasses();
  net::init();
  double cold = -1;
  std::vector<double> first, later;
  for (int run = 0; run < 6; ++run) {
    app::RoomWin room;
    if (!room.buildFromForm(false)) return 1;
    room.form->show(SW_SHOW);
    vcl::pumpPendingMessages();
    const double opened = timedOpen(room);
    if (!room.picker || !room.picker->visible()) return 1;
    if (run == 0)
      cold = opened;
    else
      first.push_back(opened);
    for (int i = 0; i < 5; ++i) {
      room.closeEmoticons();
      vcl::pumpPendingMessages();
      later.push_back(timedOpen(room));
    }
    room.closeEmoticons();
    room.form->hide();
  }
  std::printf("emoticons window, first open of the process: %.1f ms (target 150)\n", cold);
  std::printf("emoticons window, first open in a room window: median %.1f ms of %zu (target 150)\n", median(first),
              first.size());
  std::printf("emoticons window, later opens: median %.1f ms of %zu (target 20)\n", median(later), later.size());
  return cold <= 150 && median(first) <= 150 && median(later) <= 20 ? 0 : 1;
}
