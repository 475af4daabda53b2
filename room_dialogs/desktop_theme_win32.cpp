/*
 * Connects the theme planner to live toolkit forms. themeFormOf describes a form by names and
 * control kinds, the planner turns that into operations, and applyThemeOps looks the names up
 * again and sets the properties. paletteOfRoomForm supplies the starting palette by reading
 * colours off the room form's controls, and formsOwnedBy finds the dialogs that belong to a
 * window. All of it works on the controls directly, and the window search covers the calling
 * thread only.
 */
#include <windows.h>

#include "room_dialogs/desktop_theme_win32.h"

#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native.h"
#include "toolkit/panels.h"
#include "toolkit/scroll_ctl.h"
#include "toolkit/tab_set.h"

namespace app {

namespace {

ThemeControlKind kindOf(vcl::Ctl* c) {
  if (!c) return ThemeControlKind::Missing;
  // The class tests come before isNative, so a control of one of these four classes keeps its
  // special kind even if it is native as well.
  if (dynamic_cast<vcl::GlossyBtn*>(c)) return ThemeControlKind::Glossy;
  if (dynamic_cast<vcl::GradPanel*>(c)) return ThemeControlKind::Gradient;
  if (dynamic_cast<vcl::TabSet*>(c)) return ThemeControlKind::TabStrip;
  if (dynamic_cast<vcl::VList*>(c)) return ThemeControlKind::UserList;
  if (c->isNative()) return ThemeControlKind::Native;
  return ThemeControlKind::Plain;
}

void setOn(vcl::Ctl* c, ThemeSet what, uint32_t colour) {
  // A dynamic_cast gives null for a control of another class, so an operation meant for a
  // different kind changes nothing instead of writing to the wrong object. c itself must not be
  // null.
  auto* glossy = dynamic_cast<vcl::GlossyBtn*>(c);
  auto* grad = dynamic_cast<vcl::GradPanel*>(c);
  auto* tabs = dynamic_cast<vcl::TabSet*>(c);
  auto* list = dynamic_cast<vcl::VList*>(c);
  switch (what) {
    case ThemeSet::MenuAccent:
      if (c->form) c->form->accentColor = colour;
      return;
    case ThemeSet::Color:
      c->Color = colour;
      c->ParentColor = false;
      return;
    case ThemeSet::FontColor:
      c->ownFont = true;
      c->Font.color = colour;
      // A native control needs its font applied again; setting the field alone is enough for the
      // others here.
      if (auto* n = dynamic_cast<vcl::Native*>(c)) n->applyFont();
      return;
    case ThemeSet::GlossyColorDisabled:
      if (glossy) glossy->ColorDisabled = colour;
      return;
    case ThemeSet::GlossyColorShadow:
      if (glossy) glossy->ColorShadow = colour;
      return;
    case ThemeSet::GlossyColorFrame:
      if (glossy) glossy->ColorFrame = colour;
      return;
    case ThemeSet::GlossyColorDown:
      if (glossy) glossy->ColorDown = colour;
      return;
    case ThemeSet::GlossyDisabledFace:
      if (glossy) glossy->disabledFaceColor = colour;
      return;
    case ThemeSet::GlossyDisabledCaption:
      if (glossy) glossy->disabledTextColor = colour;
      return;
    case ThemeSet::Gradient1:
      if (grad) grad->Color1 = colour;
      return;
    case ThemeSet::Gradient2:
      if (grad) grad->Color2 = colour;
      return;
    case ThemeSet::Gradient3:
      if (grad) grad->Color3 = colour;
      return;
    case ThemeSet::Gradient4:
      if (grad) grad->Color4 = colour;
      return;
    case ThemeSet::GradientFrame:
      if (grad) grad->ColorFrame = colour;
      return;
    case ThemeSet::TabStart:
      if (tabs) tabs->TabStartColor = colour;
      return;
    case ThemeSet::TabStop:
      if (tabs) tabs->TabStopColor = colour;
      return;
    case ThemeSet::TabBackgroundStart:
      if (tabs) tabs->BackgroundStartColor = colour;
      return;
    case ThemeSet::TabBackgroundStop:
      if (tabs) tabs->BackgroundStopColor = colour;
      return;
    case ThemeSet::TabSelectedStart:
      if (tabs) tabs->SelectedTabStartColor = colour;
      return;
    case ThemeSet::TabSelectedStop:
      if (tabs) tabs->SelectedTabStopColor = colour;
      return;
    case ThemeSet::TabModifiedStart:
      if (tabs) tabs->ModifiedTabStartColor = colour;
      return;
    case ThemeSet::TabModifiedStop:
      if (tabs) tabs->ModifiedTabStopColor = colour;
      return;
    case ThemeSet::TabBorder:
      if (tabs) tabs->TabBorderColor = colour;
      return;
    case ThemeSet::TabClose:
      if (tabs) tabs->TabCloseColor = colour;
      return;
    case ThemeSet::ListSelectedFill:
      if (list) list->selectedFill = colour;
      return;
    case ThemeSet::ListHoverFill:
      if (list) list->hoverFill = colour;
      return;
  }
}

struct OwnedSearch {
  HWND owner;
  std::vector<vcl::Form*> found;
};

BOOL CALLBACK collectOwned(HWND w, LPARAM param) {
  auto* s = reinterpret_cast<OwnedSearch*>(param);
  // The window itself is not one of its own dialogs. Returning TRUE keeps the enumeration going,
  // here and at the end.
  if (w == s->owner) return TRUE;
  HWND up = w;
  // Climbs from owner to owner, so a dialog opened by another dialog of the room is found too. The
  // climb ends at a window without an owner or after 16 steps.
  for (int step = 0; step < 16 && up; ++step) {
    up = GetWindow(up, GW_OWNER);
    if (up == s->owner) {
      if (vcl::Form* f = vcl::Form::fromWindow(w)) s->found.push_back(f);
      break;
    }
  }
  return TRUE;
}

}  // namespace

ThemeForm themeFormOf(vcl::Form& form) {
  ThemeForm t;
  t.resourceName = form.resourceName;
  t.children.reserve(form.children.size());
  for (const auto& c : form.children) t.children.emplace_back(c->name, kindOf(c.get()));
  // Holds a reference to the form, so the ThemeForm must not outlive it. Names and kinds of the
  // children, by contrast, are a snapshot.
  t.kindOf = [&form](std::string_view name) { return kindOf(form.findByName(name)); };
  return t;
}

void applyThemeOps(vcl::Form& form, const std::vector<ThemeOp>& ops) {
  // Keeps the planner's order, on which later entries overriding earlier ones depends.
  for (const ThemeOp& op : ops) {
    vcl::Ctl* c = op.control.empty() ? &form : form.findByName(op.control);
    if (!c) continue;
    setOn(c, op.what, op.colour);
    if (c != &form) c->invalidate();
  }
  form.invalidate();
}

// Reads the colours the controls have at the moment of the call, so it has to run before a theme
// is applied to get the designed ones. A control that is not found leaves its entry at 0, which is
// black, and the palette still counts as taken.
ThemePalette paletteOfRoomForm(vcl::Form& room) {
  ThemePalette p;
  p.colours[kThemeBackground] = room.Color;
  // The second stop is read because planRoomTheme makes the first one white in gradient style,
  // while the second holds the accent in both styles.
  if (auto* bar = room.findGradPanel("AudioBar")) p.colours[kThemeAccent] = bar->Color2;
  if (vcl::Ctl* pt = room.findByName("PT1")) p.colours[kThemePanels] = pt->Color;
  if (vcl::Ctl* status = room.findByName("btnStatus")) p.colours[kThemeTitleText] = status->Font.color;
  if (vcl::Ctl* tt = room.findByName("pnlTT")) p.colours[kThemeTitleBar] = tt->Color;
  p.taken = true;
  return p;
}

std::vector<vcl::Form*> formsOwnedBy(HWND window) {
  OwnedSearch s{window, {}};
  // A null window has to be ruled out first: each owner chain ends in null, so collectOwned would
  // match every form of the thread. The call returns only after the last callback, so passing the
  // address of a local is fine.
  if (window) EnumThreadWindows(GetCurrentThreadId(), collectOwned, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace app
