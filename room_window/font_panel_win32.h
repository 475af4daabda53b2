// The composer's font tools in the room form: the floating font panel "Panel6" with its tool strip
// "xpnl1", the size, bold, italic and underline buttons and the colour chooser. Each change goes
// to the room window's copy of the settings, is applied to the composer and saved at once.
// UI thread only.
#pragma once

#include <functional>

#include "graphics/win_handles.h"

namespace vcl {
class Ctl;
}

namespace app {

class RoomWin;

// Wires "btnFS3", "btnFS2" and "btnFS1" under parent with the steps -2, 0 and +2 on size; after
// each press afterChange runs. Missing buttons are skipped. size must outlive the buttons.
void wireFontSizeButtons(std::function<void()> afterChange, vcl::Ctl* parent, int& size);

class FontPanel {
 public:
  explicit FontPanel(RoomWin& room);
  FontPanel(const FontPanel&) = delete;
  FontPanel& operator=(const FontPanel&) = delete;

  // Binds the buttons and chains the form's mouse-down and key-down hooks; once.
  void wire();
  // The "Font Settings" command: hides a shown panel, else sizes it to its children, keeps it
  // inside the form and shows it with its strip.
  void toggle();
  bool shown() const;
  // The colour dialog; a near-white choice is refused with a message.
  void chooseColor();
  // The composer's font and colour from the settings copy (a saved unreadable colour becomes black).
  void applyComposerFont();

 private:
  void toggleStyle(const char* button, bool& setting);
  RoomWin& room_;
  bool defaultColourKnown_ = false;
  vcl::Color defaultColour_ = 0;
};

}  // namespace app
