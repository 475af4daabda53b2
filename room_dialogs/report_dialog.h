// The rules of the report dialog: when a description may be sent, and the sizes an attached
// picture is tried at. Portable; report_dialog_win32.h is the dialog.
#pragma once

#include <cstddef>
#include <string>

namespace app {

inline constexpr int kReportDescriptionLimit = 1500;
inline constexpr size_t kReportEvidenceMaxBytes = 145000;
inline constexpr int kReportEvidenceQuality = 80;
inline constexpr int kReportEvidenceSides[] = {1280, 960, 720, 540};

// The description as it is sent: trimmed of spaces, tabs, CR and LF at both ends.
std::u16string trimmedReportDescription(const std::u16string& text);
// Send is possible once the trimmed description is longer than four UTF-16 units.
bool reportDescriptionReady(const std::u16string& text);

// The body of a chat picture's report: sessionId, type "image", description (trimmed), the
// sender's name and id, the message id and, when given, the evidence. Empty when the trimmed
// description is empty: nothing is sent then.
struct PictureReport {
  std::string sessionId;
  std::u16string description;
  std::u16string senderName;
  std::string senderId;
  std::string messageId;
  std::string evidenceBase64;
};
std::string pictureReportBody(const PictureReport& report);

}  // namespace app
