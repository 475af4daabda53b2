// The receipts file shared by every instance of the program under one user logon: reading it
// without a lock (writers replace it atomically, so a reader sees the old or the new file) and
// adding an id under a cross-process lock held for at most waitMs. A POSIX and a Win32 face;
// paths are UTF-16. The add waits for the lock at most waitMs, so the UI thread may call it.
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr int kNoticeReceiptsLockWaitMs = 500;

// The data directory + the separator + "FriendNoticeReceipts.dat".
std::u16string noticeReceiptsPath(const std::u16string& dataDir);

// The file's valid ids, oldest first; a missing, unreadable or oversized file gives none.
std::vector<std::string> readNoticeReceipts(const std::u16string& path);

// Adds a valid id (an id already present: true, nothing written). Takes the lock, re-reads the
// file, writes path + "." + pid + ".tmp", flushes it and moves it over the file. False on an
// invalid id, a lock not acquired within waitMs or a failed write; the temporary file never stays.
bool addNoticeReceipt(const std::u16string& path, const std::string& id, int waitMs = kNoticeReceiptsLockWaitMs);

}  // namespace app
