/*
 * Runs the composer's font controls: handlers write to the room's settings copy, and
 * applyComposerFont then carries that copy to the composer control and the chat view. wire() must
 * run after the form exists, because it finds the buttons by name and wraps the form's existing
 * mouse and key hooks. Style, size and accepted colour changes follow one path: change the
 * setting, apply it, save it. The floating panel keeps no state of its own here; whether it is
 * open is read from the Visible flag of Panel6.
 */
#include "room_window/font_panel_win32.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "resources/language.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/font_tools.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// The colour dialog's custom colours, shared by every dialog of the process.
COLORREF* customColours() {
  // ChooseColorW writes the user's custom colours back into this array, so static storage carries
  // them from one dialog to the next.
  static COLORREF colours[16] = {};
  return colours;
}

// Walks up the parent chain; the container counts as inside itself, and a null control is inside
// nothing.
bool inside(const vcl::Ctl* c, const vcl::Ctl* container) {
  for (; c; c = c->parent)
    if (c == container) return true;
  return false;
}

}  // namespace

void wireFontSizeButtons(std::function<void()> afterChange, vcl::Ctl* parent, int& size) {
  if (!parent) return;
  // One shared callback serves the three handlers, which outlive this call.
  auto shared = std::make_shared<std::function<void()>>(std::move(afterChange));
  for (auto [name, step] : {std::pair{"btnFS3", -2}, std::pair{"btnFS2", 0}, std::pair{"btnFS1", 2}}) {
    vcl::Ctl* button = parent->findByName(name);
    if (!button) continue;
    // size is held by reference, so a press changes the caller's variable directly, before the
    // callback reads it. A step of 0 also goes through steppedFontSize.
    button->onClick = [shared, &size, step = step](vcl::Ctl*) {
      size = steppedFontSize(size, step);
      if (*shared) (*shared)();
    };
  }
}

FontPanel::FontPanel(RoomWin& room) : room_(room) {}

bool FontPanel::shown() const {
  vcl::Ctl* panel = room_.form ? room_.form->findByName("Panel6") : nullptr;
  return panel && panel->Visible;
}

// Call it once: a second call would wrap the hooks around themselves. The handlers keep this, so
// the panel object must outlive their use by the form.
void FontPanel::wire() {
  vcl::Form* form = room_.form.get();
  if (!form) return;
  // A press anywhere outside the panel closes it.
  auto previousMouse = form->onAnyMouseDown;
  form->onAnyMouseDown = [this, previousMouse](vcl::Ctl* target) {
    // The earlier hook runs first, and the panel is looked up only afterwards, so its current
    // visibility decides.
    if (previousMouse) previousMouse(target);
    vcl::Ctl* panel = room_.form ? room_.form->findByName("Panel6") : nullptr;
    if (panel && panel->Visible && !inside(target, panel)) panel->setVisible(false);
  };
  // Escape closes a shown panel without reaching the composer or the room.
  auto previousKey = form->onFormKeyDown;
  // Returning true marks Escape as handled; with the panel hidden, every key goes on to the
  // earlier hook.
  form->onFormKeyDown = [this, previousKey](int vk) {
    if (vk == VK_ESCAPE && shown()) {
      room_.form->findByName("Panel6")->setVisible(false);
      return true;
    }
    return previousKey ? previousKey(vk) : false;
  };

  Settings& s = room_.settings;
  // Each pair holds a pointer into the room's settings, so a press flips the stored flag itself
  // and not a copy.
  for (auto [name, setting] : {std::pair{"btnBold", &s.msgBold}, std::pair{"btnItalic", &s.msgItalic},
                               std::pair{"btnUnderLine", &s.msgUnderline}}) {
    vcl::GlossyBtn* button = form->findGlossyBtn(name);
    if (!button) continue;
    button->Down = *setting;
    button->onClick = [this, name = name, setting = setting](vcl::Ctl*) { toggleStyle(name, *setting); };
  }
  wireFontSizeButtons(
      [this] {
        applyComposerFont();
        room_.saveSettings();
      },
      form, s.chatFontSize);
  if (vcl::Ctl* strip = form->findByName("btn2"))
    strip->onClick = [this](vcl::Ctl*) {
      if (vcl::Ctl* tools = room_.form->findByName("xpnl1")) {
        tools->setVisible(!tools->Visible);
        tools->bringToFront();
      }
    };
  if (vcl::Ctl* colour = form->findByName("btnxFColor")) colour->onClick = [this](vcl::Ctl*) { chooseColor(); };
  // Shows the saved font from the start, before any button is pressed.
  applyComposerFont();
}

