// Forms loaded from the pack's fixture forms: their window styles and sizes, translation, the
// component links, and the window driven by posted mouse, key and wheel messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/language.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::mouse;
using vcltest::post;
using vcltest::TestBox;

class Forms : public ::testing::Test {
 protected:
  void SetUp() override { vcltest::setUpToolkit(); }
};

std::unique_ptr<vcl::Form> load(const char* name, HWND owner = nullptr) {
  auto f = std::make_unique<vcl::Form>();
  if (!f->loadFromPack(name, owner)) return nullptr;
  return f;
}

SIZE clientSize(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return {r.right, r.bottom};
}

TEST_F(Forms, SizesStylesAndPositions) {
  auto sizes = load("TFRMTKSIZES");
  ASSERT_TRUE(sizes);
  EXPECT_EQ(clientSize(sizes->hwnd).cx, 500);  // ClientWidth wins over Width
  EXPECT_EQ(clientSize(sizes->hwnd).cy, 240);
  EXPECT_EQ(sizes->Position, vcl::FormPosition::Designed);  // an unknown Position text
  LONG style = GetWindowLongW(sizes->hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));  // BorderIcons = []
  sizes->show(SW_SHOWNA);
  RECT wr;
  GetWindowRect(sizes->hwnd, &wr);
  EXPECT_EQ(wr.left, 33);
  EXPECT_EQ(wr.top, 44);

  auto bare = load("TFRMTKBARE");
  ASSERT_TRUE(bare);
  EXPECT_EQ(clientSize(bare->hwnd).cx, 300);
  EXPECT_EQ(clientSize(bare->hwnd).cy, 200);
  EXPECT_EQ(bare->Position, vcl::FormPosition::SystemDefault);
  style = GetWindowLongW(bare->hwnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
            WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME);

  auto dialog = load("TFRMTKMODAL", bare->hwnd);
  ASSERT_TRUE(dialog);
  LONG ex = GetWindowLongW(dialog->hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_DLGMODALFRAME);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);  // owned forms have no taskbar button
  EXPECT_EQ(GetWindow(dialog->hwnd, GW_OWNER), bare->hwnd);
  EXPECT_EQ(dialog->Position, vcl::FormPosition::OwnerCenter);
  EXPECT_EQ(vcl::Form::fromWindow(dialog->hwnd), dialog.get());
  EXPECT_EQ(vcl::Form::fromWindow(GetDesktopWindow()), nullptr);

  // A second createWindow lays out again without another window.
  HWND first = bare->hwnd;
  EXPECT_TRUE(bare->createWindow(nullptr));
  EXPECT_EQ(bare->hwnd, first);
}

