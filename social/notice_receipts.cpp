/*
 * Makes receipt ids and converts the id list to and from the text of the receipts file. The
 * functions keep no state: a caller parses the bytes, adds an id and writes the text back, and the
 * order of the lines carries the age, oldest first.
 */
#include "social/notice_receipts.h"

#include <algorithm>

#include "core/device_identity.h"

namespace app {

bool isReceiptId(std::string_view text) {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string noticeReceiptId(std::string_view apiBaseUrl, std::string_view ownerId, std::string_view messageId) {
  std::string text;
  text.reserve(apiBaseUrl.size() + ownerId.size() + messageId.size() + 2);
  text.append(apiBaseUrl).append("|").append(ownerId).append("|").append(messageId);
  return sha256Hex(text);
}

std::vector<std::string> parseNoticeReceipts(std::string_view bytes) {
  std::vector<std::string> ids;
  if (bytes.size() > kMaxNoticeReceiptsFileBytes) return ids;
  size_t start = 0;
  // With <= the text after the last LF gets its own pass. When it is empty, isReceiptId drops it
  // and end + 1 then ends the loop.
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (isReceiptId(line)) ids.emplace_back(line);
    start = end + 1;
  }
  return ids;
}

std::string noticeReceiptsText(const std::vector<std::string>& ids) {
  std::string text;
  // 64 characters and the LF. A full list of 2000 ids takes 130000 bytes, well under the size
  // parseNoticeReceipts accepts.
  text.reserve(ids.size() * 65);
  for (const std::string& id : ids) text.append(id).push_back('\n');
  return text;
}

bool addToNoticeReceipts(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
  ids.push_back(id);
  if (ids.size() > kMaxNoticeReceipts) ids.erase(ids.begin(), ids.end() - kMaxNoticeReceipts);
  return true;
}

}  // namespace app
