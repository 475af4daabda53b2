// Loads the smoke DLL from the test's folder by name and calls its exports by plain name.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using CallFn = int32_t (*)(uint64_t, const uint8_t*, uint32_t, uint8_t**, uint32_t*);
using CreateFn = uint64_t (*)();
using FreeFn = void (*)(uint8_t*, uint32_t);

// The executable's folder with its trailing separator kept, so a file name can be appended
// directly. Without any separator, npos + 1 wraps to 0 and the whole string is returned.
std::wstring moduleDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/") + 1);
}

TEST(SmokeDll, ExportsResolveByUndecoratedNameAndOrdinal) {
  // The altered search path needs a full path, and makes the loader look for the DLL's own imports
  // in the DLL's folder.
  HMODULE lib = LoadLibraryExW((moduleDir() + L"ivra_smoke.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(lib, nullptr) << GetLastError();
  auto call = reinterpret_cast<CallFn>(reinterpret_cast<void*>(GetProcAddress(lib, "smoke_call")));
  auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "smoke_create")));
  auto release = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(lib, "smoke_free")));
  ASSERT_TRUE(call && create && release);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(1))), reinterpret_cast<void*>(call));
  // A leading underscore is how 32-bit C names are decorated; that form must not be exported.
  EXPECT_EQ(GetProcAddress(lib, "_smoke_call"), nullptr);

  uint64_t h = create();
  uint8_t* reply = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(call(h, reinterpret_cast<const uint8_t*>("abc"), 3, &reply, &len), 0);
  ASSERT_EQ(len, 32u);
  static const uint8_t expect[4] = {0xba, 0x78, 0x16, 0xbf};  // SHA-256("abc") begins so
  EXPECT_EQ(memcmp(reply, expect, 4), 0);
  release(reply, len);
  // smoke_create returns 1, so h + 1 is an unknown handle and gives 2. The outputs are cleared
  // before that check, so reply no longer holds the released pointer.
  EXPECT_EQ(call(h + 1, nullptr, 0, &reply, &len), 2);
  EXPECT_EQ(reply, nullptr);
  FreeLibrary(lib);
}

TEST(SmokeDll, NeedsNoMingwRuntimeBesideIt) {
  // Static runtimes: the DLL must not import libgcc, libstdc++ or winpthread DLLs.
  HMODULE lib = LoadLibraryExW((moduleDir() + L"ivra_smoke.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  // The flag above maps the DLL without loading what it imports, so an unwanted import is reported
  // by name below instead of failing the load.
  ASSERT_NE(lib, nullptr);
  auto* base = reinterpret_cast<const uint8_t*>(lib);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  // An entry with Name 0 ends the table; the addresses in it are offsets from the mapped base.
  for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    std::string name = reinterpret_cast<const char*>(base + imp->Name);
    for (auto& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name.find("libgcc"), std::string::npos) << name;
    EXPECT_EQ(name.find("libstdc++"), std::string::npos) << name;
    EXPECT_EQ(name.find("pthread"), std::string::npos) << name;
    EXPECT_EQ(name.find("libcrypto"), std::string::npos) << name;
  }
  FreeLibrary(lib);
}

}  // namespace
