// The checks before the encryption library is loaded: the expected digest's form, a local
// absolute path, the file's size and kind, its SHA-256 read from the opened handle, and the final
// path the system gives for that handle. The file access is the platform's; the order of the
// checks and their error texts are fixed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr uint64_t kMaxCryptoModuleBytes = 0x4000000;  // 64 MiB
inline constexpr size_t kCryptoModuleReadBytes = 0x10000;
inline constexpr size_t kMaxFinalPathChars = 0x8000;

// 64 characters from "0123456789abcdef".
bool isModuleDigest(std::string_view digest);
// "X:\" or "X:/" and more, or "\\?\X:\" and more; never relative or UNC.
bool isLocalAbsolutePath(std::u16string_view path);
// The final path of an opened file: "\\?\" and a drive, at least 7 characters.
bool isFinalDrivePath(std::u16string_view path);

// The file the checks read; opened once, with read sharing only, without following reparse points.
class CryptoModuleFile {
 public:
  virtual ~CryptoModuleFile() = default;
  virtual bool open(std::u16string_view path) = 0;
  // Size and kind of the opened file; false when the system cannot tell.
  virtual bool describe(uint64_t& size, bool& reparsePoint, bool& directory) = 0;
  // Bytes read into buffer, 0 at the end, -1 on failure.
  virtual long long read(void* buffer, size_t length) = 0;
  // The normalised path of the opened file with its drive name; empty when the system gives none
  // or one of more than kMaxFinalPathChars characters.
  virtual std::u16string finalPath() = 0;
};

// Runs the checks in order; throws std::runtime_error with the first failure's text. Returns the
// final path the library is to be loaded from.
std::u16string verifyCryptoModule(std::u16string_view path, std::string_view expectedDigest, CryptoModuleFile& file);

}  // namespace app
