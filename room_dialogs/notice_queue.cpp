/*
 * Keeps waiting notices in arrival order and computes the notice window's geometry and tints. pop
 * hands the chosen callback to the caller instead of running it, so the callback can itself push
 * or remove notices.
 */
#include "room_dialogs/notice_queue.h"

#include <algorithm>
#include <cstdint>

#include "resources/language.h"

namespace app {

bool NoticeQueue::push(Notice notice) {
  if (notices_.size() >= kMaxNotices) return false;
  if (notice.openCaption.empty()) notice.openCaption = uiLanguage == 1 ? u"فتح" : u"Open";
  if (notice.closeCaption.empty()) notice.closeCaption = uiLanguage == 1 ? u"إغلاق" : u"Close";
  notices_.push_back(std::move(notice));
  return true;
}

std::function<void()> NoticeQueue::pop(bool open) {
  if (notices_.empty()) return {};
  // Moved out before erase destroys the notice; the other callback is discarded. The result may be
  // empty if none was set.
  std::function<void()> fn = open ? std::move(notices_.front().onOpen) : std::move(notices_.front().onClose);
  notices_.erase(notices_.begin());
  return fn;
}

size_t NoticeQueue::removeTagged(std::string_view tag) {
  return std::erase_if(notices_, [&](const Notice& n) { return n.tag == tag; });
}

size_t NoticeQueue::removeTaggedPrefix(std::string_view prefix) {
  // An empty prefix matches every notice and so empties the queue.
  return std::erase_if(notices_, [&](const Notice& n) { return n.tag.starts_with(prefix); });
}

NoticeLayout noticeLayout(int workLeft, int workTop, int workRight, int workBottom) {
  NoticeLayout l;
  // The minimum wins over the available space: a work width of 1920 gives 470, 300 gives 276, and
  // 200 gives 220.
  const int w = std::max(std::min(workRight - workLeft - 24, kNoticeWindowWidth), kNoticeWindowMinWidth);
  l.window = {std::max(workLeft + 8, workRight - w - 12), std::max(workTop + 8, workBottom - 124), w,
              kNoticeWindowHeight};
  l.label = {12, 10, w - 24, 54};
  // Leaves 12 pixels at both sides and between the buttons: for w = 470 each is 217 wide, at x 12
  // and 241.
  const int b = (w - 36) / 2;
  l.openButton = {12, 73, b, 28};
  l.closeButton = {b + 24, 73, b, 28};
  return l;
}

uint32_t blendTowardWhite(uint32_t colour, int percent) {
  const int p = std::clamp(percent, 0, 100);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int c = static_cast<int>((colour >> shift) & 0xFF);
    // Each channel moves separately and cannot exceed 255, so nothing carries into its neighbour:
    // 100 at 50 percent becomes 177.
    out |= static_cast<uint32_t>(c + (255 - c) * p / 100) << shift;
  }
  return out;
}

}  // namespace app
