/*
 * Handles loading, clicking and radio exclusivity for the push button, the check or radio button
 * and the glossy button; painting lives elsewhere. Each load first lets Ctl::load read the common
 * properties, then overrides or adds its own, so that call must stay first. Each click refuses
 * when the control or an ancestor is disabled, then changes state, runs handlers or opens a menu.
 * For the glossy button, mouseDown records where the press fell and click uses it later, while
 * resolveLinks must run after load to turn stored names into pointers.
 */
#include "toolkit/buttons.h"

#include <algorithm>

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/paint_math.h"

namespace vcl {

// Pops the menu up for the control's form window below the control (platform file).
void popupMenuBelow(Ctl* control, PopupMenu* menu);
// Ends the form's modal loop when it runs modally (platform file).
void endModalIfRunning(Form* form, int result);

namespace {
constexpr int kColorBtnFace = 15;
}

Button::Button() { Color = systemColor(kColorBtnFace); }

void Button::load(const FormNode& node) {
  Ctl::load(node);
  Cancel = propBool(node, "Cancel", false);
  Default = propBool(node, "Default", false);
  ModalResult = 0;
  if (const FormValue* v = node.findProperty("ModalResult")) {
    if (v->kind == FormValue::Integer) {
      // An integer is narrowed to its low 32 bits and read as signed, so a stored 4294967295
      // becomes -1.
      ModalResult = int(int32_t(uint32_t(uint64_t(v->integer))));
    } else {
      const std::string id = propIdent(node, "ModalResult");
      // Just two identifiers are known here; another one gives 0, and click then leaves the modal
      // loop running.
      ModalResult = id == "mrOk" ? 1 : id == "mrCancel" ? 2 : 0;
    }
  }
  Caption = loadCaption(Caption);
  // Set after Ctl::load, so a Color in the node has no effect on the button's colour.
  Color = systemColor(kColorBtnFace);
}

bool Button::click() {
  if (!isEnabledInTree()) return false;
  if (onClick) onClick(this);
  // The handler runs first and may still change ModalResult. It must leave the button alive,
  // because the button's fields are read after it returns.
  if (ModalResult != 0) endModalIfRunning(form, ModalResult);
  return true;
}

void CheckBox::load(const FormNode& node) {
  Ctl::load(node);
  radio = className == "TRadioButton";
  checked = propBool(node, "Checked", false);
  rightToLeft = propIdent(node, "BiDiMode") == "bdRightToLeft";
  // Reading direction mirrors the alignment: taLeftJustify puts the box on the right in
  // left-to-right text, but on the left in right-to-left text.
  boxRight = (propIdent(node, "Alignment") == "taLeftJustify") != rightToLeft;
  Caption = loadCaption(Caption);
  if (!node.findProperty("Color")) ParentColor = true;
}

void CheckBox::setChecked(bool on, bool notify) {
  // Runs before the unchanged test below, so checking a radio button that is already checked still
  // clears its siblings. Plain check boxes under the same parent are left alone.
  if (radio && on && parent) {
    for (auto& sibling : parent->children) {
      auto* other = dynamic_cast<CheckBox*>(sibling.get());
      if (other && other != this && other->radio && other->checked) {
        other->checked = false;
        other->invalidate();
      }
    }
  }
  if (checked == on) {
    invalidate();
    return;
  }
  checked = on;
  invalidate();
  if (notify && onCheckChanged) onCheckChanged(this);
}

bool CheckBox::click() {
  if (!isEnabledInTree()) return false;
  if (!radio) {
    setChecked(!checked, true);
  } else if (!checked) {
    // A checked radio button stays checked when clicked again: onCheckChanged is skipped, but
    // onClick still runs.
    setChecked(true, true);
  }
  if (onClick) onClick(this);
  return true;
}

GlossyBtn::GlossyBtn() {
  resize(57, 27);
  Color = 0xFFFFFF;
  ParentColor = false;
  ownFont = true;
  Font.color = 0xFFFFFF;
}

void GlossyBtn::load(const FormNode& node) {
  Ctl::load(node);
  Color = resolveColor(node.findProperty("Color"), 0xFFFFFF);
  ParentColor = false;
  ColorFrame = resolveColor(node.findProperty("ColorFrame"), 0x808080);
  ColorDown = resolveColor(node.findProperty("ColorDown"), 0);
  ColorFocused = resolveColor(node.findProperty("ColorFocused"), 0x00FFFF);
  ColorShadow = resolveColor(node.findProperty("ColorShadow"), 0);
  ColorDisabled = resolveColor(node.findProperty("ColorDisabled"), 0xC0C0C0);
  Glossy = propBool(node, "Glossy", false);
  Flat = propBool(node, "Flat", true);
  SingleBorder = propBool(node, "SingleBorder", false);
  DuoStyle = propBool(node, "DuoStyle", false);
  AltRender = propBool(node, "AltRender", false);
  AltFocus = propBool(node, "AltFocus", false);
  Arrow = propBool(node, "Arrow", false);
  Down = propBool(node, "Down", false);
  const std::string shadow = propIdent(node, "ShadowStyle");
  ShadowStyle = shadow == "ssNone" ? ShadowStyle::None : shadow == "ssDrop" ? ShadowStyle::Drop : ShadowStyle::Soft;
  noShadow = ShadowStyle == ShadowStyle::None;
  // Clamped to a percentage-like range before painting uses it: 150 becomes 100 and -5 becomes 0.
  GlossyLevel = std::clamp(propInt(node, "GlossyLevel", 37), 0, 100);
  LightHeight = std::max(propInt(node, "LightHeight", 27), 0);
  const std::string align = propIdent(node, "TextAlign");
  TextAlign = align == "taCenter"                                 ? TextAlignment::Center
              : (align == "taRightJustify" || align == "taRight") ? TextAlignment::Right
                                                                  : TextAlignment::Left;
  // Makes effectiveFont stop at this control whatever ParentFont said. The colour then falls back
  // to white rather than to the system colour that Ctl::load uses.
  ownFont = true;
  Font.color = resolveColor(node.findProperty("Font.Color"), 0xFFFFFF);
  ImageIdx = propInt(node, "ImageIdx", -1);
  ImageOffset = propInt(node, "ImageOffset", 4);
  ImageSpacing = propInt(node, "ImageSpacing", 4);
  imagesName = propIdent(node, "Images");
  dropDownMenuName = propIdent(node, "DropDownMenu");
  Caption = loadCaption(Caption);
  // A caption that would wash out on the blended face keeps the face in its colour.
  if (!Flat && !Caption.empty() && captionNeedsSolidFace(Color, Font.color, GlossyLevel)) solidFace = true;
}

// Needs form to be set; without it the names stay stored and the pointers keep their values.
void GlossyBtn::resolveLinks() {
  if (!form) return;
  if (!imagesName.empty()) images = form->findImageList(imagesName);
  if (!dropDownMenuName.empty()) dropDownMenu = form->findPopupMenu(dropDownMenuName);
}

void GlossyBtn::mouseDown(int x, int y, MouseButton button) {
  // click and the pressed face in paint both read this to tell the main part from the arrow part.
  lastPressX = x;
  invalidate();
}

bool GlossyBtn::click() {
  if (!isEnabledInTree()) return false;
  if (DuoStyle) {
    if (!dropDownMenu) {
      if (onClick) onClick(this);
    } else if (onClick) {
      // On a button 57 wide a press at x 10 runs onClick, and one at x 50 opens the menu.
      if (lastPressX < width() - 20) {
        onClick(this);
      } else {
        openMenu();
      }
    } else {
      openMenu();
    }
  } else if (dropDownMenu) {
    // Outside DuoStyle a linked menu takes the whole click, and onClick runs only through the
    // fallback in openMenu.
    openMenu();
  } else if (onClick) {
    onClick(this);
  }
  return true;
}

void GlossyBtn::openMenu() {
  if (!form) {
    if (onClick) onClick(this);
    return;
  }
  // Runs before the menu is shown, so the handler can still adjust its items.
  if (onBeforePopup) onBeforePopup(this);
  popupMenuBelow(this, dropDownMenu);
}

}  // namespace vcl
