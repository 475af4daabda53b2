/*
 * Implements the tree of controls: ownership, lookup, geometry, docking, hit testing and loading
 * of common properties. Each parent owns its children through its list, whose order is also the
 * stacking order, the last child being in front. Size changes flow downwards: resize moves the
 * anchored children, realign docks the aligned ones, and each child that changes size repeats this
 * for its own. Colour, font, visibility and enabled state are worked out by walking up the
 * parents. The form keeps plain pointers to controls, which destroy must clear before a control
 * goes away.
 */
#include "toolkit/ctl.h"

#include <algorithm>
#include <cstdint>

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/form.h"

namespace vcl {
namespace {
// Geometry arithmetic is done in 64 bits and stored back clamped, so no form (however hostile its
// sizes) can overflow it.
int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

Ctl::~Ctl() { destroy(); }

void Ctl::destroy() {
  // Lets destroy be called explicitly and then again by the destructor without doing the work
  // twice.
  if (destroyed_) return;
  destroyed_ = true;
  // Skipped for the form itself and while the form is being destroyed; otherwise the form would
  // keep pointers to a dead control.
  if (form && form != this && !form->destroying) {
    if (form->hoveredCtl == this) form->hoveredCtl = nullptr;
    if (form->capturedCtl == this) form->capturedCtl = nullptr;
    if (form->focusedCtl == this) form->focusedCtl = nullptr;
    if (form->tooltipCtl == this) form->tooltipCtl = nullptr;
    // Searches by pointer rather than by name, because the control's name may have changed or may
    // now belong to another control. erase returns the next entry, so the loop doesn't advance
    // again.
    for (auto it = form->nameMap.begin(); it != form->nameMap.end();) {
      it = it->second == this ? form->nameMap.erase(it) : std::next(it);
    }
  }
  // The children go last, while form is still set, so each can clear its own traces in the same
  // way.
  children.clear();
}

bool Ctl::click() {
  if (!isEnabledInTree()) return false;
  if (onClick) onClick(this);
  return true;
}

void Ctl::setFormOfTree(Form* f) {
  form = f;
  for (auto& c : children) c->setFormOfTree(f);
}

// Takes ownership of the child. One that already has a parent is moved out of that parent's list;
// one without a parent is adopted as a raw pointer, so nobody else may own it.
void Ctl::addChild(Ctl* child) {
  if (!child) return;
  std::unique_ptr<Ctl> owned;
  if (child->parent) {
    auto& siblings = child->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (it->get() == child) {
        // The pointer is released before the entry is erased; erasing it first would delete the
        // child.
        owned.reset(it->release());
        siblings.erase(it);
        break;
      }
    }
  }
  if (!owned) owned.reset(child);
  child->parent = this;
  children.push_back(std::move(owned));
  child->setFormOfTree(form);
  // Only the child itself is registered here, not its descendants, and a later control with the
  // same name replaces the earlier entry.
  if (form && !child->name.empty()) form->nameMap[child->name] = child;
}

void Ctl::bringToFront() {
  if (!parent) return;
  auto& siblings = parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == this; });
  if (it != siblings.end() && std::next(it) != siblings.end()) {
    // Moved out before the erase, so the control survives while the list closes the gap.
    std::unique_ptr<Ctl> self = std::move(*it);
    siblings.erase(it);
    siblings.push_back(std::move(self));
  }
  invalidate();
}

// Searches depth first, the control itself before its children, and the first match wins.
Ctl* Ctl::findByName(std::string_view objectName) {
  if (name == objectName) return this;
  for (auto& c : children) {
    if (Ctl* found = c->findByName(objectName)) return found;
  }
  return nullptr;
}

// The root's own position is left out, because the result is relative to it. A control at 10 in a
// panel at 20 with an inset of 1, on a form with no inset, lies at 10 + 1 + 20 = 31.
Ctl::Point Ctl::formOffset() const {
  int64_t x = 0, y = 0;
  for (const Ctl* c = this; c && c->parent; c = c->parent) {
    x += int64_t(c->left_) + c->parent->clientInset;
    y += int64_t(c->top_) + c->parent->clientInset;
  }
  return {clampInt(x), clampInt(y)};
}

