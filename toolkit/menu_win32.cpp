#include <windows.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/font.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {
namespace {

bool roomStyle(const MenuDrawData* d) {
  return d && d->menu && d->menu->ownerForm && d->menu->ownerForm->resourceName == "TFRMMAIN" &&
         d->item->onDrawItemName == "MenuDrawItem";
}

HFONT menuFont() {
  static HFONT font = [] {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
      if (HFONT f = CreateFontIndirectW(&ncm.lfMenuFont)) return f;
    }
    return HFONT(GetStockObject(DEFAULT_GUI_FONT));
  }();
  return font;
}

SIZE textExtent(HDC dc, HFONT font, const std::u16string& text) {
  SIZE s{};
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring w(text.begin(), text.end());
  if (w.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    s.cy = tm.tmHeight;
  } else {
    GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &s);
  }
  SelectObject(dc, old);
  return s;
}

void measureRoomStyle(MEASUREITEMSTRUCT* mis, const MenuDrawData* d) {
  HDC dc = GetDC(d->owner);
  const MenuItem* item = d->item;
  SIZE text = textExtent(dc, menuItemFont(10), item->caption);
  int width = text.cx, height = 0;
  HTHEME theme = IsAppThemed() ? OpenThemeData(d->owner, L"MENU") : nullptr;
  if (theme) {
    SIZE check{};
    GetThemePartSize(theme, dc, MENU_POPUPCHECK, item->Enabled ? MC_CHECKMARKNORMAL : MC_CHECKMARKDISABLED, nullptr,
                     TS_TRUE, &check);
    if (d->images) {
      check.cx = std::max<LONG>(check.cx, d->images->Width);
      check.cy = std::max<LONG>(check.cy, d->images->Height);
    }
    MARGINS checkContent{}, gutter{}, itemMargins{};
    GetThemeMargins(theme, dc, MENU_POPUPCHECK, 0, TMT_CONTENTMARGINS, nullptr, &checkContent);
    GetThemeMargins(theme, dc, MENU_POPUPCHECKBACKGROUND, 0, TMT_SIZINGMARGINS, nullptr, &gutter);
    GetThemeMargins(theme, dc, MENU_POPUPITEM, 0, TMT_SIZINGMARGINS, nullptr, &itemMargins);
    SIZE gutterSize{}, arrow{};
    GetThemePartSize(theme, dc, MENU_POPUPGUTTER, 0, nullptr, TS_TRUE, &gutterSize);
    GetThemePartSize(theme, dc, MENU_POPUPSUBMENU, 0, nullptr, TS_TRUE, &arrow);
    width += check.cx + checkContent.cxLeftWidth + checkContent.cxRightWidth + gutterSize.cx + gutter.cxLeftWidth +
             gutter.cxRightWidth + itemMargins.cxLeftWidth + itemMargins.cxRightWidth + arrow.cx;
    if (item->separator) {
      SIZE sep{};
      MARGINS sepMargins{};
      GetThemePartSize(theme, dc, MENU_POPUPSEPARATOR, 0, nullptr, TS_TRUE, &sep);
      GetThemeMargins(theme, dc, MENU_POPUPSEPARATOR, 0, TMT_SIZINGMARGINS, nullptr, &sepMargins);
      height = sep.cy + sepMargins.cyTopHeight + sepMargins.cyBottomHeight;
    } else {
      height = check.cy + checkContent.cyTopHeight + checkContent.cyBottomHeight;
    }
    CloseThemeData(theme);
  } else if (item->separator) {
    width += 5;
    height = 8;
  } else if (d->images) {
    width += d->images->Width + 22;
    height = d->images->Height + 3;
  } else {
    height = GetSystemMetrics(SM_CYMENU);
  }
  if (item->onMeasureItemName == "MenuItem1MeasureItem") height = item->separator ? 3 : 28;
  if (item->onMeasureItemName == "MenuItem1MeasureItem" || item->onMeasureItemName == "MnuNoSoundWTalkMeasureItem")
    width += 30;
  if (!item->separator && item->ImageIndex >= 0) height = std::max(height, 28);
  ReleaseDC(d->owner, dc);
  mis->itemWidth = UINT(std::max(width, 1));
  mis->itemHeight = UINT(std::max(height, 1));
}

