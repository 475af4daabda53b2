/*
 * Builds short wide strings for display from the Windows clock, a server time stamp, the program
 * file's version resource and UTF-8 bytes, falling back to the current time or a fixed name on
 * failure.
 */
#include "core/display_texts_win32.h"

#include <windows.h>

#include <vector>

#include "base/text_win32.h"
#include "core/display_texts.h"

namespace app {

std::wstring localTimeText() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return toWide(clockText(t.wHour, t.wMinute));
}

std::wstring isoUtcToLocalTime(std::string_view text) {
  auto t = readIsoTimestamp(text);
  // SYSTEMTIME holds 16-bit fields; anything outside their calendar ranges cannot convert.
  if (!t || t->year < 1601 || t->year > 30827 || t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 ||
      t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59 || t->second < 0 || t->second > 59)
    return localTimeText();
  SYSTEMTIME utc{};
  // The range check above lets these casts to 16 bits keep their values.
  utc.wYear = WORD(t->year);
  utc.wMonth = WORD(t->month);
  utc.wDay = WORD(t->day);
  utc.wHour = WORD(t->hour);
  utc.wMinute = WORD(t->minute);
  utc.wSecond = WORD(t->second);
  SYSTEMTIME local{};
  // The null zone means the active Windows time zone. The range check ignores month lengths, so
  // failure is still handled here.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return localTimeText();
  return toWide(clockText(local.wHour, local.wMinute));
}

std::wstring appVersion() {
  wchar_t self[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A result of MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return L"Ivra";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  if (size == 0) return L"Ivra";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(self, 0, size, data.data())) return L"Ivra";
  // Points into data, which must outlive its use.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return L"Ivra";
  // 0x00020005 and 0x00010007 give "2.5.1"; the lowest word, 7, is dropped.
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS));
}

std::wstring utf8ToWideRepaired(std::string_view bytes) { return toWide(utf8ToUtf16Repaired(bytes)); }

}  // namespace app
