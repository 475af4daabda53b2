#include "private_messaging/private_media_room_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/error_texts.h"
#include "core/net_client.h"
#include "private_messaging/private_chat.h"
#include "resources/language.h"
#include "room_dialogs/dialog_runner.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app {
namespace {

// The private chat's next step when it falls due between two housekeeping ticks (a timer of the
// room window beside its own ones).
constexpr UINT_PTR kPrivateStepTimer = 7105;
static_assert(kPrivateStepTimer != kPollTimer && kPrivateStepTimer != kHousekeepingTimer &&
              kPrivateStepTimer != kLevelTimer && kPrivateStepTimer != kReconnectTimer &&
              kPrivateStepTimer != kPollBoundTimer && kPrivateStepTimer != kJoinBlinkTimer &&
              kPrivateStepTimer != kPrivateBlinkTimer && kPrivateStepTimer != kTestLeaveTimer);
constexpr uint64_t kHousekeepingMs = 300;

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
  if (room.form && room.form->hwnd) {
    auto previous = room.form->onMessage;
    std::weak_ptr<bool> alive = mAlive;
    room.form->onMessage = [this, previous, alive](unsigned msg, WPARAM w, LPARAM l, LRESULT& result) {
      if (msg == WM_TIMER && w == kPrivateStepTimer) {
        // A tick already queued when this part went (its destructor killed the timer) is dropped.
        if (auto a = alive.lock(); a && *a) {
          KillTimer(mRoom.form->hwnd, kPrivateStepTimer);
          if (!mRoom.loop.closing && mMedia) mMedia->poll();
        }
        result = 0;
        return true;
      }
      return previous ? previous(msg, w, l, result) : false;
    };
    mStepHooked = true;
  }
}

PrivateMediaRoomPart::~PrivateMediaRoomPart() {
  *mAlive = false;
  if (mRoom.form && mRoom.form->hwnd) KillTimer(mRoom.form->hwnd, kPrivateStepTimer);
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
  if (mMedia) {
    mMedia->poll();
    armPrivateStep();
  }
  mBar->refresh();  // a partner who left, a group's new name
}

// The chat's steps come at most every 1200 ms; one due before the next housekeeping tick runs on
// time rather than up to 300 ms late (a received text waits for the step that asks the relay).
void PrivateMediaRoomPart::armPrivateStep() {
  const PrivateMlsChat* chat = mMedia ? mMedia->session().chat() : nullptr;
  if (!chat || !mStepHooked || !mRoom.form || !mRoom.form->hwnd) return;
  const uint64_t now = GetTickCount64(), due = chat->nextStepAt();
  if (due > now && due - now < kHousekeepingMs)
    SetTimer(mRoom.form->hwnd, kPrivateStepTimer, static_cast<UINT>(due - now), nullptr);
}

void PrivateMediaRoomPart::onConversationClosed(const std::string& key, bool notify) {
  mGroups.onConversationClosed(key, notify);
  if (mMedia) mMedia->closeConversation(key, notify);
}

}  // namespace app
