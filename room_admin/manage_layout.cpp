/*
 * Turns rights, the selected row and measured text into plain decisions: which menu items are
 * shown or enabled, how tall or wide a caption may be, and which settings tabs appear in what
 * order. The functions work from their arguments and change no shared state. The captions also
 * read uiLanguage at the moment of the call, so a text fetched earlier does not follow a later
 * language change.
 */
#include "room_admin/manage_layout.h"

#include <algorithm>
#include <cstdint>

#include "resources/language.h"

namespace app {
namespace {

// Language 1 selects the Arabic text; other values fall back to English.
std::u16string byLanguage(std::u16string_view english, std::u16string_view arabic) {
  return std::u16string(uiLanguage == 1 ? arabic : english);
}

}  // namespace

BanMenuState banMenuState(const ManageCaps& caps, const BanRow* selected) {
  BanMenuState s;
  // The accounts right is enough to unban even without canUnban.
  s.unbanEnabled = selected && (caps.canUnban || caps.canAccounts);
  s.blockAddressEnabled = selected && !selected->ip.empty() && caps.canDeviceBan;
  return s;
}

LogMenuState logMenuState(const ManageCaps& caps, const LogRowData* selected) {
  LogMenuState s;
  // When this is true, selected is known to be non-null, which the dereferences below depend on.
  const bool bannable = selected && selected->bannable;
  s.banMachineVisible = s.blockAddressVisible = bannable;
  s.banMachineEnabled = bannable && caps.canDeviceBan && !selected->clientId.empty();
  s.blockAddressEnabled = bannable && caps.canDeviceBan && !selected->addressRef.empty();
  s.clearEnabled = caps.canClearLoginHistory;
  return s;
}

AccountMenuState accountMenuState(const ManageCaps& caps, const ManageAccount* selected, std::string_view ownUsername) {
  return {caps.canAccounts, selected && canEditAccount(caps, *selected, ownUsername)};
}

// From 13 down to 9 the loop measures 13, 12, 11 and 10. Height 9 is returned unmeasured, so a
// caption at the minimum may still be too wide.
int fittingFontHeight(int formHeight, int minHeight, int available, const std::function<int(int)>& widthAt) {
  for (int h = formHeight; h > minHeight; --h)
    if (widthAt(h) <= available) return h;
  // A form height already below the minimum is kept, not enlarged: 8 with a minimum of 9 gives 8.
  return std::min(formHeight, minHeight);
}

// The form's width wins over a smaller maxWidth. With form 120, caption 150, allowance 20 and
// maximum 160, the needed 170 is cut to 160; with maximum 100 the result is 120.
int fittedColumnWidth(int formWidth, int widestCaption, int boxAllowance, int maxWidth) {
  const int64_t needed = int64_t(widestCaption) + boxAllowance;
  return int(std::max<int64_t>(formWidth, std::min<int64_t>(needed, std::max(formWidth, maxWidth))));
}

std::u16string logSearchCue() { return byLanguage(u"Search exit history", u"ابحث في سجل الخروج"); }
std::u16string logSearchButtonCaption() { return byLanguage(u"Search", u"بحث"); }
std::u16string remainingDaysCaption() { return byLanguage(u"Remaining days :", u"الأيام المتبقية :"); }

std::vector<std::u16string> rearrangedSettingsTabs(std::vector<std::u16string> tabs, std::u16string games) {
  // Index 3 is Emoticons. Six form tabs become five, the append makes six again, and the swap puts
  // Games at 4 and Advanced Settings at 5.
  if (tabs.size() > 3) tabs.erase(tabs.begin() + 3);
  tabs.push_back(std::move(games));
  if (tabs.size() == 6) std::swap(tabs[4], tabs[5]);
  return tabs;
}

std::vector<std::u16string> settingsTabCaptions() {
  return rearrangedSettingsTabs({tr(u"Room Design"), tr(u"Voice "), tr(u"Webcam"), tr(u"Emoticons"),
                                 tr(u"Private Messages"), tr(u"Advanced Settings")},
                                gamesTabCaption());
}

// Parallel to settingsTabCaptions: the same index means the same tab, so a change of order must be
// made in both.
std::vector<std::string_view> settingsTabPanels() { return {"pnlS0", "PnlS1", "PnlS2", "PnlS4", "pnlSGames", "pnlS5"}; }

MasterPermissionBoxes masterPermissionBoxes(bool isPrimaryMaster, bool hasPrivateMediaToken) {
  return {isPrimaryMaster, isPrimaryMaster, isPrimaryMaster && hasPrivateMediaToken};
}

std::u16string masterPermissionsCaption() { return byLanguage(u"Master permissions", u"صلاحيات الماستر"); }
std::u16string photosCaption() { return byLanguage(u"Allow sending pictures", u"السماح بإرسال الصور"); }
std::u16string blockClonesCaption() {
  return byLanguage(u"Block cloned apps from joining", u"حظر النواسخ من دخول الغرفة");
}
std::u16string disableWarningsCaption() {
  return byLanguage(u"Disable warnings in this room", u"إيقاف التحذيرات بالغرفة");
}
std::u16string gamesPermissionCaption() {
  return byLanguage(u"Who can start games in the room", u"من يستطيع بدء الألعاب بالغرفة");
}
std::u16string gamesDisabledCaption() { return byLanguage(u"Games are disabled", u"الألعاب غير مفعلة"); }
std::u16string gamesTabCaption() { return byLanguage(u"Games", u"الألعاب"); }

std::u16string blockClonesQuestion() {
  if (uiLanguage == 1)
    return u"أصحاب الرتب يقدروا يدخلوا باسم الرتبة من أي نسخة. وطالما صاحب رتبة متصل بالغرفة، يُسمح للناسخ بالدخول من "
           u"عنوان الـIP الحالي لجلسته، حتى باسم آخر.\r\n\r\n"
           u"وقت التفعيل تُحفظ معرّفات الأجهزة المتصلة وعناوين الضيوف الموجودين. أي ناسخ يُقبل من عنوان ضيف محفوظ يُسجَّل "
           u"معرّفه. النسخ المسجّلة تقدر ترجع بعد تغيير الشبكة.\r\n\r\n"
           u"قد لا يكون هذا الإجراء مضمونًا بنسبة 100٪.";
  return u"Ranked users can sign in with their ranked account from any copy. While a ranked user is in the room, "
         u"cloned "
         u"apps on the current IP address of that session can join under another name.\r\n\r\n"
         u"Turning on the setting records connected installations and the current IP addresses of connected guests. "
         u"Clones admitted from a saved guest address are recorded and can return after changing networks.\r\n\r\n"
         u"This measure may not be 100% effective.";
}

}  // namespace app
