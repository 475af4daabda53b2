// The room's option check boxes (settings dialog and Me window) and the settings they stand for.
// Portable.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

namespace app {

struct OptionBox {
  const char* name;
  bool Settings::*setting;
  bool inverted;  // checked means the setting is off
};

inline constexpr OptionBox kOptionBoxes[] = {
    {"CheckBox1", &Settings::rejectPrivate, false},       {"chkNOsndA", &Settings::soundAlerts, true},
    {"CheckBox3", &Settings::noSoundWhileTalking, false}, {"CheckBox4", &Settings::roomNotices, true},
    {"CheckBox5", &Settings::noAdminNotices, false},      {"CheckBox6", &Settings::noAutoPause, false},
};

inline bool optionBoxChecked(const OptionBox& box, const Settings& s) { return (s.*box.setting) != box.inverted; }
inline void setOptionFromBox(const OptionBox& box, Settings& s, bool checked) {
  s.*box.setting = checked != box.inverted;
}

// The saved messages from the dialog's edits: each trimmed of blanks and tabs, the empty ones
// left out, at most twelve.
std::vector<std::u16string> compactSavedMessages(const std::vector<std::u16string>& edits);

}  // namespace app