bool Ctl::isShowing() const {
  for (const Ctl* c = this; c; c = c->parent) {
    if (!c->Visible) return false;
  }
  return true;
}

bool Ctl::isEnabledInTree() const {
  for (const Ctl* c = this; c; c = c->parent) {
    if (!c->Enabled) return false;
  }
  return true;
}

vcl::Color Ctl::effectiveColor() const {
  const Ctl* c = this;
  while (c->ParentColor && c->parent) c = c->parent;
  return c->Color;
}

// Stops at the first control with its own font; the root's font serves when no control on the way
// has one.
vcl::Font Ctl::effectiveFont() const {
  const Ctl* c = this;
  while (!c->ownFont && c->parent) c = c->parent;
  return c->Font;
}

void Ctl::setVisible(bool on) {
  if (Visible == on) return;
  // The area is invalidated before hiding, while the control still counts as visible.
  if (!on) invalidate();
  Visible = on;
  // Hidden children take no part in docking, so the siblings close or reopen the gap.
  if (parent) parent->realign();
  syncFormNatives(form);
  invalidate();
}

void Ctl::setEnabled(bool on) {
  if (Enabled == on) return;
  Enabled = on;
  syncFormNatives(form);
  invalidate();
}

void Ctl::setCaption(const std::u16string& text) {
  if (Caption == text) return;
  Caption = text;
  invalidate();
}

void Ctl::setBounds(int left, int top, int width, int height) {
  // A negative size means keep the current one, so a caller can move a control without knowing its
  // size.
  if (width < 0) width = width_;
  if (height < 0) height = height_;
  invalidate();
  left_ = left;
  top_ = top;
  if (width != width_ || height != height_) resize(width, height);
  syncFormNatives(form);
  invalidate();
}

// The quiet form of setBounds for layout: it neither repaints nor syncs native windows, which is
// left to the caller that started the change.
void Ctl::place(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  if (width != width_ || height != height_) resize(width, height);
}

// If the parent grows by 30, a child anchored left and right becomes 30 wider, one anchored only
// right moves 30 to the right, and one without the right anchor keeps its place. Height works the
// same way with top and bottom.
void Ctl::applyAnchors(int64_t dw, int64_t dh) {
  int64_t left = left_, top = top_, width = width_, height = height_;
  if (Anchors.has(Anchor::Right)) {
    if (Anchors.has(Anchor::Left)) {
      width += dw;
    } else {
      left += dw;
    }
  }
  if (Anchors.has(Anchor::Bottom)) {
    if (Anchors.has(Anchor::Top)) {
      height += dh;
    } else {
      top += dh;
    }
  }
  left_ = clampInt(left);
  top_ = clampInt(top);
  if (clampInt(width) != width_ || clampInt(height) != height_) resize(clampInt(width), clampInt(height));
}

// The difference is taken before the new size is stored, and the size is stored before realign,
// which reads it. Docked children are skipped in the loop because realign places them. onResize
// runs last and sees the finished layout.
void Ctl::resize(int width, int height) {
  int64_t dw = int64_t(width) - width_, dh = int64_t(height) - height_;
  width_ = width;
  height_ = height;
  if (dw != 0 || dh != 0) {
    for (auto& c : children) {
      if (c->Align == Align::None || c->Align == Align::Custom) c->applyAnchors(dw, dh);
    }
  }
  realign();
  if (onResize) onResize(this);
}

