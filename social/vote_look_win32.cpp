#include "social/vote_look_win32.h"

#include <windows.h>

#include "room/notice_queue.h"
#include "room/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"

namespace app {

namespace {

constexpr uint32_t kVoteAccent = 0x696F20;  // the forms' title bar colour when no theme is taken
constexpr int kEditMargin = 4;

// Every control that is not aligned changes sides within its parent, texts and boxes go right.
void mirrorTree(vcl::Ctl* parent) {
  for (auto& child : parent->children) {
    vcl::Ctl* c = child.get();
    if (c->Align == vcl::Align::None) {
      c->setBounds(parent->width() - c->left() - c->width(), c->top(), c->width(), c->height());
      const bool left = c->Anchors.has(vcl::Anchor::Left), right = c->Anchors.has(vcl::Anchor::Right);
      if (left != right)
        c->Anchors = c->Anchors.without(left ? vcl::Anchor::Left : vcl::Anchor::Right)
                         .with(left ? vcl::Anchor::Right : vcl::Anchor::Left);
    }
    if (auto* l = dynamic_cast<vcl::Label*>(c)) {
      if (l->Alignment == vcl::TextAlignment::Left) l->Alignment = vcl::TextAlignment::Right;
    } else if (auto* box = dynamic_cast<vcl::CheckBox*>(c)) {
      box->rightToLeft = true;
      box->boxRight = true;
    } else if (auto* b = dynamic_cast<vcl::GlossyBtn*>(c)) {
      if (b->TextAlign == vcl::TextAlignment::Left) b->TextAlign = vcl::TextAlignment::Right;
    } else if (auto* e = dynamic_cast<vcl::Edit*>(c)) {
      e->Alignment = vcl::TextAlignment::Right;  // takes effect when the edit is made again below
    }
    mirrorTree(c);
  }
}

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
  form.nameMap[frame->name] = frame;
  // The edit is made again flat, in its (possibly mirrored) alignment, with its text kept; a memo
  // gets a scroll bar only when its text needs one (fitVoteMemo).
  e->borderless = true;
  e->scrollBars = e->scrollBars.without(vcl::ScrollBar::Vertical);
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

}  // namespace

void dressVoteForm(RoomWin& room, vcl::Form& form, bool arabic) {
  room.applyThemeColours(form);
  vcl::Ctl* title = form.findByName("pnlTT");
  const uint32_t accent = title ? uint32_t(title->Color) : kVoteAccent;
  if (arabic) mirrorTree(&form);
  for (const char* n : {"txtMessage", "txto1", "txtO2", "txtO3", "mmoQ"}) frameEdit(form, form.findEdit(n), accent);
  for (const char* n : {"barA", "barB", "barC"})
    if (vcl::ProgressMarquee* bar = form.findProgressMarquee(n)) bar->Color = accent;
  primary(form.findGlossyBtn("btnOK"), accent);
  secondary(form.findGlossyBtn("btnCancel"), accent);
  form.invalidate();
}

void fitVoteMemo(vcl::Edit* memo) {
  if (!memo || !memo->hwnd) return;
  const int lineHeight = 13;
  memo->setVerticalScrollBar(memo->lineCount() * lineHeight > memo->height() - 4);
  if (memo->Alignment == vcl::TextAlignment::Right) {
    const LONG ex = GetWindowLongW(memo->hwnd, GWL_EXSTYLE) | WS_EX_LEFTSCROLLBAR;
    SetWindowLongW(memo->hwnd, GWL_EXSTYLE, ex);
    SetWindowPos(memo->hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
}

}  // namespace app