TEST_F(Forms, WindowStylesFollowBorderStyleAndIcons) {
  using vcl::BorderIcon;
  using vcl::FormBorderStyle;
  struct Case {
    FormBorderStyle borderStyle;
    vcl::BorderIconSet icons;
    bool onTop;
    DWORD has, lacks, exHas, exLacks;
  } cases[] = {
      {FormBorderStyle::None, vcl::kAllBorderIcons, false, WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0,
       WS_EX_DLGMODALFRAME},
      {FormBorderStyle::Single, vcl::kAllBorderIcons, false, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
      {FormBorderStyle::Sizeable, BorderIcon::SystemMenu | BorderIcon::Minimize, false,
       WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX, WS_MAXIMIZEBOX, 0, 0},
      {FormBorderStyle::Sizeable,
       {},
       true,
       WS_CAPTION | WS_THICKFRAME,
       WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
       WS_EX_TOPMOST,
       0},
      {FormBorderStyle::Dialog, BorderIcon::SystemMenu, false, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_MINIMIZEBOX,
       WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW},
      {FormBorderStyle::ToolWindow, BorderIcon::SystemMenu, false, WS_POPUP | WS_CAPTION, WS_THICKFRAME,
       WS_EX_TOOLWINDOW, WS_EX_DLGMODALFRAME},
      {FormBorderStyle::SizeableToolWindow, {}, false, WS_POPUP | WS_CAPTION, WS_SYSMENU, WS_EX_TOOLWINDOW, 0},
  };
  for (const auto& c : cases) {
    vcl::Form f;
    f.initBlank(u"Styles", 120, 70, c.borderStyle, c.icons);
    f.stayOnTop = c.onTop;
    ASSERT_TRUE(f.createWindow(nullptr));
    DWORD style = DWORD(GetWindowLongW(f.hwnd, GWL_STYLE)), ex = DWORD(GetWindowLongW(f.hwnd, GWL_EXSTYLE));
    const int kind = int(c.borderStyle);
    EXPECT_EQ(style & c.has, c.has) << kind << "/" << c.icons;
    EXPECT_EQ(style & c.lacks, 0u) << kind << "/" << c.icons;
    EXPECT_EQ(ex & c.exHas, c.exHas) << kind << "/" << c.icons;
    EXPECT_EQ(ex & c.exLacks, 0u) << kind << "/" << c.icons;
    EXPECT_EQ(clientSize(f.hwnd).cx, 120);
    EXPECT_EQ(clientSize(f.hwnd).cy, 70);
  }
}

TEST_F(Forms, MissingOrBrokenFormsLeaveTheFormUntouched) {
  vcl::Form f;
  f.Caption = u"untouched";
  EXPECT_FALSE(f.loadFromPack("TFRMNOSUCHFORM", nullptr));
  EXPECT_FALSE(f.loadFromPack("", nullptr));
  EXPECT_EQ(f.hwnd, nullptr);
  EXPECT_EQ(f.Caption, u"untouched");
  EXPECT_TRUE(f.children.empty());
  std::wstring never = vcltest::artifactDir() + L"never.png";
  EXPECT_FALSE(f.snapshot(std::u16string(never.begin(), never.end())));  // no window: nothing written
  EXPECT_EQ(GetFileAttributesW((vcltest::artifactDir() + L"never.png").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Forms, ComponentsLinksAndUnknownClasses) {
  auto f = load("TFRMTKGALLERY");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->resourceName, "TFRMTKGALLERY");
  EXPECT_EQ(f->formClassName, "TFrmTkGallery");
  auto* list = f->findAs<vcltest::TestList>("lstRows");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->itemCount, 10000);
  ASSERT_TRUE(list->popupMenu);
  EXPECT_EQ(list->popupMenu, f->findPopupMenu("pmGallery"));
  EXPECT_EQ(f->findByName("boxUnknown"), nullptr);        // unknown class skipped
  EXPECT_EQ(f->findByName("boxInsideUnknown"), nullptr);  // with its subtree
  EXPECT_EQ(f->nameMap.count("lstRows"), 1u);
  vcl::ImageList* images = f->findImageList("ILGallery");
  ASSERT_TRUE(images);
  ASSERT_EQ(images->count(), 4);
  EXPECT_NE(images->pictures[0], nullptr);
  EXPECT_EQ(images->pictures[1], nullptr);
  EXPECT_NE(images->pictures[2], nullptr);
  auto again = load("TFRMTKGALLERY");  // pictures of pack forms are decoded once
  EXPECT_EQ(again->findImageList("ILGallery")->pictures, images->pictures);
  EXPECT_EQ(vcl::findImageList("TFRMTKGALLERY.ILGallery")->pictures, images->pictures);
  EXPECT_NE(vcl::findImageList("ILGallery"), images);  // the registry keeps a copy of its own
  // Layout: title on top, status at the bottom, icons left, emoji right, the list in between.
  EXPECT_EQ(list->left(), 36);
  EXPECT_EQ(list->top(), 32);
  EXPECT_EQ(list->width(), 480 - 36 - 60);
  EXPECT_EQ(list->height(), 320 - 32 - 22);
  EXPECT_TRUE(vcl::findMenuItem(f->findPopupMenu("pmGallery")->items, "mnuDeep"));
  EXPECT_TRUE(f->findPopupMenu("mmGallery"));
}

TEST_F(Forms, ImageListsOfTheSameNameInTwoForms) {
  auto a = load("TFRMTKLISTA");
  auto b = load("TFRMTKLISTB");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(vcl::findImageList("ILShared")->Width, 20);
  EXPECT_EQ(vcl::findImageList("TFRMTKLISTB.ILShared")->Width, 32);
  EXPECT_EQ(b->findImageList("ILShared")->Width, 32);
  // Deleting the forms leaves the registry copies valid.
  a.reset();
  b.reset();
  EXPECT_EQ(vcl::findImageList("TFRMTKLISTA.ILShared")->Width, 20);
}

TEST_F(Forms, DeepestTreeLoadsAndLaysOut) {
  auto f = load("TFRMTKDEEP");
  ASSERT_TRUE(f);
  vcl::Ctl* deepest = f->findByName("box61");
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->width(), 200);
  EXPECT_EQ(deepest->formOffset().x, 0);
  f->show(SW_SHOWNA);
  std::wstring deep = vcltest::artifactDir() + L"toolkit_deep.png";
  EXPECT_TRUE(f->snapshot(std::u16string(deep.begin(), deep.end())));
}

