// The CA bundle under Wine: built from the ROOT store plus the extra roots, reused only while it
// holds what would be written now, the test root honoured only in test runs, and a temporary
// folder whose path the ANSI code page cannot spell.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/tests/devserver_client.h"
#include "core/tls_ca_bundle.h"
#include "core/tls_transport.h"
#include "resources/asset_pack.h"
#include "resources/tests/pack_image.h"

namespace {

std::wstring tempRoot() {
  static std::wstring root = [] {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring r = std::wstring(dir) + L"ivra-bundle-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(r.c_str(), nullptr);
    return r;
  }();
  return root;
}

// Points the temporary folder (TMP) at a new folder and returns it with a trailing backslash.
std::wstring useTempFolder(const std::wstring& name) {
  std::wstring dir = tempRoot() + L"\\" + name;
  size_t p = tempRoot().size();
  while ((p = dir.find(L'\\', p + 1)) != std::wstring::npos) CreateDirectoryW(dir.substr(0, p).c_str(), nullptr);
  CreateDirectoryW(dir.c_str(), nullptr);
  SetEnvironmentVariableW(L"TMP", dir.c_str());
  SetEnvironmentVariableW(L"TEMP", dir.c_str());
  return dir + L"\\";
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string readFile(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string s(GetFileSize(f, nullptr), '\0');
  DWORD got = 0;
  ReadFile(f, s.data(), DWORD(s.size()), &got, nullptr);
  CloseHandle(f);
  s.resize(got);
  return s;
}

void writeFile(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &n, nullptr);
  CloseHandle(f);
}

// Sets the last write time to now + offset (in seconds).
void setWriteTime(const std::wstring& path, long long offsetSeconds) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart += offsetSeconds * 10000000LL;
  FILETIME ft{t.LowPart, t.HighPart};
  HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(f, nullptr, nullptr, &ft);
  CloseHandle(f);
}

long long writeAgeSeconds(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER n{{now.dwLowDateTime, now.dwHighDateTime}},
      w{{a.ftLastWriteTime.dwLowDateTime, a.ftLastWriteTime.dwHighDateTime}};
  return (long long)(n.QuadPart - w.QuadPart) / 10000000LL;
}

std::string rootStoreText() {
  std::string text;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;)
    net::appendPemText(text, net::pemFromDer(c->pbCertEncoded, c->cbCertEncoded));
  CertCloseStore(store, 0);
  return text;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

std::string caPem() {
  static std::string pem = readFile(app::utf8ToWide(devserver::caFile()));
  return pem;
}

bool connectsWith(const net::CaBundle& roots) {
  net::TlsExchange x;
  x.host = "127.0.0.1";
  x.port = devserver::port("RAW_TLS");
  x.method = "GET";
  x.target = "/raw/json";
  x.limit = 1000;
  net::TlsResult r = net::tlsRequest(x, roots);
  net::closeIdleConnections();
  return r.ok;
}

void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = d.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring p = dir + L"\\" + n;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(p);
      else
        DeleteFileW(p.c_str());
    } while (FindNextFileW(h, &d));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

class Cleanup : public ::testing::Environment {
 public:
  void TearDown() override { removeTree(tempRoot()); }
};
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

struct CaBundle : ::testing::Test {
  void SetUp() override {
    ASSERT_FALSE(caPem().empty());
    SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", nullptr);
    net::setTestCaFileAllowed(false);
    ASSERT_TRUE(net::setBaseUrl("https://api.example"));
  }
};

TEST_F(CaBundle, PemOfDer) {
  const uint8_t der[70] = {0x30, 0x44};
  std::string pem = net::pemFromDer(der, sizeof der);
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(pem.substr(pem.size() - 26), "-----END CERTIFICATE-----\n");
  EXPECT_EQ(count(pem, "\n"), 4);  // 96 Base64 characters: a line of 64 and one of 32
  std::string b;
  net::appendPemText(b, "x");
  net::appendPemText(b, "y\n");
  net::appendPemText(b, "");
  EXPECT_EQ(b, "x\ny\n");
}

