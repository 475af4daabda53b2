/*
 * Decides whether a library file may be loaded, and from which path. Cheap checks on the texts
 * come first, then the file is opened once, and its size, kind, hash and final path all come from
 * that one open file. Each failure throws, so a returned path means that all checks passed.
 */
#include "private_messaging/crypto_module_check.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "base/hex.h"
#include "base/openssl_handles.h"
#include "private_messaging/private_helpers.h"

namespace app {
namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

bool isModuleDigest(std::string_view digest) { return isLowerHex(digest, 64); }

bool isLocalAbsolutePath(std::u16string_view p) {
  // The slash after the colon matters: "C:lib.dll" depends on the drive's current folder and is
  // refused, as is "\\server\share".
  if (p.size() >= 3 && isAsciiLetter(p[0]) && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/')) return true;
  return p.size() >= 7 && p.substr(0, 4) == u"\\\\?\\" && isAsciiLetter(p[4]) && p[5] == u':' && p[6] == u'\\';
}

// A network file's final path starts "\\?\UNC\", which has N where the colon must be, so it fails.
bool isFinalDrivePath(std::u16string_view p) {
  return p.size() >= 7 && p.size() <= kMaxFinalPathChars && p.substr(0, 4) == u"\\\\?\\" && p[5] == u':';
}

std::u16string verifyCryptoModule(std::u16string_view path, std::string_view expectedDigest, CryptoModuleFile& file) {
  if (!isModuleDigest(expectedDigest)) throw std::runtime_error("Private crypto module identity required");
  if (!isLocalAbsolutePath(path)) throw std::runtime_error("Private crypto local absolute path required");
  if (!file.open(path)) throw std::runtime_error("Private crypto module unavailable");
  uint64_t size = 0;
  bool reparse = false, directory = false;
  if (!file.describe(size, reparse, directory) || size < 1 || size > kMaxCryptoModuleBytes || reparse || directory)
    throw std::runtime_error("Private crypto module rejected");

  ivra::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) throw std::runtime_error("Private crypto unavailable");
  bool ok = EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(kCryptoModuleReadBytes);
  while (ok) {
    const long long n = file.read(buffer.data(), buffer.size());
    // A read error clears ok, so the hash of a partly read file is never compared; 0 ends the loop
    // with ok kept.
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest, &length) == 1 && length == 32;
  // The comparison is of exact text, which works because isModuleDigest has already required
  // lower-case digits.
  if (!ok || lowerHex(digest, length) != expectedDigest)
    throw std::runtime_error("Private crypto module integrity failed");

  // Asked of the open file rather than derived from the path argument, so it names the file that
  // was hashed.
  std::u16string final = file.finalPath();
  if (!isFinalDrivePath(final)) throw std::runtime_error("Private crypto module path rejected");
  return final;
}

}  // namespace app
