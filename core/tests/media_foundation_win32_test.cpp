#include <gtest/gtest.h>

#include <windows.h>
#include <delayimp.h>
#include <mfapi.h>

#include <string>

#include "core/media_foundation_win32.h"

extern "C" int WINAPI ivraDelayProbe();

namespace {

std::wstring modulePath(HMODULE m) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(m, buf, MAX_PATH);
  return std::wstring(buf, n);
}

std::wstring lower(std::wstring s) {
  CharLowerBuffW(s.data(), DWORD(s.size()));
  return s;
}

std::wstring systemDir() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return lower(std::wstring(buf, n));
}

// First in the program, before anything has loaded a Media Foundation library: the ordinary
// search would find the look-alike beside the program, so only the hook leads to the real one.
TEST(MediaFoundation, DelayLoadedCallsReachTheSystemLibrary) {
  HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
  EXPECT_NE(hr, HRESULT(0x1BADF00D));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(MFShutdown(), S_OK);
}

TEST(MediaFoundation, LoadsOnlyFromTheSystemDirectory) {
  // The test's own folder (also the current directory) holds a look-alike mfplat.dll.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring besideUs = self;
  besideUs = besideUs.substr(0, besideUs.find_last_of(L'\\')) + L"\\mfplat.dll";
  ASSERT_NE(GetFileAttributesW(besideUs.c_str()), INVALID_FILE_ATTRIBUTES) << "fixture missing";

  const app::MfModules& m = app::mfModules();
  ASSERT_NE(m.mfplat, nullptr);
  ASSERT_NE(m.mf, nullptr);
  ASSERT_NE(m.mfreadwrite, nullptr);
  EXPECT_EQ(GetProcAddress(m.mfplat, "IvraFakeLibraryMarker"), nullptr);
  for (HMODULE h : {m.mfplat, m.mf, m.mfreadwrite}) EXPECT_EQ(lower(modulePath(h)).rfind(systemDir(), 0), 0u);
  EXPECT_EQ(&app::mfModules(), &m);  // loaded once

  EXPECT_EQ(app::loadSystemLibrary(L"ivra-no-such-library.dll"), nullptr);
}

TEST(MediaFoundation, AvailabilityTests) {
  EXPECT_TRUE(app::cameraApiAvailable());
  EXPECT_TRUE(app::audioDecodeApiAvailable());
}

TEST(MediaFoundation, OtherLibrariesKeepTheOrdinaryPath) {
  DelayLoadInfo other{};
  other.cb = sizeof other;
  other.szDll = "ivra_delay_probe.dll";
  EXPECT_EQ(app::delayLoadHook(dliNotePreLoadLibrary, &other), nullptr);
  DelayLoadInfo plat{};
  plat.cb = sizeof plat;
  plat.szDll = "MFPLAT.dll";
  EXPECT_EQ(app::delayLoadHook(dliNotePreGetProcAddress, &plat), nullptr);  // only the pre-load note
  EXPECT_EQ(reinterpret_cast<HMODULE>(app::delayLoadHook(dliNotePreLoadLibrary, &plat)), app::mfModules().mfplat);
  EXPECT_EQ(ivraDelayProbe(), 42);  // found by the default search beside the program
}

}  // namespace