// Each docked group takes space from what the earlier ones left: top, bottom, left, right, then
// client. At width 200 with inset 2 and margin 3, clientRight is 200 - 4 - 3 = 193 and clientWidth
// is 190. Coordinates start inside the inset, which formOffset and hitTestAt add back.
void Ctl::realign() {
  const int64_t m = innerMargin;
  const int64_t clientRight = int64_t(width_) - 2 * int64_t(clientInset) - m;
  const int64_t clientBottom = int64_t(height_) - 2 * int64_t(clientInset) - m;
  const int clientWidth = clampInt(std::max<int64_t>(0, clientRight - m));
  int64_t top = m, bottom = clientBottom, left = m, right = clientRight;
  auto place = [](Ctl* c, int64_t l, int64_t t, int64_t w, int64_t h) {
    c->place(clampInt(l), clampInt(t), clampInt(w), clampInt(h));
  };
  auto group = [&](vcl::Align align) {
    // A separate list of pointers, so sorting it doesn't disturb the stacking order in children.
    std::vector<Ctl*> g;
    for (auto& c : children) {
      if (c->Visible && c->Align == align) g.push_back(c.get());
    }
    return g;
  };
  auto tops = group(Align::Top);
  // The current position decides the order within a group, and children at the same position keep
  // their order in the list.
  std::stable_sort(tops.begin(), tops.end(), [](Ctl* a, Ctl* b) { return a->top_ < b->top_; });
  for (Ctl* c : tops) {
    place(c, m, top, clientWidth, c->height_);
    top += c->height_;
  }
  auto bottoms = group(Align::Bottom);
  std::stable_sort(bottoms.begin(), bottoms.end(), [](Ctl* a, Ctl* b) { return a->top_ > b->top_; });
  for (Ctl* c : bottoms) {
    place(c, m, bottom - c->height_, clientWidth, c->height_);
    bottom -= c->height_;
  }
  auto lefts = group(Align::Left);
  std::stable_sort(lefts.begin(), lefts.end(), [](Ctl* a, Ctl* b) { return a->left_ < b->left_; });
  for (Ctl* c : lefts) {
    place(c, left, top, c->width_, std::max<int64_t>(0, bottom - top));
    left += c->width_;
  }
  auto rights = group(Align::Right);
  std::stable_sort(rights.begin(), rights.end(), [](Ctl* a, Ctl* b) { return a->left_ > b->left_; });
  for (Ctl* c : rights) {
    place(c, right - c->width_, top, c->width_, std::max<int64_t>(0, bottom - top));
    right -= c->width_;
  }
  // Client children don't divide the space; each gets the whole remaining rectangle, so several of
  // them overlap.
  for (Ctl* c : group(Align::Client))
    place(c, left, top, std::max<int64_t>(0, right - left), std::max<int64_t>(0, bottom - top));
}

// Works from the parent down, so each child docks its own children within its final size.
void Ctl::realignTree() {
  realign();
  for (auto& c : children) c->realignTree();
}

Ctl* Ctl::hitTest(int x, int y) { return hitTestAt(x, y, 0, 0); }

// Goes from the last child to the first, so the front one wins. A child is entered only when the
// point lies inside it, which means parts reaching beyond a parent can't be hit. The root has no
// parent and never returns itself, so a miss gives null.
Ctl* Ctl::hitTestAt(int x, int y, int64_t originX, int64_t originY) {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Ctl* c = it->get();
    if (!c->Visible || c->isNative()) continue;
    int64_t cx = originX + clientInset + c->left_, cy = originY + clientInset + c->top_;
    if (x >= cx && x < cx + c->width_ && y >= cy && y < cy + c->height_) {
      if (Ctl* found = c->hitTestAt(x, y, cx, cy)) return found;
    }
  }
  if (parent && acceptsMouse() && x >= originX && x < originX + int64_t(width_) && y >= originY &&
      y < originY + int64_t(height_))
    return this;
  return nullptr;
}

Align parseAlign(std::string_view id) {
  static const struct {
    const char* name;
    Align value;
  } table[] = {{"alTop", Align::Top},     {"alBottom", Align::Bottom}, {"alLeft", Align::Left},
               {"alRight", Align::Right}, {"alClient", Align::Client}, {"alCustom", Align::Custom}};
  for (const auto& e : table) {
    if (id == e.name) return e.value;
  }
  return Align::None;
}

