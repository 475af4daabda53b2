// The report dialog: a description and an optional picture as evidence, built in code over a room
// window. It sends nothing itself.
#pragma once

#include <windows.h>

#include <string>

namespace app {

class RoomWin;

// True when the user chose Send: description then holds the trimmed text and image the attached
// picture as Base64 (empty when none was attached, or it was removed). Otherwise both are left
// untouched.
bool showReportDialog(RoomWin& room, HWND owner, const std::u16string& title, std::u16string& description,
                      std::string& image);

}  // namespace app
