// The windowless buttons: a themed push button, a themed check box or radio button, and the
// owner-painted glossy button of every room and dialog form (toolbar buttons, OK and Cancel,
// split buttons with a drop-down menu). Loading, clicking and radio exclusivity are portable;
// painting is the Win32 face.
#pragma once

#include <functional>
#include <string>

#include "toolkit/control_styles.h"
#include "toolkit/ctl.h"

namespace vcl {

class ImageList;
class PopupMenu;

class Button : public Ctl {
 public:
  bool Cancel = false, Default = false;
  int ModalResult = 0;

  Button();
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void mouseDown(int x, int y, MouseButton button) override { invalidate(); }
  void mouseUp(int x, int y, MouseButton button) override { invalidate(); }
  bool click() override;
};

class CheckBox : public Ctl {
 public:
  bool checked = false, radio = false, boxRight = false, rightToLeft = false;
  std::function<void(Ctl*)> onCheckChanged;

  CheckBox() { ParentColor = true; }
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void mouseDown(int x, int y, MouseButton button) override { invalidate(); }
  void mouseUp(int x, int y, MouseButton button) override { invalidate(); }
  bool click() override;
  // A radio button being checked unchecks its checked siblings (without notifying them).
  void setChecked(bool on, bool notify);
};

// The glossy button's caption and picture shadow: "ssNone", a soft blur under them, or one moved
// down and right by a pixel ("ssDrop").
enum class ShadowStyle : uint8_t { None = 0, Soft = 1, Drop = 2 };

class GlossyBtn : public Ctl {
 public:
  vcl::Color ColorFrame = 0x808080, ColorDown = 0, ColorFocused = 0x00FFFF, ColorShadow = 0, ColorDisabled = 0xC0C0C0;
  vcl::Color disabledTextColor = 0xFFFFFFFFu, disabledFaceColor = 0xFFFFFFFFu;  // -1: none; set by code
  bool Glossy = false, Flat = true, SingleBorder = false, DuoStyle = false, AltRender = false, AltFocus = false,
       Arrow = false;
  bool noShadow = false;
  // Set by code: the face in Color alone, not blended into what lies under the button, for a light
  // caption on a dark button that must stay readable.
  bool solidFace = false;
  int GlossyLevel = 37, LightHeight = 27;
  TextAlignment TextAlign = TextAlignment::Left;
  vcl::ShadowStyle ShadowStyle = vcl::ShadowStyle::Soft;
  int ImageIdx = -1, ImageOffset = 4, ImageSpacing = 4;
  ImageList* images = nullptr;  // not owned
  std::string imagesName;
  PopupMenu* dropDownMenu = nullptr;  // not owned
  std::string dropDownMenuName;
  bool Down = false;
  int lastPressX = 0;
  std::function<void(Ctl*)> onBeforePopup;

  GlossyBtn();
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void resolveLinks() override;
  void mouseDown(int x, int y, MouseButton button) override;
  void mouseUp(int x, int y, MouseButton button) override { invalidate(); }
  bool click() override;

  // The split button's arrow part is the right 20 pixels.
  bool pressInArrowPart() const { return lastPressX > width() - 20; }

 private:
  void openMenu();
};

// The visual-style data of "BUTTON" (null without visual styles), opened once for the process.
void* buttonTheme(Form* form);

}  // namespace vcl
