/*
 * Renders to a PNG and answers with the process exit code. The sheet mode draws into a memory
 * bitmap, one cell per named picture, taking geometry and label text from the sheet layout
 * functions. The form mode has the toolkit load, centre and save a pack form, and gives each
 * failure its own code.
 */
#include "program/picture_modes_win32.h"

#include <windows.h>

#include <string>

#include "base/text.h"
#include "core/exit_codes.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "program/picture_sheet.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"

namespace app {

int runPictureSheetMode(const ArgVector& argv) {
  // With no picture named nothing is drawn or written; past this line count is at least 1.
  if (argv.size() < 4) return kExitOk;
  const std::u16string& outPath = argv[2];
  const size_t count = argv.size() - 3;
  const int height = sheetHeight(count);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSheetWidth;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP sheet = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!sheet) {
    // The section can be missing because the DC itself failed, so the DC is deleted only if it
    // exists.
    if (dc) DeleteDC(dc);
    return kExitOk;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, sheet);
  vcl::fillRect(dc, 0, 0, kSheetWidth, height, RGB(205, 215, 245));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < count; ++i) {
    const std::string name = utf16ToUtf8(argv[3 + i]);
    const SheetCell cell = sheetCell(i);
    vcl::Bitmap* picture = vcl::getPackBitmap(name);
    // A name the pack lacks leaves its cell empty under a "(none)" label.
    if (picture) vcl::blendBitmap(picture, dc, cell.x, cell.y + 20, 255, false);
    const std::u16string label =
        utf8ToUtf16(sheetLabel(name, picture != nullptr, picture ? picture->width : 0, picture ? picture->height : 0));
    const std::wstring text(label.begin(), label.end());
    TextOutW(dc, cell.x, cell.y + 2, text.c_str(), int(text.size()));
  }
  // GDI batches drawing calls; the flush completes the pixels before the sheet is saved.
  GdiFlush();
  // The old objects go back first, since a bitmap still selected into a DC cannot be deleted.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  vcl::saveBitmapPng(sheet, outPath);  // a failed save is not reported
  DeleteObject(sheet);
  DeleteDC(dc);
  return kExitOk;
}

int runFormSnapshotMode(const LaunchOptions& options) {
  vcl::installControlClasses();
  vcl::Form form;
  if (!form.loadFromPack(utf16ToUtf8(options.snapshotForm), nullptr)) return kExitSnapshotFormMissing;
  form.centerOver(nullptr);
  return form.snapshot(options.snapshotPath) ? kExitOk : kExitSnapshotNotSaved;
}

}  // namespace app
