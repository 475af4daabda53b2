// Receipts of friend-message notices that were seen: their ids, the text form of the shared
// receipts file and the list rules (validation, 2000-id cap, no duplicates). Portable; the file
// access with its cross-process lock is in notice_receipts_file.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t kMaxNoticeReceipts = 2000;
inline constexpr size_t kMaxNoticeReceiptsFileBytes = 262144;

// Exactly 64 characters of 0-9 and a-f.
bool isReceiptId(std::string_view text);

// SHA-256 (lower-case hex) of apiBaseUrl + "|" + ownerId + "|" + messageId.
std::string noticeReceiptId(std::string_view apiBaseUrl, std::string_view ownerId, std::string_view messageId);

// The ids of a file's bytes: lines split at LF (the text after the last LF is a line too), only
// those isReceiptId accepts, in order. Bytes above the size cap count as an empty file.
std::vector<std::string> parseNoticeReceipts(std::string_view bytes);

// The file form: every id followed by LF.
std::string noticeReceiptsText(const std::vector<std::string>& ids);

// Appends id unless present; keeps the newest kMaxNoticeReceipts. True when the list changed.
bool addToNoticeReceipts(std::vector<std::string>& ids, const std::string& id);

}  // namespace app
