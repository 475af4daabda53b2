// The room's emoticons window (TFRMEMOTICONS): made on first use beside the users panel, hidden
// afterwards, its six tabs (most used, four pages, the extra emoji made in code), the lucky-wheel
// button, picks into the composer and keys passed on to it. Also the emoticons button's press
// counter, whose third rapid press opens the entry-sound dialog instead. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "room_chat/emoticon_picker.h"

namespace vcl {
struct Bitmap;
class Ctl;
class Form;
class GlossyBtn;
class Image;
}  // namespace vcl

namespace app {

class RoomWin;

class EmoticonPicker {
 public:
  // Wires the room's emoticons button; the window itself comes with the first show.
  explicit EmoticonPicker(RoomWin& room);
  ~EmoticonPicker();
  EmoticonPicker(const EmoticonPicker&) = delete;
  EmoticonPicker& operator=(const EmoticonPicker&) = delete;

  void show();
  void close();
  bool visible() const;
  // The window's form; null before the first show.
  vcl::Form* form() const { return form_.get(); }

  void selectTab(int tab);
  void refreshMostUsed();
  // A cell's pick (its Tag; most-used cells carry 301..348).
  void pick(int cellValue, bool fromMostUsed);
  void keyPress(char16_t c);

  // The emoticons button's rapid presses, and the clock they are timed by (ms).
  RapidPressCounter presses;
  std::function<uint64_t()> clock;

 private:
  bool create();
  void wireCell(vcl::Image* cell, bool fromMostUsed);
  void styleWheelButton();
  void place();
  void releaseButton();
  void focusComposer();
  void sendComposer();
  vcl::Image* tabImage(int tab) const;
  // Gives a page's cells their pictures when the page is first shown.
  void fillPage(int tab);
  // The emoji's picture at the cell's size (kept while the window lives).
  vcl::Bitmap* cellPicture(int code, const vcl::Image* cell);

  RoomWin& room_;
  vcl::GlossyBtn* button_ = nullptr;
  std::unique_ptr<vcl::Form> form_;
  vcl::GlossyBtn* wheel_ = nullptr;
  bool filled_[6] = {};
  std::map<std::tuple<int, int, int>, std::shared_ptr<vcl::Bitmap>> cellPictures_;
  // The look of the last show (most used, tab, lucky-wheel colours) and whether the next paint may
  // come from the back buffer.
  std::vector<int> shownLook_;
  bool shownOnce_ = false, reusePaint_ = false;
};

}  // namespace app