void drawRoomStyle(const DRAWITEMSTRUCT* dis, const MenuDrawData* d) {
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  const MenuItem* item = d->item;
  bool selected = dis->itemState & ODS_SELECTED;
  bool disabled = dis->itemState & (ODS_GRAYED | ODS_DISABLED);
  bool rtl = d->menu && d->menu->rightToLeft;
  Form* form = d->menu ? d->menu->ownerForm : nullptr;
  fillRect(dc, r.left, r.top, r.right, r.bottom, selected ? menuHighlightColor(form) : GetSysColor(COLOR_MENU));
  if (item->separator) {
    fillRect(dc, r.left + 28, r.bottom - 2, r.right, r.bottom - 1, rgb(192, 192, 192));
    return;
  }
  int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  HFONT textFont = menuItemFont(10);
  if (item->Checked) {
    HFONT checkFont = menuItemFont(12);
    SIZE w = textExtent(dc, textFont, u"W");
    int top = r.top + (r.bottom - r.top - w.cy) / 2;
    RECT cr{rtl ? r.right - 22 : r.left + 8, top, 0, r.bottom};
    cr.right = cr.left + 22;
    drawText(dc, u"\u2714", cr, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT, checkFont, 0);
  }
  RECT tr = rtl ? RECT{r.left + 10, r.top, r.right - 33, r.bottom} : RECT{r.left + 33, r.top, r.right - 10, r.bottom};
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT);
  drawText(dc, item->caption, tr, format, textFont, disabled ? rgb(192, 192, 192) : 0);
  RestoreDC(dc, saved);
  ImageList* icons = form ? form->findImageList("ILMenuX") : nullptr;
  if (icons && item->ImageIndex >= 0 && item->ImageIndex < icons->count()) {
    int x = rtl ? r.right - icons->Width : r.left;
    int y = r.top + (r.bottom - r.top - icons->Height) / 2;
    icons->draw(dc, item->ImageIndex, x, y, 255);
  }
}

void drawDefaultStyle(const DRAWITEMSTRUCT* dis, const MenuDrawData* d) {
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  const MenuItem* item = d->item;
  bool selected = dis->itemState & ODS_SELECTED;
  bool disabled = dis->itemState & (ODS_GRAYED | ODS_DISABLED);
  int mid = (r.top + r.bottom) / 2;
  fillRect(dc, r.left, r.top, r.right, r.bottom, rgb(240, 240, 240));
  fillRect(dc, r.left, r.top, r.left + 26, r.bottom, rgb(246, 246, 246));
  if (item->separator) {
    fillRect(dc, r.left + 28, mid, r.right - 2, mid + 1, rgb(215, 215, 215));
    return;
  }
  if (selected)
    fillRect(dc, r.left + 2, r.top, r.right - 2, r.bottom, disabled ? rgb(222, 222, 222) : rgb(145, 201, 247));
  if (item->Checked) {
    fillRect(dc, r.left + 3, r.top + 2, r.left + 25, r.bottom - 2, selected ? rgb(180, 215, 245) : rgb(205, 228, 247));
    frameRect(dc, r.left + 3, r.top + 2, r.left + 25, r.bottom - 2, rgb(98, 162, 228));
  }
  Color textColor = disabled ? rgb(150, 150, 150) : 0;
  if (d->images && item->ImageIndex >= 0 && item->ImageIndex < d->images->count()) {
    int x = r.left + (28 - d->images->Width) / 2;
    int y = r.top + (r.bottom - r.top - d->images->Height) / 2;
    d->images->draw(dc, item->ImageIndex, x, y, disabled ? 100 : 255);
  } else if (item->Checked) {
    HPEN pen = CreatePen(PS_SOLID, 2, disabled ? rgb(150, 150, 150) : 0);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, r.left + 10, mid, nullptr);
    LineTo(dc, r.left + 13, mid + 3);
    LineTo(dc, r.left + 19, mid - 4);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  RECT tr{r.left + 32, r.top, r.right - 18, r.bottom};
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (hasRtlText(item->caption) ? DT_RTLREADING : 0);
  drawText(dc, item->caption, tr, format, menuFont(), textColor);
  if (!item->items.empty()) {
    for (int i = 0; i < 4; ++i) fillRect(dc, r.right - 12 + i, mid - 4 + i, r.right - 11 + i, mid + 5 - i, textColor);
  }
}

}  // namespace