TEST_F(Forms, TranslatedBeforeTheControlsLoad) {
  int saved = app::uiLanguage;
  app::uiLanguage = 1;
  auto f = load("TFRMTKINPUT");
  auto g = load("TFRMTKGALLERY");
  app::uiLanguage = saved;
  ASSERT_TRUE(f && g);
  // The pass translated the hint; the control's own tr() during loading kept it.
  EXPECT_EQ(f->findByName("btnA")->Hint, u"\u062A\u0644\u0645\u064A\u062D \u0627\u0644\u0632\u0631 \u0623");
  EXPECT_EQ(g->Caption,
            u"\u0645\u0639\u0631\u0636 \u0639\u0646\u0627\u0635\u0631 \u0627\u0644\u0648\u0627\u062C\u0647\u0629");
  auto* menu = g->findPopupMenu("pmGallery");
  EXPECT_EQ(vcl::findMenuItem(menu->items, "mnuMore")->caption, u"\u0627\u0644\u0645\u0632\u064A\u062F");
  // In English the same form keeps its own texts.
  auto e = load("TFRMTKINPUT");
  EXPECT_EQ(e->findByName("btnA")->Hint, u"Hint of A");
}

TEST_F(Forms, BlankFormsWithNativeChildren) {
  vcl::Form f;
  f.initBlank(u"Blank", 160, 90, vcl::FormBorderStyle::Dialog, vcl::BorderIcon::SystemMenu);
  EXPECT_EQ(f.Position, vcl::FormPosition::ScreenCenter);
  EXPECT_EQ(f.width(), 160);
  auto* edit = vcl::addControl<vcltest::TestNative>(&f, 20, 30, 100, 22);
  edit->Color = vcl::rgb(255, 255, 255);
  auto* box = vcl::addControl<TestBox>(&f, 0, 0, 160, 90);
  f.children.front().swap(f.children.back());  // the box first (below), the edit on top
  ASSERT_TRUE(f.createWindow(nullptr));
  ASSERT_TRUE(edit->hwnd);
  EXPECT_EQ(clientSize(f.hwnd).cx, 160);
  EXPECT_TRUE(GetWindowLongW(f.hwnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  EXPECT_EQ(f.nativeMap.at(edit->hwnd), edit);
  EXPECT_EQ(f.hitTest(30, 35), box);  // native controls are never hit-tested
  f.show(SW_SHOWNA);
  RECT er;
  GetWindowRect(edit->hwnd, &er);
  MapWindowPoints(nullptr, f.hwnd, reinterpret_cast<POINT*>(&er), 2);
  EXPECT_EQ(er.left, 20);
  EXPECT_EQ(er.top, 30);
  // Notifications go to the control's onCommand; colour requests get its colour's brush.
  SetWindowTextW(edit->hwnd, L"typed");
  vcltest::pumpFor(10);
  ASSERT_FALSE(edit->codes.empty());
  EXPECT_EQ(edit->codes.back(), EN_CHANGE);
  HDC dc = GetDC(edit->hwnd);
  LRESULT brush = SendMessageW(f.hwnd, WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(edit->hwnd));
  ReleaseDC(edit->hwnd, dc);
  EXPECT_EQ(HBRUSH(brush), vcl::solidBrush(vcl::rgb(255, 255, 255)));
  EXPECT_EQ(vcl::solidBrush(vcl::rgb(255, 255, 255)), vcl::solidBrush(vcl::rgb(255, 255, 255)));
  // Hiding the parent chain hides the window; the snapshot prints the native window in.
  box->Color = vcl::rgb(255, 0, 0);
  std::wstring path = vcltest::artifactDir() + L"toolkit_native.png";
  ASSERT_TRUE(f.snapshot(std::u16string(path.begin(), path.end())));
  vcltest::Png png;
  ASSERT_TRUE(png.load(path));
  EXPECT_EQ(png.at(5, 5), 0xFF0000u);
  EXPECT_NE(png.at(60, 40), 0xFF0000u);  // the edit's own painting
  edit->setVisible(false);
  EXPECT_FALSE(IsWindowVisible(edit->hwnd));
}

class Driven : public Forms {
 protected:
  void SetUp() override {
    Forms::SetUp();
    form = load("TFRMTKINPUT");
    ASSERT_TRUE(form);
    form->show(SW_SHOW);
    SetForegroundWindow(form->hwnd);
    vcltest::pumpFor(50);
    w = form->hwnd;
  }
  TestBox* box(const char* n) { return form->findAs<TestBox>(n); }
  std::unique_ptr<vcl::Form> form;
  HWND w = nullptr;
};

TEST_F(Driven, ClicksFallThroughGlassAndNeedTheReleaseInside) {
  TestBox* a = box("btnA");
  mouse(w, WM_MOUSEMOVE, 20, 20);
  EXPECT_EQ(form->hoveredCtl, a);  // the glass on top lets the mouse through
  EXPECT_EQ(a->enters, 1);
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
  EXPECT_TRUE(a->pressed);
  EXPECT_EQ(form->capturedCtl, a);
  mouse(w, WM_LBUTTONUP, 21, 21);
  EXPECT_EQ(a->clicks, 1);
  EXPECT_FALSE(a->pressed);
  // Press, move off, release elsewhere: mouseUp but no click; the hover moves on afterwards.
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
  mouse(w, WM_MOUSEMOVE, 250, 200, MK_LBUTTON);
  EXPECT_EQ(form->hoveredCtl, a);  // captured: hover stays
  mouse(w, WM_LBUTTONUP, 250, 200);
  EXPECT_EQ(a->ups, 2);
  EXPECT_EQ(a->clicks, 1);
  EXPECT_NE(form->hoveredCtl, a);
  EXPECT_EQ(a->leaves, 1);
  // A double click counts once as a click and once as a double click.
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
  mouse(w, WM_LBUTTONUP, 20, 20);
  mouse(w, WM_LBUTTONDBLCLK, 20, 20, MK_LBUTTON);
  mouse(w, WM_LBUTTONUP, 20, 20);
  EXPECT_EQ(a->dblClicks, 1);
  EXPECT_EQ(a->clicks, 3);
  // A disabled parent chain stops clicks but not presses.
  a->setEnabled(false);
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
  mouse(w, WM_LBUTTONUP, 20, 20);
  EXPECT_EQ(a->clicks, 3);
  EXPECT_EQ(a->downs, 5);
}

TEST_F(Driven, LosingTheCaptureReleasesThePress) {
  TestBox* a = box("btnA");
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
  ASSERT_EQ(form->capturedCtl, a);
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetCapture(other);
  vcltest::pumpFor(10);
  EXPECT_EQ(form->capturedCtl, nullptr);
  EXPECT_FALSE(a->pressed);
  ReleaseCapture();
  DestroyWindow(other);
  mouse(w, WM_LBUTTONUP, 20, 20);  // nothing captured any more: no release, no click
  EXPECT_EQ(a->ups, 0);
  EXPECT_EQ(a->clicks, 0);
}

TEST_F(Driven, PressesOutsideControlsReachTheHookOnly) {
  int hooked = 0;
  vcl::Ctl* target = reinterpret_cast<vcl::Ctl*>(1);
  form->onAnyMouseDown = [&](vcl::Ctl* t) {
    ++hooked;
    target = t;
  };
  mouse(w, WM_LBUTTONDOWN, 395, 5, MK_LBUTTON);
  mouse(w, WM_LBUTTONUP, 395, 5);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(form->capturedCtl, nullptr);
}

// The hint timer (id 2) as the form receives it: when it fired, over which control, and whether the
// form was the foreground window then (tests run side by side under one Wine server, where another
// test's window may hold the foreground that showing the tip needs).
struct HintTimer {
  DWORD at;
  vcl::Ctl* hovered;
  bool foreground;
};

TEST_F(Driven, HintsFollowShowHintUpTheTree) {
  std::vector<HintTimer> fired;
  form->onMessage = [&](UINT msg, WPARAM wp, LPARAM, LRESULT&) {
    if (msg == WM_TIMER && wp == 2) fired.push_back({GetTickCount(), form->hoveredCtl, GetForegroundWindow() == w});
    // The real pointer of the shared test display is elsewhere: the leave it reports is not ours.
    return msg == WM_MOUSELEAVE;
  };
  auto hover = [&](int x, int y) {
    fired.clear();
    SetForegroundWindow(w);
    mouse(w, WM_MOUSEMOVE, x, y);
    DWORD entered = GetTickCount();
    vcltest::pumpFor(1000, [&] {
      SetForegroundWindow(w);
      return !fired.empty();
    });
    return fired.empty() ? 0u : fired.front().at - entered;
  };
  DWORD waited = hover(110, 20);  // lblInherit: ParentShowHint, and the panel shows hints
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(waited, 550u);  // 600 ms after entering
  EXPECT_EQ(fired[0].hovered, box("lblInherit"));
  if (fired[0].foreground) {
    EXPECT_EQ(form->tooltipCtl, box("lblInherit"));
  }
  hover(210, 20);  // lblOwn: ShowHint false and ParentShowHint false: no timer, no tip
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(form->tooltipCtl, nullptr);  // hidden on the hover change
  hover(20, 20);                         // btnA's own ShowHint
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].hovered, box("btnA"));
  if (fired[0].foreground) {
    EXPECT_EQ(form->tooltipCtl, box("btnA"));
  }
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);  // every press hides it
  EXPECT_EQ(form->tooltipCtl, nullptr);
  mouse(w, WM_LBUTTONUP, 20, 20);
  // A press before the 600 ms have passed stops the timer.
  hover(110, 20);
  fired.clear();
  mouse(w, WM_MOUSEMOVE, 210, 20);
  mouse(w, WM_MOUSEMOVE, 110, 20);
  mouse(w, WM_LBUTTONDOWN, 110, 20, MK_LBUTTON);
  mouse(w, WM_LBUTTONUP, 110, 20);
  vcltest::pumpFor(800);
  EXPECT_TRUE(fired.empty());
}

