// The loader against real files under Windows: the library built with this tree, copies of it
// that differ, an empty and an oversized file, a library without the exports, and the forms of
// path that are refused before any file is opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "private_messaging/crypto_engine.h"
#include "private_messaging/crypto_module_loader.h"
#include "private_messaging/private_helpers.h"

namespace {

// Keeps the trailing separator, so file names can be appended directly. If no separator is found,
// npos + 1 wraps to 0 and the result is empty.
std::u16string programFolder() {
  wchar_t buf[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  std::u16string p(buf, buf + n);
  return p.substr(0, p.find_last_of(u"\\/") + 1);
}

// The build tree's artefact folder as a drive path (Wine shows the Unix root as Z:).
std::u16string artifactFolder() {
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(L"IVRA_ARTIFACT_DIR", buf, 4096);
  std::u16string dir;
  // GetEnvironmentVariableW returns 0 for an unset variable and the required size when the buffer
  // is too small. Both cases fall back to a folder under the temporary path.
  if (n && n < 4096) {
    dir.assign(buf, buf + n);
  } else {
    const DWORD t = GetTempPathW(4096, buf);
    dir.assign(buf, buf + t);
    dir += u"ivra-artifacts";
  }
  // A Unix path needs a drive, since the loader refuses paths without one: /a/b becomes Z:/a/b
  // here and Z:\a\b after the loop.
  if (!dir.empty() && dir[0] == u'/') dir = u"Z:" + dir;
  for (char16_t& c : dir)
    if (c == u'/') c = u'\\';
  // The result is ignored because the folder may already exist from an earlier run. Only the last
  // component is created, so its parent has to be there.
  CreateDirectoryW(std::wstring(dir.begin(), dir.end()).c_str(), nullptr);
  if (dir.back() != u'\\') dir += u'\\';
  return dir;
}

// Copies unit by unit. On Windows wchar_t has 16 bits like char16_t, so surrogate pairs survive
// unchanged.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// A file that cannot be opened gives an empty string rather than an error, which is why the test
// asserts that the library's bytes are not empty.
std::string readAll(const std::u16string& path) {
  std::ifstream in(wide(path).c_str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeAll(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(wide(path).c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Returns an empty string when loading succeeds. The loaded module is not kept, so each case
// starts with its own load.
std::string loadError(const std::u16string& path, const std::string& digest) {
  try {
    app::loadCryptoModule(path, digest);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(CryptoModuleLoader, RefusesEveryFileButTheBuiltLibrary) {
  const std::u16string library = programFolder() + u"ivra_private_mls.dll";
  const std::string bytes = readAll(library);
  ASSERT_FALSE(bytes.empty());
  const std::string digest = app::privateSha256Hex(bytes);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const std::u16string dir = artifactFolder();
  std::string changed = bytes;
  // Flips one bit in the middle and leaves the size alone, so only the digest can tell this copy
  // from the library.
  changed[changed.size() / 2] ^= 0x01;
  writeAll(dir + u"changed.dll", changed);
  writeAll(dir + u"empty.dll", "");
  {
    HANDLE h = CreateFileW(wide(dir + u"oversized.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 0x4000001;
    // Moving the pointer past the end and setting the end there gives the file its length, one
    // byte over 64 MiB, without writing that much data.
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    // The handle was opened with share mode 0, so until it is closed the loader could not open the
    // file and would report it as unavailable instead of rejected.
    CloseHandle(h);
  }
  std::u16string forward = library;
  for (char16_t& c : forward)
    if (c == u'\\') c = u'/';
  const std::u16string probe = programFolder() + u"e2ee_probe_module.dll";
  // The probe's own correct digest takes it past the integrity check, so that the missing exports
  // are what gets it refused.
  const std::string probeDigest = app::privateSha256Hex(readAll(probe));

  // The drive case removes the character at index 2: C:\Ivra\x.dll becomes C:Ivra\x.dll, which is
  // relative to the drive's current folder. The wrong-digest and changed-copy cases end in the
  // same text, once with the digest altered and once with the file.
  struct Case {
    const char* what;
    std::u16string path;
    std::string digest;
    std::string error;
  } cases[] = {
      {"the built library", library, digest, ""},
      {"the same behind the device prefix", u"\\\\?\\" + library, digest, ""},
      {"an upper-case digest", library, upper, "Private crypto module identity required"},
      {"a digest of 63 characters", library, digest.substr(1), "Private crypto module identity required"},
      {"another digest", library, app::privateSha256Hex("other"), "Private crypto module integrity failed"},
      {"a relative path", u"ivra_private_mls.dll", digest, "Private crypto local absolute path required"},
      {"a UNC path", u"\\\\server\\share\\ivra_private_mls.dll", digest, "Private crypto local absolute path required"},
      {"a UNC path behind the device prefix", u"\\\\?\\UNC\\server\\share\\ivra_private_mls.dll", digest,
       "Private crypto local absolute path required"},
      {"a drive without a separator", library.substr(0, 2) + library.substr(3), digest,
       "Private crypto local absolute path required"},
      {"the built library with forward slashes", forward, digest, ""},
      {"a folder at the path", dir, digest, "Private crypto module unavailable"},
      {"a missing file", dir + u"missing.dll", digest, "Private crypto module unavailable"},
      {"an empty file", dir + u"empty.dll", app::privateSha256Hex(""), "Private crypto module rejected"},
      {"a file over 64 MiB", dir + u"oversized.dll", digest, "Private crypto module rejected"},
      {"one byte changed", dir + u"changed.dll", digest, "Private crypto module integrity failed"},
      {"a library without the exports", probe, probeDigest, "Private crypto module API unavailable"},
  };
  for (const Case& c : cases) EXPECT_EQ(loadError(c.path, c.digest), c.error) << c.what;
  // The refused library was unloaded again.
  EXPECT_EQ(GetModuleHandleW(L"e2ee_probe_module.dll"), nullptr);
}

TEST(CryptoModuleLoader, EngineCallsAndClose) {
  const std::u16string library = programFolder() + u"ivra_private_mls.dll";
  app::CryptoEngine engine(app::loadCryptoModule(library, app::privateSha256Hex(readAll(library))));
  JsonValue r = engine.call(R"({"method":"init","identity":"ivra-room/s1"})");
  // 130 lower-case hex digits are a key of 65 bytes.
  EXPECT_TRUE(app::isLowerHex(r.getString("publicKey"), 130));
  // Gives the text of the exception, or an empty string if the call succeeds, so a request that is
  // wrongly accepted fails the comparison.
  auto error = [&](const std::string& request) {
    try {
      engine.call(request);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(error(R"({"method":"no-such-method"})"), "Private crypto operation rejected");
  EXPECT_EQ(error("not json"), "Private crypto operation rejected");
  engine.close();
  // Closing a second time must be harmless. Calls made afterwards fail with a text of their own,
  // distinct from that of a rejected operation.
  engine.close();
  EXPECT_EQ(error(R"({"method":"info","id":"x"})"), "Private crypto session closed");
}

}  // namespace
