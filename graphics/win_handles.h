// The Win32 handle and rectangle types as opaque names, so that portable headers can mention them
// without the Windows headers. They are the same types <windows.h> declares (STRICT handles); in
// the native tree RECT is a plain struct of our own and no handle is ever made.
#pragma once

#include <cstdint>

struct HDC__;
struct HWND__;
struct HBITMAP__;
struct HFONT__;
struct HBRUSH__;
struct HMENU__;
struct _IMAGELIST;
struct tagRECT;
struct tagMEASUREITEMSTRUCT;
struct tagDRAWITEMSTRUCT;
struct tagNMHDR;
typedef struct HDC__* HDC;
typedef struct HWND__* HWND;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef struct _IMAGELIST* HIMAGELIST;
typedef struct tagRECT RECT;
typedef struct tagMEASUREITEMSTRUCT MEASUREITEMSTRUCT;
typedef struct tagDRAWITEMSTRUCT DRAWITEMSTRUCT;
typedef struct tagNMHDR NMHDR;

#ifdef _WIN32
#define VCL_CALLBACK __stdcall
#else
#define VCL_CALLBACK
struct tagRECT {
  long left, top, right, bottom;
};
#endif

namespace vcl {

// WPARAM, LPARAM and LRESULT as <windows.h> declares them (checked in the Win32 files).
#if defined(_WIN64)
using WParam = unsigned long long;
using LParam = long long;
using LResult = long long;
#elif defined(_WIN32)
using WParam = unsigned int;
using LParam = long;
using LResult = long;
#else
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
#endif

// A colour 0x00BBGGRR (red in the low byte), as COLORREF holds it.
using Color = uint32_t;

constexpr Color rgb(int r, int g, int b) { return Color(r & 255) | (Color(g & 255) << 8) | (Color(b & 255) << 16); }

// A rectangle in pixels, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

}  // namespace vcl
