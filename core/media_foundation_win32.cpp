/*
 * Loads the three Media Foundation libraries once and shares the handles between the availability
 * tests and the delay-load hook. A test that passes has therefore examined the same modules that
 * later delay-loaded calls are bound to.
 */
#include "core/media_foundation_win32.h"

#include <delayimp.h>

#include <cstring>
#include <string>

namespace app {
namespace {

bool hasExports(HMODULE module, std::initializer_list<const char*> names) {
  // A library that failed to load counts as having no exports.
  if (!module) return false;
  for (const char* n : names)
    if (!GetProcAddress(module, n)) return false;
  return true;
}

}  // namespace

HMODULE loadSystemLibrary(const wchar_t* fileName) {
  wchar_t dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // On success the result is the length without the terminator; for a short buffer it is the size
  // needed, which must not be used as a length.
  if (n == 0 || n > MAX_PATH - 1) return nullptr;
  std::wstring path = std::wstring(dir, n) + L"\\" + fileName;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems that do not know the System32 search flag reject it with this error. The path is
  // absolute, so the retry still names the system directory's file.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

const MfModules& mfModules() {
  // A failed load is remembered too: a null handle stays null until the process ends.
  static const MfModules modules = [] {
    MfModules m;
    m.mfplat = loadSystemLibrary(L"mfplat.dll");
    m.mf = loadSystemLibrary(L"mf.dll");
    m.mfreadwrite = loadSystemLibrary(L"mfreadwrite.dll");
    return m;
  }();
  return modules;
}

FARPROC WINAPI delayLoadHook(unsigned notification, DelayLoadInfo* info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  HMODULE module = nullptr;
  if (_stricmp(info->szDll, "mfplat.dll") == 0)
    module = mfModules().mfplat;
  else if (_stricmp(info->szDll, "mf.dll") == 0)
    module = mfModules().mf;
  else if (_stricmp(info->szDll, "mfreadwrite.dll") == 0)
    module = mfModules().mfreadwrite;
  else
    return nullptr;
  // Returning null here would send the helper to its default library search, so an absent library
  // raises the exception instead.
  if (!module) {
    // As the delay-load helper does: the one argument is the DelayLoadInfo itself.
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), EXCEPTION_NONCONTINUABLE, 1, &argument);
  }
  // For this notification the helper takes the returned pointer as the module handle.
  return reinterpret_cast<FARPROC>(module);
}

bool cameraApiAvailable() {
  static const bool available = [] {
    const MfModules& m = mfModules();
    return hasExports(m.mfplat, {"MFStartup"}) && hasExports(m.mf, {"MFEnumDeviceSources"}) &&
           hasExports(m.mfreadwrite, {"MFCreateSourceReaderFromMediaSource"});
  }();
  return available;
}

bool audioDecodeApiAvailable() {
  static const bool available = [] {
    const MfModules& m = mfModules();
    // mf.dll only has to be loaded here; no export of it is checked.
    return m.mf && hasExports(m.mfplat, {"MFStartup", "MFCreateFile"}) &&
           hasExports(m.mfreadwrite, {"MFCreateSourceReaderFromByteStream"});
  }();
  return available;
}

}  // namespace app

// The delay-load support routine asks this hook before it loads any library.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = app::delayLoadHook;
}
