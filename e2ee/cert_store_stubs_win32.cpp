// OpenSSL's Windows certificate-store engine is linked into libcrypto but never loaded by this
// library (no configuration, no engines). Its imports from CRYPT32 would still make Windows resolve
// CRYPT32.dll when the library loads, and CRYPT32 is not a known system DLL: a file of that name in
// the library's folder would be loaded instead. These import slots point at functions that only
// fail, so the library imports nothing outside the known system DLLs.
#include <windows.h>

#include <cstdint>

namespace {

void* WINAPI certOpenStore(const char*, DWORD, uintptr_t, DWORD, const void*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
BOOL WINAPI certCloseStore(void*, DWORD) { return TRUE; }
const void* WINAPI certDuplicateCertificateContext(const void*) { return nullptr; }
const void* WINAPI certEnumCertificatesInStore(void*, const void*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
const void* WINAPI certFindCertificateInStore(void*, DWORD, DWORD, DWORD, const void*, const void*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
BOOL WINAPI certFreeCertificateContext(const void*) { return TRUE; }
BOOL WINAPI certGetCertificateContextProperty(const void*, DWORD, void*, DWORD*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

// The import slots the linker would otherwise take from libcrypt32.a.
extern "C" {
extern const void* const importCertOpenStore __asm__("__imp__CertOpenStore@20");
extern const void* const importCertCloseStore __asm__("__imp__CertCloseStore@8");
extern const void* const importCertDuplicateCertificateContext __asm__("__imp__CertDuplicateCertificateContext@4");
extern const void* const importCertEnumCertificatesInStore __asm__("__imp__CertEnumCertificatesInStore@8");
extern const void* const importCertFindCertificateInStore __asm__("__imp__CertFindCertificateInStore@24");
extern const void* const importCertFreeCertificateContext __asm__("__imp__CertFreeCertificateContext@4");
extern const void* const importCertGetCertificateContextProperty __asm__("__imp__CertGetCertificateContextProperty@16");

const void* const importCertOpenStore = reinterpret_cast<const void*>(&certOpenStore);
const void* const importCertCloseStore = reinterpret_cast<const void*>(&certCloseStore);
const void* const importCertDuplicateCertificateContext =
    reinterpret_cast<const void*>(&certDuplicateCertificateContext);
const void* const importCertEnumCertificatesInStore = reinterpret_cast<const void*>(&certEnumCertificatesInStore);
const void* const importCertFindCertificateInStore = reinterpret_cast<const void*>(&certFindCertificateInStore);
const void* const importCertFreeCertificateContext = reinterpret_cast<const void*>(&certFreeCertificateContext);
const void* const importCertGetCertificateContextProperty =
    reinterpret_cast<const void*>(&certGetCertificateContextProperty);
}
