#include "toolkit/mirror_controls.h"

#include "toolkit/buttons.h"
#include "toolkit/ctl.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace vcl {

void mirrorControls(Ctl* parent) {
  for (auto& child : parent->children) {
    Ctl* c = child.get();
    if (c->Align == Align::None) {
      c->setBounds(parent->width() - c->left() - c->width(), c->top(), c->width(), c->height());
      const bool left = c->Anchors.has(Anchor::Left), right = c->Anchors.has(Anchor::Right);
      if (left != right)
        c->Anchors = c->Anchors.without(left ? Anchor::Left : Anchor::Right).with(left ? Anchor::Right : Anchor::Left);
    }
    if (auto* l = dynamic_cast<Label*>(c)) {
      if (l->Alignment == TextAlignment::Left)
        l->Alignment = TextAlignment::Right;
      else if (l->Alignment == TextAlignment::Right)
        l->Alignment = TextAlignment::Left;
    } else if (auto* box = dynamic_cast<CheckBox*>(c)) {
      box->rightToLeft = true;
      box->boxRight = true;
    } else if (auto* b = dynamic_cast<GlossyBtn*>(c)) {
      if (b->TextAlign == TextAlignment::Left) b->TextAlign = TextAlignment::Right;
    } else if (auto* e = dynamic_cast<Edit*>(c)) {
      e->Alignment = TextAlignment::Right;
    }
    mirrorControls(c);
  }
}

}  // namespace vcl
