// Authenticode signers: the SHA-256 of the leaf certificate that signed a file, when Windows
// verifies the file's signature. The self-update starts only an installer whose signer hash equals
// the running program's.
#pragma once

#include <windows.h>

#include <string>

namespace app {

// WinVerifyTrust (generic Authenticode action, no UI, revocation checks of the chain except the
// root) on the file, through the open handle when one is given. On success the SHA-256 of the
// first signer's leaf certificate as 64 lower-case hex characters; empty when the file is
// unsigned, its signature does not verify, or the trust functions are missing.
std::string signerCertificateHash(const std::wstring& path, HANDLE file = INVALID_HANDLE_VALUE);

// signerCertificateHash of the running program's own file; empty when its name does not fit in
// 32768 characters.
std::string ownSignerCertificateHash();

}  // namespace app
