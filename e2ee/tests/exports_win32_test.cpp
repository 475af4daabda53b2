// The Windows library file itself: undecorated exports with fixed ordinals, and imports only from
// the known system DLLs, which Windows never takes from the library's own folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2ee/tests/library_loader.h"

namespace ivra::e2ee {
namespace {

HMODULE library() {
  std::string error;
  static auto loaded = fixture::loadE2eeLibrary(error);
  EXPECT_TRUE(loaded) << error;
  return loaded ? static_cast<HMODULE>(loaded->module) : nullptr;
}

TEST(LibraryFile, ExportsByNameAndOrdinal) {
  HMODULE lib = library();
  ASSERT_NE(lib, nullptr);
  const char* names[] = {"ivra_e2ee_call", "ivra_e2ee_create", "ivra_e2ee_destroy", "ivra_e2ee_free"};
  for (int ordinal = 1; ordinal <= 4; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    FARPROC byName = GetProcAddress(lib, names[ordinal - 1]);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(ordinal))), reinterpret_cast<void*>(byName));
    std::string decorated = "_";
    decorated += names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(lib, decorated.c_str()), nullptr);
  }
  EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCEA(5)), nullptr);
}

TEST(LibraryFile, ImportsOnlyKnownSystemDlls) {
  HMODULE lib = library();
  ASSERT_NE(lib, nullptr);
  // Known DLLs are always mapped from the system; anything else would be searched for beside the
  // library first when the program loads it with its own folder in the search path.
  const std::set<std::string> known = {"kernel32.dll", "advapi32.dll", "user32.dll", "ws2_32.dll", "msvcrt.dll"};
  auto* base = reinterpret_cast<const uint8_t*>(lib);
  auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  int count = 0;
  for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    std::string name = reinterpret_cast<const char*>(base + imp->Name);
    for (auto& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(known.count(name)) << name;
    ++count;
  }
  EXPECT_GT(count, 0);
  EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress, 0u);
}

}  // namespace
}  // namespace ivra::e2ee
