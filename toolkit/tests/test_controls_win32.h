// Control classes of the toolkit tests and their factory, plus helpers that drive a form's window
// with posted messages and wait for what follows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/native.h"
#include "toolkit/scroll_ctl.h"

namespace vcltest {

// A box filled with its colour and its caption drawn in its font (right-aligned for right-to-left
// text); it counts its events.
struct TestBox : vcl::Ctl {
  int clicks = 0, dblClicks = 0, downs = 0, ups = 0, enters = 0, leaves = 0, contexts = 0, wheels = 0;
  TestBox();
  void paint(HDC dc, int x, int y) override;
  void mouseWheel(int delta) override { ++wheels; }
};
// Lets the mouse through to what lies behind.
struct TestGlass : vcl::Ctl {
  bool acceptsMouse() override { return false; }
};
// A scrolling box whose content height is its Tag.
struct TestScroll : vcl::ScrollCtl {
  void load(const vcl::FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
};
// A virtual list of Tag rows, each drawn as its Caption and number.
struct TestList : vcl::VList {
  TestList();
  void load(const vcl::FormNode& node) override;
};
// The pictures of the image list its "Images" names, one below the other.
struct TestIcons : vcl::Ctl {
  std::string imagesName;
  vcl::ImageList* images = nullptr;
  void load(const vcl::FormNode& node) override;
  void resolveLinks() override;
  void paint(HDC dc, int x, int y) override;
};
// The emoji whose code is its Tag, animated, and the same emoji as a pack bitmap below it.
struct TestEmoji : vcl::Ctl {
  void paint(HDC dc, int x, int y) override;
};

// A native control over a single-line EDIT window, placed over its rectangle; it records the
// notification codes it is sent.
struct TestNative : vcl::Native {
  std::vector<int> codes;
  void createWindow() override;
  void syncWindow() override;
  bool onCommand(int code) override {
    codes.push_back(code);
    return true;
  }
};

// Registers the factory of the classes above; starts graphics and loads the pack once.
void setUpToolkit();

// Posts a message and dispatches until the queue is empty.
void post(HWND w, UINT msg, WPARAM wp, LPARAM lp);
void mouse(HWND w, UINT msg, int x, int y, WPARAM keys = 0);
// Dispatches messages for about ms milliseconds (or until done returns true).
bool pumpFor(int ms, const std::function<bool()>& done = nullptr);
// Runs fn once after ms milliseconds, from whatever message loop is running.
void after(int ms, std::function<void()> fn);

// A pixel of a PNG file (0x00RRGGBB), read back through GDI+.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool load(const std::wstring& path);
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
};
inline uint32_t rgbOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Where test artifacts go (created), with a trailing separator.
std::wstring artifactDir();

}  // namespace vcltest
