#include "core/tls_ca_bundle.h"

#include <windows.h>
#include <wincrypt.h>

#include <mutex>
#include <string>

#include "base/text_win32.h"
#include "resources/asset_pack.h"

namespace net {

namespace {

constexpr uint64_t kMaxAge100ns = 604800ull * 10000000ull;  // 7 days

std::mutex& bundleFileMutex() {
  static std::mutex* m = new std::mutex;  // used by workers until the process ends
  return *m;
}

uint64_t fileTime(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Every certificate of the current user's ROOT store, then the extra PEM text.
std::string buildBundleText(const std::string& extraPem) {
  std::string text;
  if (HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT")) {
    for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;) {
      if (c->dwCertEncodingType & X509_ASN_ENCODING)
        appendPemText(text, pemFromDer(c->pbCertEncoded, c->cbCertEncoded));
    }
    CertCloseStore(store, 0);
  }
  appendPemText(text, extraPem);
  return text;
}

bool readWholeFile(const std::wstring& path, std::string& out, size_t maxBytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) && uint64_t(size.QuadPart) <= maxBytes;
  if (ok) {
    out.resize(size_t(size.QuadPart));
    DWORD got = 0;
    ok = out.empty() || (ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
  }
  CloseHandle(f);
  return ok;
}

// The cached file may be kept: not dated in the future, younger than 7 days, larger than 1000
// bytes, and byte for byte the text that would be written now.
bool cachedFileMatches(const std::wstring& path, const std::string& expected) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
  FILETIME nowFt;
  GetSystemTimeAsFileTime(&nowFt);
  uint64_t now = fileTime(nowFt), written = fileTime(a.ftLastWriteTime);
  uint64_t size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  if (written > now || now - written >= kMaxAge100ns || size <= 1000 || size != expected.size()) return false;
  std::string content;
  return readWholeFile(path, content, expected.size()) && content == expected;
}

bool writeWholeFile(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok =
      WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() && FlushFileBuffers(f);
  CloseHandle(f);
  return ok;
}

// The bundle file's path and the text it holds; empty path when none could be made.
std::string bundleFile(const std::string& extraPem, std::string* textOut) {
  std::string test = testCaFile();
  if (!test.empty()) return test;
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n >= 260) return {};
  const std::wstring path = std::wstring(dir, n) + L"ivra_ca_bundle2.pem";

  std::lock_guard<std::mutex> lock(bundleFileMutex());
  std::string text = buildBundleText(extraPem);
  if (text.size() < 1000) return {};
  std::wstring result = path;
  if (!cachedFileMatches(path, text)) {
    // Each process writes its own temporary file, then moves it over the bundle.
    std::wstring tmp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (!writeWholeFile(tmp, text)) {
      DeleteFileW(tmp.c_str());
      return {};
    }
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) result = tmp;
  }
  if (textOut) *textOut = std::move(text);
  // UTF-8, which OpenSSL opens as a wide path: a user name outside the ANSI code page still works.
  return app::wideToUtf8(result);
}

}  // namespace

std::string caBundlePath(const std::string& extraPem) { return bundleFile(extraPem, nullptr); }

CaBundle fallbackCaBundle() {
  static std::mutex* m = new std::mutex;
  static CaBundle* remembered = new CaBundle;
  std::lock_guard<std::mutex> lock(*m);
  if (remembered->path.empty()) {
    size_t size = 0;
    const uint8_t* roots = vcl::findAsset("L:CAROOTS", &size);
    std::string extra = roots ? std::string(reinterpret_cast<const char*>(roots), size) : std::string();
    CaBundle b;
    b.path = bundleFile(extra, &b.pem);
    *remembered = std::move(b);
  }
  return *remembered;
}

}  // namespace net