TEST_F(Driven, RightClickOnAChildOpensTheParentsMenuAfterItsContextEvent) {
  TestBox* inner = box("lblInherit");
  std::vector<std::string> order;
  inner->onContextClick = [&](vcl::Ctl*) { order.push_back("context"); };
  vcl::PopupMenu* menu = form->findPopupMenu("pmPanel");
  ASSERT_TRUE(menu);
  ASSERT_EQ(box("pnlHints")->popupMenu, menu);  // the menu comes after the control in the stream
  menu->onPopup = [&] {
    order.push_back("popup");
    vcltest::after(100, [&] { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); });
  };
  mouse(w, WM_RBUTTONDOWN, 110, 20, MK_RBUTTON);
  mouse(w, WM_RBUTTONUP, 110, 20);
  vcltest::pumpFor(50);
  EXPECT_EQ(order, (std::vector<std::string>{"context", "popup"}));
}

TEST_F(Driven, WheelScrollsTheListAndTheBoxAroundIt) {
  auto* list = form->findAs<vcltest::TestList>("lstInner");
  auto* scroller = form->findAs<vcltest::TestScroll>("scroller");
  ASSERT_TRUE(list && scroller);
  int wheel = 0;
  form->onMouseWheel = [&](int d) { wheel += d; };
  POINT pt{40, 130};  // inside lstInner (20..170, 110..210)
  ClientToScreen(w, &pt);
  post(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(pt.x, pt.y));
  EXPECT_EQ(list->scrollOffset, 60);
  EXPECT_EQ(scroller->scrollOffset, 60);
  EXPECT_EQ(wheel, -120);
}

