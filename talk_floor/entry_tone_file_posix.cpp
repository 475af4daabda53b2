/*
 * Stores, finds, reads and deletes the tone file through POSIX calls, converting each UTF-16 path
 * to UTF-8 first. Saving fills a temporary file and renames it over the target, so whoever opens
 * the path gets either the old tone or the new one whole.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "talk_floor/entry_tone.h"
#include "talk_floor/entry_tone_file.h"

namespace app {

namespace {

std::string native(const std::u16string& path) { return utf16ToUtf8(path); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.wav" gives ".", "/a.wav" gives "/" and "/d/a.wav" gives "/d".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// One write may take only part of the bytes, so the loop continues with the rest and retries after
// a signal.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace

std::u16string micEntryTonePath(const std::u16string& dataDir) { return dataDir + u"/mic-entry.wav"; }

bool hasCustomMicEntryTone(const std::u16string& path) {
  struct stat st {};
  return ::stat(native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool saveMicEntryTone(const std::u16string& path, std::string_view wav) {
  const std::string target = native(path);
  // The same folder keeps both names on one file system, which rename requires.
  std::string pattern = folderOf(target) + "/micXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // Flushed before the rename, so the new name does not point at data that has yet to reach the
  // disk.
  bool ok = writeAll(fd, wav) && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing failed.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(name.data(), target.c_str()) == 0) return true;
  ::unlink(name.data());
  return false;
}

bool removeMicEntryTone(const std::u16string& path) { return ::unlink(native(path).c_str()) == 0 || errno == ENOENT; }

std::string readMicEntryToneFile(const std::u16string& path) {
  const int fd = ::open(native(path).c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  // Checked on the open descriptor, so type and size belong to the file being read, and the limits
  // bound the allocation below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kEntryToneFileMinBytes) &&
      st.st_size <= static_cast<off_t>(kEntryToneFileMaxBytes)) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank after the size check ends early and yields nothing instead of a cut tone.
    if (got != bytes.size()) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

}  // namespace app
