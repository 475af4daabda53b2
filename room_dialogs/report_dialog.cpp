/*
 * Prepares a report's text and JSON body; trimming runs on the UTF-8 form, while the readiness
 * length counts UTF-16 units.
 */
#include "room_dialogs/report_dialog.h"

#include "base/json.h"
#include "base/text.h"

namespace app {

std::u16string trimmedReportDescription(const std::u16string& text) { return utf8ToUtf16(trim(utf16ToUtf8(text))); }

bool reportDescriptionReady(const std::u16string& text) { return trimmedReportDescription(text).size() > 4; }

std::string pictureReportBody(const PictureReport& r) {
  const std::string description = trim(utf16ToUtf8(r.description));
  // Tests for empty only, not for the length reportDescriptionReady asks for, so a caller that
  // wants that minimum tests it first.
  if (description.empty()) return {};
  std::vector<std::pair<std::string, std::string>> members = {
      {"sessionId", r.sessionId},   {"type", "image"},
      {"description", description}, {"targetUsername", utf16ToUtf8(r.senderName)},
      {"targetUserId", r.senderId}, {"messageId", r.messageId}};
  if (!r.evidenceBase64.empty()) members.emplace_back("evidenceBase64", r.evidenceBase64);
  return jsonObject(members);
}

}  // namespace app
