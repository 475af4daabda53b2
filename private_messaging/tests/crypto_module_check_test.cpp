// The checks before the encryption library is loaded, over an in-memory file: each refusal with
// its text, in the order that decides which text wins, and the path handed to the loader.
#include "private_messaging/crypto_module_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "private_messaging/private_helpers.h"

namespace {

// The defaults describe a file that passes every check, so a case spoils one property and the
// resulting refusal can be traced to it.
struct MemoryFile : app::CryptoModuleFile {
  bool exists = true, describable = true, reparse = false, directory = false, readFails = false;
  // Lets a case claim 64 MiB while the content stays at 16 bytes, so the size limit is tested
  // without allocating that much.
  uint64_t reportedSize = 0;  // 0: the content's size
  std::string content = "MZ library bytes";
  std::u16string final = u"\\\\?\\C:\\Ivra\\ivra_private_mls.dll";
  // The read position is not reset by open, so one object can be read through only once.
  size_t at = 0;
  int opens = 0;

  bool open(std::u16string_view) override {
    ++opens;
    return exists;
  }
  bool describe(uint64_t& size, bool& r, bool& d) override {
    size = reportedSize ? reportedSize : content.size();
    r = reparse;
    d = directory;
    return describable;
  }
  // Copies at most the bytes that remain and returns 0 once the content is used up, which marks
  // the end; -1 stands for a failed read.
  long long read(void* buffer, size_t length) override {
    if (readFails) return -1;
    const size_t n = std::min(length, content.size() - at);
    std::memcpy(buffer, content.data() + at, n);
    at += n;
    return static_cast<long long>(n);
  }
  std::u16string finalPath() override { return final; }
};

// Returns the refusal's text, or an empty string when the file is accepted. An empty digest
// argument is replaced by the digest of the current content. Only std::runtime_error is caught, so
// any other exception fails the test.
std::string verify(MemoryFile& file, std::u16string path = u"C:\\Ivra\\ivra_private_mls.dll", std::string digest = "") {
  if (digest.empty()) digest = app::privateSha256Hex(file.content);
  try {
    app::verifyCryptoModule(path, digest, file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(CryptoModuleCheck, RefusalsInOrder) {
  // The digest belongs to the unchanged default content. The changed-byte case therefore no longer
  // matches it: content[3] goes from 'l' to 'm' when its lowest bit is flipped.
  const std::string good = app::privateSha256Hex("MZ library bytes");
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::u16string path;
    std::string digest;
    std::function<void(MemoryFile&)> change;
    std::string error;
  };
  const std::u16string path = u"C:\\Ivra\\ivra_private_mls.dll";
  // The size limit is inclusive: 0x4000000 is 64 * 1024 * 1024 = 67108864 bytes and passes, while
  // 0x4000001 is refused. The empty file comes with its own correct digest, so its refusal rests
  // on the size and not on a mismatch.
  const Case cases[] = {
      {"upper-case digest", path, upper, {}, "Private crypto module identity required"},
      {"digest of 63 characters", path, good.substr(1), {}, "Private crypto module identity required"},
      {"relative path", u"ivra_private_mls.dll", good, {}, "Private crypto local absolute path required"},
      {"relative to the drive", u"C:ivra_private_mls.dll", good, {}, "Private crypto local absolute path required"},
      {"UNC path", u"\\\\server\\share\\ivra_private_mls.dll", good, {}, "Private crypto local absolute path required"},
      {"device path without a drive",
       u"\\\\?\\UNC\\server\\share\\x.dll",
       good,
       {},
       "Private crypto local absolute path required"},
      {"missing file", path, good, [](MemoryFile& f) { f.exists = false; }, "Private crypto module unavailable"},
      {"no file information", path, good, [](MemoryFile& f) { f.describable = false; },
       "Private crypto module rejected"},
      {"empty file", path, app::privateSha256Hex(""), [](MemoryFile& f) { f.content.clear(); },
       "Private crypto module rejected"},
      {"over 64 MiB", path, good, [](MemoryFile& f) { f.reportedSize = 0x4000001; }, "Private crypto module rejected"},
      {"a link or junction", path, good, [](MemoryFile& f) { f.reparse = true; }, "Private crypto module rejected"},
      {"a directory", path, good, [](MemoryFile& f) { f.directory = true; }, "Private crypto module rejected"},
      {"one byte changed", path, good, [](MemoryFile& f) { f.content[3] ^= 1; },
       "Private crypto module integrity failed"},
      {"a failing read", path, good, [](MemoryFile& f) { f.readFails = true; },
       "Private crypto module integrity failed"},
      {"no final path", path, good, [](MemoryFile& f) { f.final.clear(); }, "Private crypto module path rejected"},
      {"a final path on a share", path, good, [](MemoryFile& f) { f.final = u"\\\\?\\UNC\\server\\share\\x.dll"; },
       "Private crypto module path rejected"},
      {"a final path without the prefix", path, good, [](MemoryFile& f) { f.final = u"C:\\Ivra\\x.dll"; },
       "Private crypto module path rejected"},
      {"forward slashes", u"C:/Ivra/ivra_private_mls.dll", good, {}, ""},
      {"device path with a drive", u"\\\\?\\C:\\Ivra\\ivra_private_mls.dll", good, {}, ""},
      {"exactly 64 MiB", path, good, [](MemoryFile& f) { f.reportedSize = 0x4000000; }, ""},
  };
  for (const Case& c : cases) {
    // A new file for each case, because the read position, the open count and the changes would
    // otherwise carry over.
    MemoryFile file;
    // Cases with {} hold an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.change) c.change(file);
    EXPECT_EQ(verify(file, c.path, c.digest), c.error) << c.what;
    // Refused before the file is touched.
    if (c.error.find("identity") != std::string::npos || c.error.find("path required") != std::string::npos) {
      EXPECT_EQ(file.opens, 0) << c.what;
    }
  }
}

TEST(CryptoModuleCheck, LargeFilesAreHashedWhole) {
  MemoryFile file;
  // Three full read blocks plus 17 bytes, so hashing has to continue over several reads and
  // include a short last one.
  file.content.assign(3 * app::kCryptoModuleReadBytes + 17, 'x');
  const std::string digest = app::privateSha256Hex(file.content);
  // The result is the path reported by the opened file, not the D: path that was passed in.
  EXPECT_EQ(app::verifyCryptoModule(u"D:\\x.dll", digest, file), file.final);
  MemoryFile tail;
  tail.content = file.content;
  // Same length and same leading blocks; only the last byte of the 17-byte remainder differs, so
  // the digest fails only if that remainder is hashed too.
  tail.content.back() = 'y';
  EXPECT_EQ(verify(tail, u"D:\\x.dll", digest), "Private crypto module integrity failed");
}

}  // namespace
