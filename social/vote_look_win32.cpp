/*
 * Turns a vote form loaded from the pack into its finished look and recolours it when the theme
 * changes. Dressing applies the room's colours, mirrors the form for Arabic, puts frames around
 * the edits and then hands over to recolouring, which can be repeated on an open window. The
 * accent is read from the title bar each time, so it follows whatever theme the room applied last.
 * Controls are found by name and missing ones are skipped, so the same lists serve both vote
 * forms.
 */
#include "social/vote_look_win32.h"

#include <windows.h>

#include <string>

#include "room_dialogs/notice_queue.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/mirror_controls.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"

namespace app {

namespace {

constexpr uint32_t kVoteAccent = 0x696F20;  // the forms' title bar colour when no theme is taken
constexpr int kEditMargin = 4;

// A one-pixel frame in the accent colour around a flat edit, with room for the text inside.
void frameEdit(vcl::Form& form, vcl::Edit* e, uint32_t colour) {
  if (!e || !e->parent) return;
  auto* frame = vcl::addControl<vcl::Panel>(e->parent, e->left() - 1, e->top() - 1, e->width() + 2, e->height() + 2);
  frame->name = e->name + "Frame";
  frame->BevelOuter = vcl::BevelCut::None;
  frame->ShowCaption = false;
  frame->ParentBackground = false;
  frame->ParentColor = false;
  frame->Color = colour;
  // Registered under its name so that recolourVoteForm can find it later.
  form.nameMap[frame->name] = frame;
  // The edit is made again flat, in its (possibly mirrored) alignment, with its text kept; a memo
  // gets a scroll bar only when its text needs one (fitVoteMemo).
  e->borderless = true;
  e->scrollBars = e->scrollBars.without(vcl::ScrollBar::Vertical);
  // The text is read before the old window goes, and the old handle leaves the map so that it no
  // longer leads to this edit. Margins belong to the native window, so they are set below on the
  // new one.
  if (HWND old = e->hwnd) {
    e->storedText = e->text();
    form.nativeMap.erase(old);
    e->hwnd = nullptr;
    DestroyWindow(old);
    e->realizeWindow();
  }
  if (e->hwnd)
    SendMessageW(e->hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(kEditMargin, kEditMargin));
}

void primary(vcl::GlossyBtn* b, uint32_t accent) {
  if (!b) return;
  b->Color = accent;
  b->solidFace = true;  // glossy over the bar's gradient the face washed out
  b->ColorFrame = accent;
  b->ColorDown = blendTowardWhite(accent, 20);
  b->disabledFaceColor = blendTowardWhite(accent, 72);
  b->disabledTextColor = blendTowardWhite(accent, 25);
  b->ownFont = true;
  b->Font.color = 0xFFFFFF;
  b->invalidate();
}

void secondary(vcl::GlossyBtn* b, uint32_t accent) {
  if (!b) return;
  b->Color = 0xFFFFFF;
  b->solidFace = true;
  b->SingleBorder = true;
  b->ColorFrame = accent;
  b->ColorDown = blendTowardWhite(accent, 80);
  b->ownFont = true;
  b->Font.color = accent;
  b->invalidate();
}

constexpr const char* kFramedEdits[] = {"txtMessage", "txto1", "txtO2", "txtO3", "mmoQ"};
constexpr const char* kBars[] = {"barA", "barB", "barC"};

uint32_t accentOf(vcl::Form& form) {
  vcl::Ctl* title = form.findByName("pnlTT");
  return title ? uint32_t(title->Color) : kVoteAccent;
}

}  // namespace

void dressVoteForm(RoomWin& room, vcl::Form& form, bool arabic) {
  room.applyThemeColours(form);
  // Mirrored before framing, because the frames copy the edits' positions. A second call would
  // mirror again and add more frames.
  if (arabic) vcl::mirrorControls(&form);
  for (const char* n : kFramedEdits) frameEdit(form, form.findEdit(n), accentOf(form));
  for (const char* n : kBars)
    if (vcl::ProgressMarquee* bar = form.findProgressMarquee(n)) bar->rightToLeft = arabic;
  recolourVoteForm(room, form);
}

void recolourVoteForm(RoomWin& room, vcl::Form& form) {
  room.applyThemeColours(form);
  // Read after the room's colours are applied, since those may change the title bar.
  const uint32_t accent = accentOf(form);
  for (const char* n : kFramedEdits)
    if (vcl::Ctl* frame = form.findByName(std::string(n) + "Frame")) {
      frame->Color = accent;
      frame->invalidate();
    }
  for (const char* n : kBars)
    if (vcl::ProgressMarquee* bar = form.findProgressMarquee(n)) {
      bar->Color = accent;
      bar->invalidate();
    }
  primary(form.findGlossyBtn("btnOK"), accent);
  secondary(form.findGlossyBtn("btnCancel"), accent);
  form.invalidate();
}

void fitVoteMemo(vcl::Edit* memo) {
  if (!memo || !memo->hwnd) return;
  const int lineHeight = 13;
  // Example: a memo 40 high has room for 36, so two lines (26) need no bar and three (39) do.
  memo->setVerticalScrollBar(memo->lineCount() * lineHeight > memo->height() - 4);
  if (memo->Alignment == vcl::TextAlignment::Right) {
    const LONG ex = GetWindowLongW(memo->hwnd, GWL_EXSTYLE) | WS_EX_LEFTSCROLLBAR;
    SetWindowLongW(memo->hwnd, GWL_EXSTYLE, ex);
    // Windows caches the frame, so the new extended style takes effect only with SWP_FRAMECHANGED.
    SetWindowPos(memo->hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
}

}  // namespace app
