// The room's notices that ask the user to act: the queue (oldest first, at most 24) and where the
// notice window goes on the screen. Portable; notice_window_win32.h is the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t kMaxNotices = 24;
inline constexpr int kNoticeWindowWidth = 470;
inline constexpr int kNoticeWindowMinWidth = 220;
inline constexpr int kNoticeWindowHeight = 112;

struct Notice {
  std::u16string text;
  std::u16string openCaption;   // "Open" when given empty
  std::u16string closeCaption;  // "Close" when given empty
  std::function<void()> onOpen;
  std::function<void()> onClose;
  std::string tag;  // set by the pusher to find its notices again
};

class NoticeQueue {
 public:
  // Queues the notice with its default captions; false (dropped) when 24 wait already.
  bool push(Notice notice);
  // Removes the first notice and gives back its function for the button pressed (open or close),
  // to be run after the window shows the next one; empty with an empty queue.
  std::function<void()> pop(bool open);
  // Removes every notice whose tag equals the tag; the number removed.
  size_t removeTagged(std::string_view tag);
  // Every notice whose tag begins with the prefix.
  size_t removeTaggedPrefix(std::string_view prefix);

  bool empty() const { return notices_.empty(); }
  size_t size() const { return notices_.size(); }
  const Notice& front() const { return notices_.front(); }
  Notice& back() { return notices_.back(); }
  const std::vector<Notice>& notices() const { return notices_; }
  void clear() { notices_.clear(); }

 private:
  std::vector<Notice> notices_;
};

struct NoticeRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NoticeRect&) const = default;
};
struct NoticeLayout {
  NoticeRect window;  // screen coordinates
  NoticeRect label;   // client coordinates
  NoticeRect openButton;
  NoticeRect closeButton;
};
// The window near the bottom right corner of the work area (left, top, right, bottom).
NoticeLayout noticeLayout(int workLeft, int workTop, int workRight, int workBottom);

// A colour blended toward white by percent (0x00BBGGRR).
uint32_t blendTowardWhite(uint32_t colour, int percent);

}  // namespace app