void FontPanel::toggleStyle(const char* name, bool& setting) {
  setting = !setting;
  if (vcl::GlossyBtn* button = room_.form->findGlossyBtn(name)) {
    button->Down = setting;
    button->invalidate();
  }
  applyComposerFont();
  room_.saveSettings();
}

void FontPanel::applyComposerFont() {
  Settings& s = room_.settings;
  // A negative colour means unset and is left alone. The reset to black changes only the settings
  // copy; writing it out is left to the caller's save.
  if (s.msgColor >= 0 && !isReadableTextColor(uint32_t(s.msgColor))) s.msgColor = 0;
  vcl::Edit* composer = room_.composer;
  if (!composer) return;
  const std::u16string face = s.chatFont.empty() ? u"Tahoma" : s.chatFont;
  // The chat rows (native or page) are shown in the message face too.
  if (room_.chat && room_.chat->view) room_.chat->view->setFontFace(face);
  // The first time, the composer's own font starts as a copy of its inherited one, whose colour
  // stays the default for a negative (unset) message colour.
  if (!defaultColourKnown_) {
    // The default colour has to be taken before Font.color is overwritten below, or a later unset
    // colour would have nothing to return to.
    if (!composer->ownFont) composer->Font = composer->effectiveFont();
    defaultColour_ = composer->Font.color;
    defaultColourKnown_ = true;
  }
  composer->ownFont = true;
  composer->Font.name = face;
  // Points to pixels at 96 dpi, rounded: 12 gives -16 and 10 gives -13. The negative sign asks
  // Windows for character height rather than cell height.
  composer->Font.height = -MulDiv(s.chatFontSize, 96, 72);
  composer->Font.color = s.msgColor < 0 ? defaultColour_ : vcl::Color(s.msgColor);
  composer->Font.bold = s.msgBold;
  composer->Font.italic = s.msgItalic;
  composer->Font.underline = s.msgUnderline;
  composer->applyFont();
  if (composer->hwnd) InvalidateRect(composer->hwnd, nullptr, TRUE);
  // A new height changes the line height the composer bar grows by.
  if (room_.chat) room_.chat->layoutComposer();
}

void FontPanel::toggle() {
  vcl::Form* form = room_.form.get();
  vcl::Panel* panel = form ? form->findPanel("Panel6") : nullptr;
  if (!panel) return;
  if (panel->Visible) {
    panel->setVisible(false);
    return;
  }
  panel->ShowCaption = false;
  std::vector<PanelBounds> children;
  for (const auto& c : panel->children) children.push_back({c->left(), c->top(), c->width(), c->height()});
  // The children's bounds are gathered first so the panel can be sized around them; it is placed
  // while still hidden and so appears at its final position.
  const PanelBounds b = fontPanelBounds({panel->left(), panel->top(), panel->width(), panel->height()}, children,
                                        form->ClientWidth, form->ClientHeight);
  panel->place(b.left, b.top, b.width, b.height);
  panel->setVisible(true);
  panel->bringToFront();
  if (vcl::Ctl* tools = form->findByName("xpnl1")) tools->setVisible(true);
  panel->invalidate();
}

void FontPanel::chooseColor() {
  if (!room_.form || room_.loop.closing) return;
  Settings& s = room_.settings;
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = room_.form->hwnd;
  // CC_RGBINIT makes the dialog start from this value; an unset colour starts at black.
  cc.rgbResult = s.msgColor < 0 ? 0 : COLORREF(s.msgColor);
  cc.lpCustColors = customColours();
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  const bool chosen = room_.runModal([&cc] { return ChooseColorW(&cc) ? 1 : 0; }) == 1;
  // The room may have begun closing while the dialog was open, so a choice is dropped then.
  if (!chosen || room_.loop.closing) return;
  if (isReadableTextColor(cc.rgbResult)) {
    // Keeping the low 24 bits makes the stored value non-negative, so a chosen colour cannot be
    // mistaken for the unset one.
    s.msgColor = int(cc.rgbResult & 0xFFFFFF);
    applyComposerFont();
    room_.saveSettings();
  } else {
    room_.showMessage(uiLanguage == 1 ? u"اختر لونًا أوضح؛ الأبيض والألوان القريبة منه غير مسموحة"
                                      : u"Choose a darker color; white and nearly white colors are not allowed.",
                      u"");
  }
}

}  // namespace app
