/*
 * Implements the staging file operations with POSIX calls; a NewFile owns its descriptor from
 * create until flushAndClose or destruction, and -1 marks it closed.
 */
#include "update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace app::updatefiles {

char16_t separator() { return u'/'; }

bool ensureFolder(const std::u16string& path) { return mkdir(utf16ToUtf8(path).c_str(), 0700) == 0 || errno == EEXIST; }

bool removeFile(const std::u16string& path) { return unlink(utf16ToUtf8(path).c_str()) == 0; }

NewFile::~NewFile() { close(); }

void NewFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool NewFile::create(const std::u16string& path) {
  close();
  // O_EXCL makes an existing name fail, even a symbolic link, instead of opening it.
  fd_ = open(utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  return fd_ >= 0;
}

bool NewFile::writeAll(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the loop advances by n; a signal before any byte
    // was written just repeats the call.
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool NewFile::flushAndClose() {
  if (fd_ < 0) return false;
  bool ok = fsync(fd_) == 0;
  // close stands before the && so that it runs even when fsync failed.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

}  // namespace app::updatefiles
