/*
 * Asks Windows whether a file's Authenticode signature verifies and, if so, returns the SHA-256 of
 * the signer's leaf certificate. The trust functions are looked up at run time, so a system
 * lacking one yields an empty result. A verify call opens a state that holds the certificate
 * chain; the hash is taken from it before a second call closes it. The running program's own hash
 * comes from the same path, which makes the two comparable.
 */
#include "update/update_signer_win32.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string_view>
#include <vector>

#include "update/update_digest.h"

#ifndef WTD_DISABLE_MD2_MD4
#define WTD_DISABLE_MD2_MD4 0x00002000  // not in every mingw-w64 header
#endif

namespace app {

namespace {

using WinVerifyTrustFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
using ProvDataFromStateFn = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
using ProvSignerFromChainFn = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);

// Pointers stay null when the module or a name is not found; the caller needs all three before it
// begins.
struct TrustFunctions {
  WinVerifyTrustFn verify = nullptr;
  ProvDataFromStateFn providerData = nullptr;
  ProvSignerFromChainFn signer = nullptr;
};

// FARPROC to the function's own type (through void(*)(), which -Wcast-function-type lets pass).
template <class Fn>
Fn procAddress(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The functions of wintrust.dll by name: the module already in the process, else the one in the
// system folder (never one found on the search path).
TrustFunctions trustFunctions() {
  TrustFunctions f;
  HMODULE module = GetModuleHandleW(L"wintrust.dll");
  if (!module) module = LoadLibraryExW(L"wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return f;
  f.verify = procAddress<WinVerifyTrustFn>(module, "WinVerifyTrust");
  f.providerData = procAddress<ProvDataFromStateFn>(module, "WTHelperProvDataFromStateData");
  f.signer = procAddress<ProvSignerFromChainFn>(module, "WTHelperGetProvSignerFromChain");
  return f;
}

}  // namespace

std::string signerCertificateHash(const std::wstring& path, HANDLE file) {
  const TrustFunctions f = trustFunctions();
  if (!f.verify || !f.providerData || !f.signer) return {};

  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  // A null handle tells WinVerifyTrust to open the path itself; a given handle ties the check to
  // the file already open.
  fileInfo.hFile = file == INVALID_HANDLE_VALUE ? nullptr : file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // Keeps the verification state after the call, so that the signer can be read from
  // data.hWVTStateData.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | WTD_DISABLE_MD2_MD4;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

  std::string hash;
  // INVALID_HANDLE_VALUE as the window means that no interactive user is present.
  if (f.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = f.providerData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? f.signer(provider, 0, FALSE, 0) : nullptr;
    // Element 0 of the chain is the signer's own certificate; the issuers follow it.
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      const CERT_CONTEXT* leaf = signer->pasCertChain[0].pCert;
      hash = sha256Hex(std::string_view(reinterpret_cast<const char*>(leaf->pbCertEncoded), leaf->cbCertEncoded));
    }
  }
  // Runs after a failed verification too, because the state must be released either way. The leaf
  // certificate belongs to that state and must not be used after this call.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  f.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return hash;
}

std::string ownSignerCertificateHash() {
  std::vector<wchar_t> name(32768);
  DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
  // A result equal to the buffer size means the path was cut off, so it is refused.
  if (n == 0 || n >= name.size()) return {};
  return signerCertificateHash(std::wstring(name.data(), n));
}

}  // namespace app
