/*
 * Trims a report description by way of UTF-8 and accepts it from five UTF-16 units up.
 */
#include "room/report_dialog.h"

#include "base/text.h"

namespace app {

std::u16string trimmedReportDescription(const std::u16string& text) { return utf8ToUtf16(trim(utf16ToUtf8(text))); }

bool reportDescriptionReady(const std::u16string& text) { return trimmedReportDescription(text).size() > 4; }

}  // namespace app
