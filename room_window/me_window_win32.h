// The room's modeless "Me" window on TFRMPROFILE: status (with car and airplane), avatar, the
// option boxes and the warning preference, audio levels and devices, the message font, and the own
// rights. One per room window, kept in a process-wide map; the choices apply only on OK, the level
// bars live. me_window_model.h holds its rules.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string_view>

namespace vcl {
class Form;
class CheckBox;
class Image;
struct Bitmap;
}  // namespace vcl

namespace app {

class RoomWin;

class GeneralProfile {
 public:
  explicit GeneralProfile(RoomWin& room);
  ~GeneralProfile();
  GeneralProfile(const GeneralProfile&) = delete;
  GeneralProfile& operator=(const GeneralProfile&) = delete;

  // Loads and wires the form; false leaves nothing shown.
  bool build();
  void bringToFront();
  // OK: the choices into the settings (and the file with save), the status sent; then closes.
  void apply(bool save);
  // Any close path; once only. The map entry goes in a posted call.
  void close();
  vcl::CheckBox* findCheckBox(std::string_view name);
  // The font bar's pictures, shown and enabled.
  void setFontButtonGlyphs();
  void showRights(bool show);

  RoomWin& room;
  std::unique_ptr<vcl::Form> form;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool closing = false;
  bool closedCallbackRan = false;  // the posted removal ran
  bool rightsShown = false, rightsLoading = false;
  int status = 0, avatar = 0, fontSize = 10, colour = -1;
  bool bold = false, italic = false;

 private:
  void selectStatus(int s);
  void showAvatar();
  void refreshPreview();
  void refreshLevels();
  void addTravelRow();
  void addWarningBox();
  void wireFont();
  void wireDevices();
  void onRightsReply(int httpStatus, bool ok, const std::string& body, const std::string& error);

  vcl::Bitmap* checkedPicture_ = nullptr;
  vcl::Bitmap* uncheckedPicture_ = nullptr;
  std::array<vcl::Image*, 8> statusControls_{};
};

// The Me controller of a room window, or null.
std::shared_ptr<GeneralProfile> meWindowOf(const RoomWin* room);
// Runs the click handler of the Me window's control (tests).
void testClickMeControl(GeneralProfile& me, std::string_view name);
// The colour chooser over owner starting at colour; false when cancelled. The 16 custom colours
// are kept for the life of the process.
bool chooseMessageColour(HWND owner, uint32_t& colour);
// The same inside the room's modal scope (a leave asked for meanwhile waits for it); false also
// when the room was left meanwhile.
bool chooseMessageColour(RoomWin& room, HWND owner, uint32_t& colour);

// --general-profile-selftest: 0 passed, 1 failed, 2 the report cannot be written.
int generalProfileSelfTest(const std::wstring& reportPath);

}  // namespace app
