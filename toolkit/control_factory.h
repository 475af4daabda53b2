// The control factory: one class name of a form object to one concrete control, the creating
// functions of windows built in code, and the small helpers the control classes share.
#pragma once

#include <string>
#include <string_view>

#include "graphics/win_handles.h"
#include "toolkit/control_styles.h"
#include "toolkit/ctl.h"

namespace vcl {

class Panel;
class Image;
class Label;
class GlossyBtn;
class Button;
class CheckBox;
class PaintBox;
class Edit;

// A new control with its constructor defaults for an exact, case-sensitive class name, or null.
// The caller owns it until it is appended to a parent.
Ctl* createControlByClassName(const std::string& className);

// Plugs the factory into the form loader and the marquee stepping into the form's timer 3.
// Idempotent; the program calls it once at start-up (the dialogs call it too).
void installControlClasses();

// Creating functions for windows built in code: constructor defaults, the rectangle, appended to
// the parent. No loading, layout or repainting.
Panel* addPanel(Ctl* parent, int left, int top, int width, int height);
Image* addImage(Ctl* parent, int left, int top, int width, int height);
Label* addLabel(Ctl* parent, int left, int top, int width, int height);
GlossyBtn* addGlossyBtn(Ctl* parent, int left, int top, int width, int height);
Button* addButton(Ctl* parent, int left, int top, int width, int height);
CheckBox* addCheckBox(Ctl* parent, int left, int top, int width, int height);
Edit* addEdit(Ctl* parent, int left, int top, int width, int height);
PaintBox* addPaintBox(Ctl* parent, int width, int height);

// Removes every single "&" and turns "&&" into "&".
std::u16string stripAccelerators(std::u16string_view text);
// "taLeftJustify", "taRightJustify", "taCenter" of the node's "Alignment"; else the default.
TextAlignment parseAlignment(const FormNode& node, TextAlignment defaultValue);
// "bvNone", "bvRaised", "bvLowered", "bvSpace"; else the default.
BevelCut parseBevel(std::string_view identifier, BevelCut defaultValue);
// A caption as the captioned controls load it: translated, then without accelerator marks.
std::u16string loadCaption(const std::u16string& caption);

}  // namespace vcl
