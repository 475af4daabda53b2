// Alignment, anchors, hit testing, tree lookups and the common properties of controls.
#include <gtest/gtest.h>

#include "graphics/color.h"
#include "resources/language.h"
#include "toolkit/ctl.h"
#include "toolkit/tests/toolkit_test_util.h"

namespace {

using vcl::Ctl;
using namespace vcltest;

// Checks how a tree of plain controls lays out its children, finds the control under a point,
// passes properties from parent to child and loads itself from a form node. A tree test builds its
// controls with add, where the parent owns the child and the test keeps a raw pointer, then
// changes the tree and compares rectangles through geo. Child positions are relative to the
// parent, so the parent gets its size first and later resizes act on that base. The Load tests
// feed hand-built nodes to load and read the fields back.
Ctl* add(Ctl* parent, const char* name, int l, int t, int w, int h, vcl::Align align = vcl::Align::None) {
  Ctl* c = vcl::addControl<Ctl>(parent, l, t, w, h);
  c->name = name;
  c->Align = align;
  return c;
}

// Left, top, width, height in that order, so one EXPECT_EQ covers a whole rectangle. The defaulted
// comparison checks all four members.
struct Geometry {
  int l, t, w, h;
  bool operator==(const Geometry&) const = default;
};
Geometry geo(const Ctl* c) { return {c->left(), c->top(), c->width(), c->height()}; }
// Lets gtest print a failed comparison as, for example, "0,35 400x20".
std::ostream& operator<<(std::ostream& o, const Geometry& g) {
  return o << g.l << "," << g.t << " " << g.w << "x" << g.h;
}

TEST(Align, GroupsFillTheClientRectangleInOrder) {
  Ctl root;
  root.resize(400, 300);
  Ctl* topB = add(&root, "topB", 0, 50, 10, 20, vcl::Align::Top);
  Ctl* topA = add(&root, "topA", 0, 10, 10, 30, vcl::Align::Top);
  Ctl* topC = add(&root, "topC", 0, 10, 10, 5, vcl::Align::Top);  // same Top as topA: child order kept
  Ctl* bottom1 = add(&root, "b1", 0, 200, 10, 10, vcl::Align::Bottom);
  Ctl* bottom2 = add(&root, "b2", 0, 250, 10, 15, vcl::Align::Bottom);  // lowest first
  Ctl* left = add(&root, "left", 5, 0, 40, 1, vcl::Align::Left);
  Ctl* right1 = add(&root, "r1", 300, 0, 30, 1, vcl::Align::Right);
  Ctl* right2 = add(&root, "r2", 350, 0, 20, 1, vcl::Align::Right);  // larger Left placed first
  Ctl* client1 = add(&root, "c1", 0, 0, 1, 1, vcl::Align::Client);
  Ctl* client2 = add(&root, "c2", 0, 0, 1, 1, vcl::Align::Client);
  Ctl* fixed = add(&root, "fixed", 7, 8, 9, 10);
  // Alignment runs here, after all children exist, so the result depends on their stored positions
  // and not on the order of adding. Top children go by rising Top: topA takes 0..30, topC 30..35,
  // topB 35..55. Bottom children go by falling Top: b2 takes 285..300, b1 275..285. That leaves
  // 300 - 55 - 25 = 220 pixels of height for the sides.
  root.realign();
  EXPECT_EQ(geo(topA), (Geometry{0, 0, 400, 30}));
  EXPECT_EQ(geo(topC), (Geometry{0, 30, 400, 5}));
  EXPECT_EQ(geo(topB), (Geometry{0, 35, 400, 20}));
  EXPECT_EQ(geo(bottom2), (Geometry{0, 285, 400, 15}));
  EXPECT_EQ(geo(bottom1), (Geometry{0, 275, 400, 10}));
  EXPECT_EQ(geo(left), (Geometry{0, 55, 40, 220}));
  EXPECT_EQ(geo(right2), (Geometry{380, 55, 20, 220}));
  EXPECT_EQ(geo(right1), (Geometry{350, 55, 30, 220}));
  // Client children get what the other groups leave: the left side takes 40 and the right side 20
  // + 30, so 400 - 90 = 310 pixels remain from x = 40.
  EXPECT_EQ(geo(client1), (Geometry{40, 55, 310, 220}));
  EXPECT_EQ(geo(client2), geo(client1));  // two client children overlap exactly
  EXPECT_EQ(geo(fixed), (Geometry{7, 8, 9, 10}));
}

TEST(Align, InsetMarginAndHiddenChildren) {
  Ctl root;
  root.resize(100, 80);
  root.clientInset = 1;
  root.innerMargin = 3;
  Ctl* hidden = add(&root, "hidden", 0, 0, 10, 20, vcl::Align::Top);
  // Written straight to the field, so no layout runs yet. The hidden child must take no room in
  // the realign below.
  hidden->Visible = false;
  Ctl* top = add(&root, "top", 0, 30, 10, 10, vcl::Align::Top);
  Ctl* client = add(&root, "client", 0, 0, 1, 1, vcl::Align::Client);
  root.realign();
  // Client rectangle: (3, 3) to (100 - 2 - 3, 80 - 2 - 3).
  EXPECT_EQ(geo(top), (Geometry{3, 3, 92, 10}));
  // The client rectangle is 95 - 3 = 92 wide and 75 - 3 = 72 high; the top child uses 10 of that
  // height, which leaves 62.
  EXPECT_EQ(geo(client), (Geometry{3, 13, 92, 62}));
  hidden->setVisible(true);  // realigns the parent: pushes the later ones down
  EXPECT_EQ(geo(hidden), (Geometry{3, 3, 92, 20}));
  EXPECT_EQ(geo(top), (Geometry{3, 23, 92, 10}));
  // 72 - 20 - 10 = 42 pixels are left once both top children take their share.
  EXPECT_EQ(geo(client), (Geometry{3, 33, 92, 42}));
  // A client area smaller than the margins gives empty sizes, never negative ones.
  root.resize(4, 4);
  // The far edge lies at 4 - 2 - 3 = -1, left of the near edge at 3, so the raw difference would
  // be -4 and has to be clamped to 0.
  EXPECT_EQ(client->width(), 0);
  EXPECT_EQ(client->height(), 0);
}

TEST(Anchors, MoveOrGrowWithTheParent) {
  Ctl root;
  // Set before the children exist, so the resize to 250 x 130 further down moves them by exactly
  // 50 and 30.
  root.resize(200, 100);
  struct Case {
    const char* name;
    vcl::AnchorSet anchors;
    Geometry after;
  } cases[] = {
      {"all", vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom, {10, 10, 70, 50}},
      {"rightBottom", vcl::Anchor::Right | vcl::Anchor::Bottom, {60, 40, 20, 20}},
      {"leftOnly", vcl::Anchor::Left, {10, 10, 20, 20}},
      {"topRight", vcl::Anchor::Top | vcl::Anchor::Right, {60, 10, 20, 20}},
      {"none", {}, {10, 10, 20, 20}},
  };
  for (const auto& c : cases) {
    Ctl* x = add(&root, c.name, 10, 10, 20, 20);
    x->Anchors = c.anchors;
  }
  // Sits inside the child anchored on all sides, to show that a size change caused by anchors
  // starts a layout one level further down.
  Ctl* grandchild = add(root.findByName("all"), "inner", 0, 0, 5, 5, vcl::Align::Client);
  int resized = 0;
  root.findByName("all")->onResize = [&](Ctl*) { ++resized; };
  // The parent grows by (50, 30). With both opposite anchors the size grows, 20 + 50 = 70 by 20 +
  // 30 = 50; with just the far anchor the child moves, 10 + 50 = 60 and 10 + 30 = 40; without the
  // far anchor it stays where it was.
  root.resize(250, 130);
  for (const auto& c : cases) EXPECT_EQ(geo(root.findByName(c.name)), c.after) << c.name;
  EXPECT_EQ(geo(grandchild), (Geometry{0, 0, 70, 50}));  // the grown child laid out its own children
  EXPECT_EQ(resized, 1);
  // The same size again moves nothing.
  root.resize(250, 130);
  // The shift comes from the difference between the old and new parent size, which is zero here; a
  // shift applied again would give 110, 70.
  EXPECT_EQ(geo(root.findByName("rightBottom")), (Geometry{60, 40, 20, 20}));
}

// Refuses the mouse, so a hit test must look past it to whatever lies below.
struct NoMouse : Ctl {
  bool acceptsMouse() override { return false; }
};

TEST(HitTest, TopMostFirstInsetsAndFallThrough) {
  Ctl root;
  root.resize(300, 200);
  Ctl* panel = add(&root, "panel", 10, 10, 100, 100);
  panel->clientInset = 1;
  Ctl* inner = add(panel, "inner", 5, 5, 20, 20);
  Ctl* behind = add(&root, "behind", 150, 10, 50, 50);
  // Same rectangle as behind but added later, so it is on top and would win if it took the mouse.
  auto* glass = vcl::addControl<NoMouse>(&root, 150, 10, 50, 50);
  Ctl* hidden = add(&root, "hidden", 0, 0, 300, 200);
  // This child covers the whole root and is the topmost; if the hit test did not skip hidden
  // controls, it would answer for every point in the table.
  hidden->Visible = false;
  struct Case {
    int x, y;
    Ctl* expected;
  } cases[] = {
      {16, 16, inner},  // inner spans 16..35 (10 + inset 1 + 5)
      {15, 15, panel},  // just outside inner
      {35, 35, inner},     {36, 36, panel}, {109, 109, panel}, {110, 110, nullptr},  // the root is never the answer
      {160, 20, behind},  // the glass above does not take the mouse
      {299, 199, nullptr},
  };
  // Right and bottom edges are exclusive. The panel covers 10..109, so (109, 109) still hits it
  // and (110, 110) falls through to the root, which is reported as null.
  for (const auto& c : cases) EXPECT_EQ(root.hitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
  inner->Enabled = false;  // disabled controls are hit like enabled ones
  EXPECT_EQ(root.hitTest(16, 16), inner);
  (void)glass;
}

TEST(Tree, LookupsOffsetsInheritanceAndZOrder) {
  Ctl root;
  root.resize(100, 100);
  root.Color = vcl::rgb(1, 2, 3);
  root.Font.name = u"Root";
  Ctl* a = add(&root, "a", 10, 20, 50, 50);
  a->clientInset = 2;
  Ctl* b = add(a, "b", 3, 4, 10, 10);
  // Shares its name with the nested b but comes after a in the root's list. The search goes down
  // into a before it reaches this sibling, so the nested one is found.
  Ctl* twin = add(&root, "b", 0, 0, 1, 1);
  EXPECT_EQ(root.findByName("b"), b);  // depth-first, pre-order
  EXPECT_EQ(root.findByName("zzz"), nullptr);
  // The offset sums the control's own position, its parent's position and the parent's inset: 15
  // across and 26 down.
  EXPECT_EQ(b->formOffset().x, 10 + 3 + 2);
  EXPECT_EQ(b->formOffset().y, 20 + 4 + 2);
  b->ParentColor = true;
  a->ParentColor = true;
  // Both b and a defer to their parent, so the lookup climbs two levels to the root. Once a stops
  // deferring below, the climb ends at a.
  EXPECT_EQ(b->effectiveColor(), vcl::rgb(1, 2, 3));
  a->ParentColor = false;
  a->Color = vcl::rgb(9, 9, 9);
  EXPECT_EQ(b->effectiveColor(), vcl::rgb(9, 9, 9));
  // Fonts climb in the same way, but the switch is ownFont on the control and not a ParentFont
  // field.
  EXPECT_EQ(b->effectiveFont().name, u"Root");
  a->ownFont = true;
  a->Font.name = u"A";
  EXPECT_EQ(b->effectiveFont().name, u"A");
  a->Visible = false;
  // b's own Visible was not touched; showing depends on the ancestors too. The enabled check below
  // works alike, and click refuses to run under a disabled root.
  EXPECT_FALSE(b->isShowing());
  root.Enabled = false;
  EXPECT_FALSE(b->isEnabledInTree());
  EXPECT_FALSE(b->click());
  a->bringToFront();
  // The last child is the topmost, so bringing a to the front moves it to the end of the list and
  // leaves twin first.
  EXPECT_EQ(root.children.back().get(), a);
  EXPECT_EQ(root.children.front().get(), twin);
  // Adopting moves the child with its subtree.
  twin->addChild(b);
  // The parent pointer and both child lists must change together, since the child lists own the
  // controls and b may be in just one of them.
  EXPECT_EQ(b->parent, twin);
  EXPECT_TRUE(a->children.empty());
}

TEST(Tree, SetBoundsKeepsNegativeSizes) {
  Ctl root;
  Ctl* c = add(&root, "c", 1, 2, 30, 40);
  int resized = 0;
  c->onResize = [&](Ctl*) { ++resized; };
  // A negative width or height means "keep the current one": the width stays 30 while the height
  // goes from 40 to 50, which is the one size change counted below.
  c->setBounds(5, 6, -1, 50);
  EXPECT_EQ(geo(c), (Geometry{5, 6, 30, 50}));
  c->setBounds(7, 8, -1, -1);
  EXPECT_EQ(geo(c), (Geometry{7, 8, 30, 50}));
  EXPECT_EQ(resized, 1);
}

TEST(Load, CommonProperties) {
  Node n("TPanel", "pnl");
  n.prop("Left", integer(4))
      .prop("Top", integer(5))
      .prop("Width", integer(60))
      .prop("Align", ident(u"alRight"))
      .prop("Anchors", set({u"akRight", u"akBottom", u"akSideways"}))
      .prop("Color", ident(u"clRed"))
      .prop("ParentColor", boolean(false))
      .prop("Font.Name", string(u"Arial"))
      .prop("Font.Style", set({u"fsBold", u"fsStrikeOut"}))
      .prop("Caption", string(u"Hello"))
      .prop("Hint", string(u"Tip"))
      .prop("ShowHint", boolean(true))
      .prop("Tag", integer(77))
      .prop("Cursor", ident(u"crHandPoint"))
      .prop("PopupMenu", ident(u"pmMain"));
  Ctl c;
  // The node has a Width but no Height, so the 33 set here has to survive the load while the 0 is
  // replaced by 60.
  c.resize(0, 33);
  c.load(*n);
  EXPECT_EQ(c.className, "TPanel");
  EXPECT_EQ(c.name, "pnl");
  EXPECT_EQ(geo(&c), (Geometry{4, 5, 60, 33}));  // Height keeps the current value
  EXPECT_EQ(c.Align, vcl::Align::Right);
  // The unknown member akSideways is dropped without spoiling the two known ones.
  EXPECT_EQ(c.Anchors, vcl::Anchor::Right | vcl::Anchor::Bottom);
  EXPECT_EQ(c.Color, vcl::rgb(255, 0, 0));
  EXPECT_FALSE(c.ParentColor);
  // Font properties without a ParentFont make the font the control's own. The node gives no height
  // or colour, so the next two checks read the defaults.
  EXPECT_TRUE(c.ownFont);
  EXPECT_EQ(c.Font.name, u"Arial");
  EXPECT_EQ(c.Font.height, -11);
  EXPECT_EQ(c.Font.color, vcl::systemColor(8));
  EXPECT_TRUE(c.Font.bold);
  EXPECT_TRUE(c.Font.strikeOut);
  EXPECT_FALSE(c.Font.italic);
  EXPECT_EQ(c.Caption, u"Hello");
  EXPECT_EQ(c.Hint, u"Tip");
  EXPECT_TRUE(c.ShowHint);
  EXPECT_FALSE(c.ParentShowHint);  // ShowHint present without ParentShowHint
  EXPECT_EQ(c.Tag, 77);
  EXPECT_EQ(c.Cursor, -21);
  EXPECT_EQ(c.popupMenuName, "pmMain");
}

TEST(Load, DefaultsFontInheritanceAndFallbacks) {
  Ctl plain;
  plain.load(*Node("TLabel", "l"));
  EXPECT_EQ(plain.Anchors, vcl::Anchor::Left | vcl::Anchor::Top);
  EXPECT_FALSE(plain.ShowHint);
  EXPECT_TRUE(plain.ParentShowHint);
  EXPECT_FALSE(plain.ownFont);
  EXPECT_EQ(plain.Align, vcl::Align::None);
  EXPECT_EQ(plain.Cursor, 0);
  EXPECT_TRUE(plain.Visible && plain.Enabled);

  Ctl parentFont;
  parentFont.load(*Node("TLabel", "l").prop("ParentFont", boolean(true)).prop("Font.Style", set({u"fsBold"})));
  // ParentFont set to true wins even though the node also carries a font style.
  EXPECT_FALSE(parentFont.ownFont);

  Ctl unknown;
  unknown.load(*Node("TLabel", "l")
                    .prop("Align", ident(u"alMiddle"))
                    .prop("Cursor", ident(u"crBanana"))
                    .prop("Anchors", set({}))
                    .prop("Color", integer(0x1FFFFFFF))
                    .prop("ParentColor", boolean(true)));
  EXPECT_EQ(unknown.Align, vcl::Align::None);
  EXPECT_EQ(unknown.Cursor, 0);
  // An empty set is not the same as a missing property: it clears the anchors, while a node
  // without Anchors gets Left and Top.
  EXPECT_TRUE(unknown.Anchors.empty());
  EXPECT_EQ(unknown.Color, 0u);  // the "none" family keeps the current colour
  EXPECT_TRUE(unknown.ParentColor);

  Ctl numeric;
  numeric.load(*Node("TLabel", "l").prop("Cursor", integer(-9)).prop("Visible", ident(u"true")));
  // A number is taken as the cursor value directly, without a lookup by name.
  EXPECT_EQ(numeric.Cursor, -9);
  EXPECT_FALSE(numeric.Visible);  // only the identifier "True" is true
}

TEST(Load, HintsPassThroughTranslationUnchangedWhileAFormBuilds) {
  int saved = app::uiLanguage;
  app::uiLanguage = 1;
  {
    // The scope object marks a form as being built for as long as it lives. The inner braces end
    // it before the language is put back.
    app::FormBuildScope building;
    Ctl c;
    c.load(*Node("TLabel", "l").prop("Hint", string(u"Already translated")));
    EXPECT_EQ(c.Hint, u"Already translated");
  }
  // The language is a global shared with later tests. The check above is an EXPECT, which does not
  // leave the function, so this line runs even when it fails.
  app::uiLanguage = saved;
}

}  // namespace