HMENU MenuBuild::buildLevel(const std::vector<MenuEntry>& entries) {
  HMENU h = CreatePopupMenu();
  for (const MenuEntry& e : entries) {
    MenuItem* item = e.item;
    UINT flags = 0;
    const void* data = nullptr;
    std::wstring text(item->caption.begin(), item->caption.end());
    if (item->ownerDrawn()) {
      auto d = std::make_unique<MenuDrawData>();
      d->item = item;
      d->images = e.images;
      d->menu = menu;
      d->owner = owner;
      data = d.get();
      drawData.push_back(std::move(d));
      flags |= MF_OWNERDRAW;
    }
    if (item->separator) {
      AppendMenuW(h, MF_SEPARATOR | flags, 0, flags ? static_cast<LPCWSTR>(data) : nullptr);
      continue;
    }
    if (item->Checked) flags |= MF_CHECKED;
    if (!item->Enabled) flags |= MF_GRAYED | MF_DISABLED;
    LPCWSTR content = (flags & MF_OWNERDRAW) ? static_cast<LPCWSTR>(data) : text.c_str();
    if (e.sub.empty() && item->items.empty()) {
      commands[e.commandId] = item;
      AppendMenuW(h, MF_STRING | flags, UINT_PTR(e.commandId), content);
    } else {
      HMENU sub = buildLevel(e.sub);
      AppendMenuW(h, MF_POPUP | flags, UINT_PTR(sub), content);
    }
  }
  return h;
}

HMENU MenuBuild::buildMenu(PopupMenu& popup, HWND ownerWindow) {
  menu = &popup;
  owner = ownerWindow;
  return buildLevel(planMenuLevel(popup.items, popup.images, nextId));
}

HFONT menuItemFont(int points) {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  Font f;
  f.name = u"Tahoma";
  f.height = -MulDiv(points, dpi, 72);
  return f.handle();
}

Color menuHighlightColor(const Form* form) {
  if (!form || form->accentColor == 0xFFFFFFFFu) return GetSysColor(COLOR_HIGHLIGHT);
  WORD h = 0, l = 0, s = 0;
  ColorRGBToHLS(form->accentColor, &h, &l, &s);
  return ColorHLSToRGB(h, 190, s);
}

void measureMenuItem(MEASUREITEMSTRUCT* mis) {
  auto* d = reinterpret_cast<const MenuDrawData*>(mis->itemData);
  if (!d || !d->item) {
    mis->itemWidth = 1;
    mis->itemHeight = 1;
    return;
  }
  if (roomStyle(d)) {
    measureRoomStyle(mis, d);
    return;
  }
  if (d->item->separator) {
    mis->itemWidth = 20;
    mis->itemHeight = 7;
    return;
  }
  HDC dc = GetDC(nullptr);
  SIZE s = textExtent(dc, menuFont(), d->item->caption);
  ReleaseDC(nullptr, dc);
  mis->itemWidth = UINT(std::max<LONG>(s.cx + 66, 1));
  mis->itemHeight = UINT(std::max<LONG>(s.cy + 8, 22));
}

void drawMenuItem(const DRAWITEMSTRUCT* dis) {
  auto* d = reinterpret_cast<const MenuDrawData*>(dis->itemData);
  if (!d || !d->item) return;
  if (roomStyle(d)) {
    drawRoomStyle(dis, d);
  } else {
    drawDefaultStyle(dis, d);
  }
}

void PopupMenu::popup(HWND owner, int screenX, int screenY) {
  if (onPopup) onPopup();
  if (!images && !imagesName.empty() && ownerForm) images = ownerForm->findImageList(imagesName);
  MenuBuild build;
  build.menu = this;
  build.owner = owner;
  std::vector<MenuEntry> plan = planMenuLevel(items, images, build.nextId);
  HMENU h = build.buildLevel(plan);
  if (!plan.empty()) {
    SetForegroundWindow(owner);
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | (rightToLeft ? TPM_LAYOUTRTL : 0);
    int id = int(TrackPopupMenu(h, flags, screenX, screenY, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    auto it = build.commands.find(id);
    MenuItem* chosen = it == build.commands.end() ? nullptr : it->second;
    DestroyMenu(h);
    if (chosen && chosen->onClick) chosen->onClick(chosen);
  } else {
    DestroyMenu(h);
  }
}

void PopupMenu::popupAt(Ctl* control, int offset) {
  if (!control || !control->form || !control->form->hwnd) return;
  Ctl::Point o = control->formOffset();
  POINT pt{o.x, o.y + offset};
  ClientToScreen(control->form->hwnd, &pt);
  popup(control->form->hwnd, pt.x, pt.y);
}

}  // namespace vcl