TEST_F(Driven, NewRowsTakeTheHoverFromThePointer) {
  auto* list = form->findAs<vcltest::TestList>("lstInner");
  POINT pt{40, 110 + 2 * 28 + 5};  // row 2 of lstInner
  mouse(w, WM_MOUSEMOVE, pt.x, pt.y);
  ASSERT_EQ(form->hoveredCtl, list);
  EXPECT_EQ(list->hoveredIndex, 2);
  ClientToScreen(w, &pt);
  SetCursorPos(pt.x, pt.y - 28);  // the pointer is over row 1 now
  list->rowHeight = 14;           // rows shrink
  list->setCount(50, true);
  EXPECT_EQ(list->hoveredIndex, (2 * 28 + 5 - 28) / 14);
  list->hovered = false;  // a list the mouse is not over forgets its hovered row
  list->setCount(50, true);
  EXPECT_EQ(list->hoveredIndex, -1);
}

TEST_F(Driven, KeysGoToTheFocusedListThenTheForm) {
  auto* list = form->findAs<vcltest::TestList>("lstInner");
  std::vector<int> formKeys;
  form->onFormKeyDown = [&](int k) {
    formKeys.push_back(k);
    return true;
  };
  wchar_t typed = 0;
  form->onFormKeyPress = [&](wchar_t& ch) {
    typed = ch;
    return true;
  };
  mouse(w, WM_LBUTTONDOWN, 40, 115, MK_LBUTTON);  // first row; the list takes the keys
  mouse(w, WM_LBUTTONUP, 40, 115);
  EXPECT_EQ(form->focusedCtl, list);
  EXPECT_EQ(list->selectedIndex, 0);
  post(w, WM_KEYDOWN, VK_DOWN, 0);
  post(w, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(list->selectedIndex, 49);
  post(w, WM_KEYDOWN, VK_F5, 0);  // not the list's: the form's
  EXPECT_EQ(formKeys, (std::vector<int>{VK_F5}));
  post(w, WM_CHAR, L'x', 0);
  EXPECT_EQ(typed, L'x');
  mouse(w, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);  // a control without key focus takes it away
  mouse(w, WM_LBUTTONUP, 20, 20);
  EXPECT_EQ(form->focusedCtl, nullptr);
  post(w, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(list->selectedIndex, 49);
}

TEST_F(Driven, CursorsBorderlessEdgesMinimumSizeAndAnchors) {
  mouse(w, WM_MOUSEMOVE, 20, 20);
  EXPECT_EQ(SendMessageW(w, WM_SETCURSOR, WPARAM(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  mouse(w, WM_MOUSEMOVE, 250, 200);
  EXPECT_EQ(SendMessageW(w, WM_SETCURSOR, WPARAM(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), FALSE);

  form->resizableBorderless = true;
  RECT r;
  GetWindowRect(w, &r);
  auto hit = [&](int x, int y) { return SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  EXPECT_EQ(hit(r.right - 3, r.bottom - 3), HTBOTTOMRIGHT);
  EXPECT_EQ(hit(r.left + 2, r.top + 2), HTTOPLEFT);
  EXPECT_EQ(hit(r.left + 100, r.bottom - 6), HTBOTTOM);
  EXPECT_EQ(hit(r.left + 100, r.bottom - 7), HTCLIENT);
  ShowWindow(w, SW_MAXIMIZE);
  GetWindowRect(w, &r);
  EXPECT_EQ(hit(r.right - 3, r.bottom - 3), HTCLIENT);
  ShowWindow(w, SW_RESTORE);

  MINMAXINFO mmi{};
  SendMessageW(w, WM_GETMINMAXINFO, 0, LPARAM(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 200);  // borderless: window size = client size
  EXPECT_EQ(mmi.ptMinTrackSize.y, 150);

  form->setClientSize(450, 330);
  vcltest::pumpFor(20);
  EXPECT_EQ(form->width(), 450);
  TestBox* anchored = box("boxAnchor");
  EXPECT_EQ(anchored->left(), 350);
  EXPECT_EQ(anchored->top(), 280);
}

TEST_F(Driven, CloseQueryKeepsTheFormOpen) {
  form->onCloseQuery = [] { return false; };
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(w));
  int closed = 0;
  form->onCloseQuery = nullptr;
  form->onClose = [&] { ++closed; };  // a non-modal form with onClose keeps its window
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(IsWindow(w));
  int destroyed = 0;
  form->onClose = nullptr;
  form->onDestroy = [&] { ++destroyed; };
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(form->hwnd, nullptr);
  EXPECT_FALSE(form->children.empty());  // the tree stays with the object
}

}  // namespace
