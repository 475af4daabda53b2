// The portraits of royal members: downloaded as the model's schedule says, decoded to at most
// 128 pixels, kept by key and freed when nobody in the list has that key any more.
#include <windows.h>

#include "core/net_client.h"
#include "graphics/bitmap.h"
#include "room_window/room_win32.h"
#include "toolkit/scroll_ctl.h"

namespace app {

void RoomWin::syncPortraits() {
  if (loop.closing || loop.ended) return;
  const std::set<std::string> wanted = wantedPortraitKeys(model.users);
  for (auto it = portraitCache.begin(); it != portraitCache.end();) {
    if (!wanted.count(it->first)) {
      vcl::deleteBitmap(it->second);
      it = portraitCache.erase(it);
    } else {
      ++it;
    }
  }
  portraits.prune(wanted);
  for (const PortraitFetch& fetch : portraits.due(model.users, GetTickCount64())) {
    net::RequestOptions options;
    options.rawBody = true;
    options.maxResponseBytes = kMaxPortraitBytes;
    const std::string key = fetch.key;
    net::httpRequest(
        "GET", fetch.url, "", options,
        [this, key](const net::Reply& reply) {
          // The download has ended whatever follows: it no longer counts as running.
          if (loop.closing || loop.ended) {
            portraits.done(key, false, false, GetTickCount64());
            return;
          }
          bool listed = false;
          for (const RoomUser& u : model.users) listed = listed || userPictureKey(u) == key;
          vcl::Bitmap* decoded = nullptr;
          if (listed && reply.ok() && !reply.body.empty())
            decoded = vcl::decodeImage(reinterpret_cast<const uint8_t*>(reply.body.data()), reply.body.size(), false,
                                       kPortraitSide);
          portraits.done(key, listed, decoded != nullptr, GetTickCount64());
          if (decoded) {
            auto it = portraitCache.find(key);
            if (it != portraitCache.end()) vcl::deleteBitmap(it->second);
            portraitCache[key] = decoded;
            if (userList) userList->invalidate();
          }
          syncPortraits();
        },
        alive);
  }
}

}  // namespace app