TEST_F(CaBundle, BuiltFromTheRootStorePlusExtraAndReusedWhileUnchanged) {
  std::wstring dir = useTempFolder(L"build");
  std::wstring file = dir + L"ivra_ca_bundle2.pem";
  std::string extra = caPem().substr(0, caPem().size() - 1);  // without its final line feed
  const std::string expected = rootStoreText() + extra + "\n";
  ASSERT_GT(expected.size(), 1000u);

  std::string path = net::caBundlePath(extra);
  EXPECT_EQ(app::utf8ToWide(path), file);
  EXPECT_EQ(readFile(file), expected);
  EXPECT_GT(count(expected, "BEGIN CERTIFICATE"), 1);
  EXPECT_TRUE(connectsWith({path, ""}));

  writeFile(file + L".4242.tmp", "another process's half-written bundle");
  setWriteTime(file, -3600);  // an hour old and unchanged: reused as it is
  EXPECT_EQ(net::caBundlePath(extra), path);
  EXPECT_GE(writeAgeSeconds(file), 3500);
  EXPECT_EQ(readFile(file + L".4242.tmp"), "another process's half-written bundle");

  // Changed in place (same size, one byte): rebuilt, so another program cannot swap a root.
  std::string tampered = expected;
  tampered[tampered.size() / 2] ^= 1;
  writeFile(file, tampered);
  setWriteTime(file, -3600);
  EXPECT_EQ(net::caBundlePath(extra), path);
  EXPECT_EQ(readFile(file), expected);

  struct Stale {
    const char* what;
    std::string content;
    long long age;
  } stale[] = {
      {"older than 7 days", expected, 8 * 86400},
      {"dated in the future", expected, -86400},
      {"too small", std::string(1000, 'x'), 60},
  };
  for (const auto& s : stale) {
    writeFile(file, s.content);
    setWriteTime(file, -s.age);
    EXPECT_EQ(net::caBundlePath(extra), path) << s.what;
    EXPECT_EQ(readFile(file), expected) << s.what;
    EXPECT_LT(writeAgeSeconds(file), 60) << s.what;
  }
  EXPECT_FALSE(exists(file + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp"));
}

TEST_F(CaBundle, TestRootHonouredOnlyInTestRuns) {
  const std::string testCa = devserver::caFile();
  SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", app::utf8ToWide(testCa).c_str());

  // Against a real service address the variable is ignored: the bundle is built as usual.
  std::wstring dir = useTempFolder(L"gate-real");
  EXPECT_EQ(app::utf8ToWide(net::caBundlePath("")), dir + L"ivra_ca_bundle2.pem");

  // A test program may allow it; a loopback API address (a local test server) allows it too. The
  // temporary bundle is then neither read nor written.
  std::wstring quiet = useTempFolder(L"gate-test");
  net::setTestCaFileAllowed(true);
  EXPECT_EQ(net::caBundlePath(""), testCa);
  net::setTestCaFileAllowed(false);
  ASSERT_TRUE(net::setBaseUrl(devserver::httpsBase()));
  EXPECT_EQ(net::caBundlePath(""), testCa);
  ASSERT_TRUE(net::setBaseUrl("http://localhost:9"));
  EXPECT_EQ(net::caBundlePath(""), testCa);
  EXPECT_FALSE(exists(quiet + L"ivra_ca_bundle2.pem"));

  SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", L"");
  EXPECT_EQ(app::utf8ToWide(net::caBundlePath("")), quiet + L"ivra_ca_bundle2.pem");
}

TEST_F(CaBundle, TemporaryFolderOutsideTheAnsiCodePage) {
  const std::wstring name = L"\u0645\u0633\u062A\u062E\u062F\u0645 \u0639\u0631\u0628\u064A";  // "مستخدم عربي"
  std::wstring dir = useTempFolder(name + L"\\Temp");
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (!lossy) std::printf("note: the ANSI code page can spell the folder name here\n");

  std::string path = net::caBundlePath(caPem());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(app::utf8ToWide(path), dir + L"ivra_ca_bundle2.pem");
  EXPECT_NE(path.find("\xD9\x85\xD8\xB3"), std::string::npos);  // UTF-8, not '?' replacements
  EXPECT_TRUE(exists(dir + L"ivra_ca_bundle2.pem"));
  EXPECT_TRUE(connectsWith({path, ""}));  // OpenSSL opens the path
}

TEST_F(CaBundle, FallbackRootsCarryThePackRootsInMemory) {
  // The pack's own roots (L:CAROOTS); the image must outlive the index.
  static const std::string pack = packtest::makePackImage({{"L:CAROOTS", caPem()}});
  ASSERT_TRUE(vcl::indexAssetPack(reinterpret_cast<const uint8_t*>(pack.data()), pack.size()));
  std::wstring dir = useTempFolder(L"fallback");
  net::CaBundle b = net::fallbackCaBundle();
  EXPECT_EQ(app::utf8ToWide(b.path), dir + L"ivra_ca_bundle2.pem");
  EXPECT_EQ(b.pem, readFile(dir + L"ivra_ca_bundle2.pem"));
  EXPECT_NE(b.pem.find(caPem()), std::string::npos);

  // The transport trusts the verified text it holds, not whatever the file says later.
  writeFile(dir + L"ivra_ca_bundle2.pem", rootStoreText());
  EXPECT_TRUE(connectsWith(b));
  useTempFolder(L"elsewhere");
  EXPECT_EQ(net::fallbackCaBundle().path, b.path);  // worked out once per process
}

}  // namespace
