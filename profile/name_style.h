// Name styles: 0 for no background, 1 to 100 for the pack pictures "MOBILE_R1" .. "MOBILE_R100"
// drawn behind a user's name; and the picker's choice between them.
#pragma once

#include <string>

namespace app {

inline constexpr int kNameStyleCount = 100;
inline constexpr int kNameStyleRowHeight = 48;

// The pack picture of a style, or empty for 0 and anything outside 1..100.
std::string nameBackgroundPicture(int style);
// A given index limited to 0..100.
int clampNameStyle(int style);

class NameStylePicker {
 public:
  explicit NameStylePicker(int given) : initial_(clampNameStyle(given)), current_(initial_) {}
  // A list row was selected; rows past 100 are ignored.
  void select(int row) {
    if (row >= 0 && row <= kNameStyleCount) current_ = row;
  }
  int current() const { return current_; }
  bool changed() const { return current_ != initial_; }
  // The list's scroll position that shows the current row, from the present one.
  int scrollToShow(int scroll, int viewHeight) const;

 private:
  int initial_;
  int current_;
};

}  // namespace app
