// POSIX face: an advisory lock on a ".lock" file beside the receipts stands in for the named
// mutex of the Windows build.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/text.h"
#include "social/notice_receipts.h"
#include "social/notice_receipts_file.h"

namespace app {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than it was given, so the rest is offered again. A result of 0
  // counts as failure, which keeps the loop from spinning.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Holds the lock for as long as the object lives. The constructor reports failure only through
// held(), which the caller must test. The lock file is left in place: if it were deleted, a new
// file of that name could be locked while the old one is still held.
class FileLock {
 public:
  FileLock(const std::string& path, int waitMs) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
      // flock has no timed wait, so it is tried without blocking every 5 ms. The deadline is
      // tested after the try, so waitMs 0 still makes one attempt.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FileLock() {
    if (fd_ < 0) return;
    if (held_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

std::u16string noticeReceiptsPath(const std::u16string& dataDir) { return dataDir + u"/FriendNoticeReceipts.dat"; }

std::vector<std::string> readNoticeReceipts(const std::u16string& path) {
  const int fd = ::open(utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  // The type and size are checked before the buffer is allocated; a directory or an oversized file
  // gives no ids.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            st.st_size <= static_cast<off_t>(kMaxNoticeReceiptsFileBytes);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == bytes.size();
  }
  ::close(fd);
  return ok ? parseNoticeReceipts(bytes) : std::vector<std::string>{};
}

bool addNoticeReceipt(const std::u16string& path, const std::string& id, int waitMs) {
  if (!isReceiptId(id)) return false;
  const std::string target = utf16ToUtf8(path);
  FileLock lock(target + ".lock", waitMs);
  if (!lock.held()) return false;
  // Read only once the lock is held; a list read earlier could miss an id another process has just
  // added, and the rename would then lose it.
  std::vector<std::string> ids = readNoticeReceipts(path);
  if (!addToNoticeReceipts(ids, id)) return true;
  const std::string tmp = target + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Flushed before the rename, so the final name does not come to stand for data that has not
  // reached the disk.
  bool ok = writeAll(fd, noticeReceiptsText(ids)) && ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even when the write failed, and its own
  // error counts as a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace app
