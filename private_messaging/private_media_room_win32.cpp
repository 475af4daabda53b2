#include "private_messaging/private_media_room_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/error_texts.h"
#include "core/net_client.h"
#include "private_messaging/private_chat.h"
#include "resources/language.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app {
namespace {

// "%02d:%02d" in the user's clock of milliseconds since 1970 (negative: now).
std::u16string localClock(int64_t ms) {
  SYSTEMTIME st{};
  if (ms < 0) {
    GetLocalTime(&st);
  } else {
    ULARGE_INTEGER t;
    t.QuadPart = static_cast<uint64_t>(ms) * 10000 + 116444736000000000ULL;
    FILETIME utc{t.LowPart, t.HighPart}, local;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) GetLocalTime(&st);
  }
  char text[8];
  snprintf(text, sizeof text, "%02d:%02d", st.wHour % 24, st.wMinute % 60);
  return std::u16string(text, text + 5);
}

}  // namespace

PrivateMediaRoomPart::PrivateMediaRoomPart(RoomWin& room, std::function<std::u16string(std::u16string_view)> normalize)
    : mRoom(room), mGroups(host()) {
  mGroups.normalizeSearch = std::move(normalize);
  mBar = std::make_unique<PrivateBar>(room, mGroups, [this] { return hasPrivateMedia(); });
  if (room.tabStrip) room.tabStrip->onCurrentChanged = [this] { mBar->refresh(); };
}

PrivateMediaRoomPart::~PrivateMediaRoomPart() {
  if (mRoom.tabStrip) mRoom.tabStrip->onCurrentChanged = nullptr;
  mMedia.reset();
  mBar.reset();
}

PrivateMediaHost PrivateMediaRoomPart::host() {
  RoomWin* room = &mRoom;
  PrivateMediaHost h;
  h.room = &room->port();
  h.post = [](const std::string& path, const std::string& body, net::ReplyCallback callback, net::AliveFlag alive) {
    net::postJson(path, body, std::move(callback), std::move(alive));
  };
  h.now = [] { return static_cast<uint64_t>(GetTickCount64()); };
  h.tabs = [room] {
    std::vector<PrivateTab*> out;
    for (auto& tab : room->model.privateTabs) out.push_back(tab.get());
    return out;
  };
  h.currentKey = [room] { return room->model.currentTab; };
  h.selectConversation = [room](std::string_view key) {
    if (room->tabStrip) {
      room->tabStrip->select(std::string(key));
      return;
    }
    room->model.currentTab = std::string(key);
    room->applyChanges();
  };
  h.startPrivateBlink = [room] {
    if (room->form && room->form->hwnd && !room->model.foreground) {
      FLASHWINFO flash{sizeof flash, room->form->hwnd, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
      FlashWindowEx(&flash);
    }
  };
  h.rowsChanged = [room](std::string_view) { room->applyChanges(); };
  h.localTime = localClock;
  h.apiBase = [] { return net::baseUrl(); };
  h.showSendError = [room](const std::string& code) { room->showSendError(code); };
  h.privateLayoutChanged = [this, room] {
    room->applyChanges();
    if (mBar) mBar->refresh();
  };
  // The window's notice queue: invitations wait while it is full and go when no longer listed.
  h.queuedNotices = [room] { return room->notices.size(); };
  h.removeNotices = [room](const std::function<bool(const RoomNotice&)>& pick) {
    std::vector<std::string> tags;
    for (const Notice& n : room->notices.notices()) {
      RoomNotice r;
      r.text = n.text;
      r.key = n.tag;
      if (!n.tag.empty() && pick(r)) tags.push_back(n.tag);
    }
    size_t removed = 0;
    for (const std::string& tag : tags) removed += room->notices.removeTagged(tag);
    if (removed) room->showNotices();
  };
  h.arabic = uiLanguage == 1;
  return h;
}

bool PrivateMediaRoomPart::hasPrivateMedia() const { return mMedia && mMedia->session().chat(); }

void PrivateMediaRoomPart::dropPrivateMedia() { mMedia.reset(); }

void PrivateMediaRoomPart::onStateReply() {
  // Nothing to talk to without the HTTP client (windows built offline by self-tests).
  if (mRoom.loop.closing || !net::ready()) return;
  if (!mMedia) {
    PrivateMediaHost h = host();
    if (completeHost) completeHost(h);
    mMedia = std::make_unique<PrivateMedia>(std::move(h));
    mMedia->session().applyGroupsState = [this](const JsonValue& state, bool hasChat) {
      mGroups.applyGroupsState(state, hasChat);
    };
    if (mediaMade) mediaMade(*mMedia);
  }
  mMedia->poll();
}

void PrivateMediaRoomPart::onHousekeepingTick() {
  if (mRoom.loop.closing) return;
  if (mMedia) mMedia->poll();
  mBar->refresh();  // a partner who left, a group's new name
}

void PrivateMediaRoomPart::onConversationClosed(const std::string& key, bool notify) {
  mGroups.onConversationClosed(key, notify);
  if (mMedia) mMedia->closeConversation(key, notify);
}

}  // namespace app
