#include "core/net_ui_post_win32.h"

#include <windows.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace net {

namespace {

using ParcelPtr = std::unique_ptr<UiParcel>;

// Parcels in the window's queue are owned here, not by the message: whatever the queue still holds
// when the window goes is destroyed by destroyNetWindow (on the UI thread) instead of leaking or
// running later.
struct PostState {
  std::mutex mutex;
  HWND window = nullptr;
  DWORD uiThread = 0;
  std::unordered_map<UiParcel*, ParcelPtr> inFlight;
  std::vector<ParcelPtr> undeliverable;  // failed posts from other threads, for the UI thread to drop
  int failPosts = 0;
};

PostState& state() {
  // Never destroyed: a worker may still post while the process exits.
  static PostState* s = new PostState;
  return *s;
}

LRESULT CALLBACK netWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRequestDoneMessage && msg != kClosureMessage) return DefWindowProcW(hwnd, msg, wp, lp);
  PostState& s = state();
  ParcelPtr parcel;
  std::vector<ParcelPtr> drop;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.inFlight.find(reinterpret_cast<UiParcel*>(lp));
    if (it != s.inFlight.end()) {
      parcel = std::move(it->second);
      s.inFlight.erase(it);
    }
    drop.swap(s.undeliverable);
  }
  drop.clear();
  if (parcel) parcel->deliver();
  return 0;
}

}  // namespace

bool createNetWindow() {
  PostState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.window) return true;
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = netWindowProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"IvraNetWnd";
  RegisterClassW(&wc);  // fails harmlessly when already registered
  HWND w = CreateWindowExW(0, L"IvraNetWnd", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  if (!w) return false;
  std::vector<ParcelPtr> drop;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.window = w;
    s.uiThread = GetCurrentThreadId();
    drop.swap(s.undeliverable);
  }
  return true;
}

void destroyNetWindow() {
  PostState& s = state();
  HWND w;
  std::unordered_map<UiParcel*, ParcelPtr> pending;
  std::vector<ParcelPtr> drop;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    w = s.window;
    s.window = nullptr;
    pending.swap(s.inFlight);
    drop.swap(s.undeliverable);
  }
  if (w) DestroyWindow(w);
  pending.clear();
  drop.clear();
}

bool hasNetWindow() {
  PostState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.window != nullptr;
}

void postParcel(unsigned message, ParcelPtr parcel) {
  if (!parcel) return;
  PostState& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.window) {
    UiParcel* key = parcel.get();
    bool posted = false;
    if (s.failPosts > 0) {
      --s.failPosts;
    } else {
      s.inFlight.emplace(key, std::move(parcel));
      posted = PostMessageW(s.window, message, 0, reinterpret_cast<LPARAM>(key)) != 0;
      if (!posted) {
        auto it = s.inFlight.find(key);
        parcel = std::move(it->second);
        s.inFlight.erase(it);
      }
    }
    if (posted) return;
  }
  if (s.uiThread == 0 || GetCurrentThreadId() == s.uiThread) {
    lock.unlock();
    parcel.reset();  // on the UI thread (or before there was one): safe to destroy here
    return;
  }
  // Kept for the UI thread: dropped at its next net message, by shutdown or by the next window.
  s.undeliverable.push_back(std::move(parcel));
}

void failNextPostsForTest(int n) {
  PostState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failPosts = n;
}

}  // namespace net