int cursorNumber(std::string_view id) {
  static const struct {
    const char* name;
    int value;
  } table[] = {{"crArrow", -2},    {"crCross", -3},      {"crIBeam", -4},    {"crSizeNESW", -6},   {"crSizeNS", -7},
               {"crSizeNWSE", -8}, {"crSizeWE", -9},     {"crUpArrow", -10}, {"crHourGlass", -11}, {"crDrag", -12},
               {"crNoDrop", -13},  {"crHSplit", -14},    {"crVSplit", -15},  {"crNo", -18},        {"crAppStart", -19},
               {"crHelp", -20},    {"crHandPoint", -21}, {"crSizeAll", -22}};
  for (const auto& e : table) {
    if (id == e.name) return e.value;
  }
  return 0;
}

int parseCursor(const FormNode& node) {
  const FormValue* v = node.findProperty("Cursor");
  if (!v) return 0;
  if (v->kind == FormValue::Integer) return int(int32_t(uint32_t(uint64_t(v->integer))));
  if (v->kind == FormValue::Identifier) return cursorNumber(propIdent(node, "Cursor"));
  return 0;
}

void Ctl::load(const FormNode& node) {
  className = node.className;
  name = node.objectName;
  // A missing size falls back to the current one, which keeps the size a constructor has set.
  storeBounds(propInt(node, "Left", 0), propInt(node, "Top", 0), propInt(node, "Width", width_),
              propInt(node, "Height", height_));
  Visible = propBool(node, "Visible", true);
  Enabled = propBool(node, "Enabled", true);
  Align = parseAlign(propIdent(node, "Align"));
  if (node.findProperty("Anchors")) {
    // A node with Anchors replaces the default set completely, so an empty set leaves the control
    // with no anchors.
    Anchors = {};
    if (propSetHas(node, "Anchors", "akLeft")) Anchors |= Anchor::Left;
    if (propSetHas(node, "Anchors", "akTop")) Anchors |= Anchor::Top;
    if (propSetHas(node, "Anchors", "akRight")) Anchors |= Anchor::Right;
    if (propSetHas(node, "Anchors", "akBottom")) Anchors |= Anchor::Bottom;
  }
  if (const FormValue* c = node.findProperty("Color")) {
    Color = resolveColor(c, Color);
    ParentColor = false;
  }
  // Read after Color, so an explicit ParentColor overrides the choice made from the presence of a
  // colour.
  if (node.findProperty("ParentColor")) ParentColor = propInt(node, "ParentColor", 0) != 0;
  bool hasFont = false;
  for (const auto& [prop, value] : node.properties) {
    if (prop.rfind("Font.", 0) == 0) {
      hasFont = true;
      break;
    }
  }
  if (hasFont) {
    Font.name = propText(node, "Font.Name", u"Tahoma");
    Font.height = propInt(node, "Font.Height", -11);
    Font.color = resolveColor(node.findProperty("Font.Color"), systemColor(8));
    Font.bold = propSetHas(node, "Font.Style", "fsBold");
    Font.italic = propSetHas(node, "Font.Style", "fsItalic");
    Font.underline = propSetHas(node, "Font.Style", "fsUnderline");
    Font.strikeOut = propSetHas(node, "Font.Style", "fsStrikeOut");
    Font.charset = propInt(node, "Font.Charset", 1);
  }
  bool parentFont = propBool(node, "ParentFont", !hasFont);
  // Font values are loaded even when ParentFont is true, but effectiveFont then keeps looking at
  // the parents.
  ownFont = hasFont && !parentFont;
  // Stored as read; classes that show a caption translate it in their own load, while the hint is
  // translated here.
  Caption = propText(node, "Caption", u"");
  Hint = app::tr(propText(node, "Hint", u""));
  ShowHint = propBool(node, "ShowHint", false);
  // Without a ShowHint property the control follows its parent by default.
  ParentShowHint = propBool(node, "ParentShowHint", !node.findProperty("ShowHint"));
  Tag = propInt(node, "Tag", 0);
  Cursor = parseCursor(node);
  popupMenuName = propIdent(node, "PopupMenu");
}

}  // namespace vcl
