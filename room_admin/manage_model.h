// The management snapshot (GET /api/v1/room/manage) on plain structs: the actor's capabilities,
// the accounts, the device and address ban rows, the history page counts, and the rules the
// management window applies to them (which pages show, which accounts may be edited, the account
// filter, the General page's texts). Portable; the window only moves these values into controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "room_admin/manage_times.h"

namespace app {

// The sixteen capabilities of the actor, in the order of the "capabilities" object.
struct ManageCaps {
  bool canAccounts = false, canDeviceBan = false, canMute = false, canUnban = false;
  bool canLoginLog = false, canAdminLog = false, canKick = false, canVoice = false;
  bool canClearText = false, canPublic = false, canEditSettings = false, canClearLoginHistory = false;
  bool manageMember = false, manageAdmin = false, manageSuperadmin = false, manageMaster = false;
  bool operator==(const ManageCaps&) const = default;
};
// Only members that are the JSON boolean true count; null or absent gives all false.
ManageCaps parseManageCaps(const JsonValue* capabilities);

// The permission letters "a" to "o", with the capability that may grant each.
inline constexpr std::string_view kPermissionLetters = "abcdefghijklmno";
bool capAllowsLetter(const ManageCaps& caps, char letter);
// The editor's check box of a letter ("CheckBox1" ...) and its caption; empty outside a..o.
std::string_view letterCheckBoxName(char letter);
std::u16string_view letterCaption(char letter);

// Role codes 0..6: none, member, admin, super admin, master, master (girl), root.
inline constexpr int kRoleCodeCount = 7;
std::u16string roleDisplayName(int code);
std::string_view roleDefaultLetters(int code);
// 0xRRGGBB text colour of a row of that role; black outside 0..6.
uint32_t roleColour(int code);
// Rows of codes 2 and above are drawn bold.
inline bool roleIsBold(int code) { return code >= 2; }
// May the actor manage accounts of this role (0 or less counts as member, 5 or more as master)?
bool canManageRole(const ManageCaps& caps, int roleCode);

struct ManageAccount {
  std::string username;
  std::string flags;  // letters switched off
  std::string clientId;
  int roleCode = 1;
  bool machineLock = false;
  bool isProtected = false;
  bool operator==(const ManageAccount&) const = default;
};
ManageAccount parseManageAccount(const JsonValue& entry);
// A letter of the role's defaults that flags does not deny.
bool accountHasLetter(const ManageAccount& account, char letter);

struct BanRow {
  int kind = 0;  // 0 device, 1 address, 2 user name
  std::string value;
  std::string ip;
  std::u16string name, ipDisplay, location, bannedBy, bannedAt, remaining;
  bool operator==(const BanRow&) const = default;
};

// A number member truncated toward zero and clamped to int, a string member's leading decimal
// integer (clamped), anything else the default.
int jsonInt(const JsonValue& object, std::string_view key, int fallback);
// The items of an array member, else none.
std::span<const JsonValue> jsonArray(const JsonValue& object, std::string_view key);
// "username", else the first non-empty "usernames" text.
std::string banDisplayName(const JsonValue& entry);
// "ipDisplay" when it is 8 characters of 0-9 or A-F; the opaque references are never shown.
std::u16string banIpLabel(const JsonValue& entry);
// Pages of 100 history rows for a reported count; at least 1.
int historyPageCount(const JsonValue& snapshot, std::string_view countKey);

// What the owner room tells the parse about the own session.
struct ManageActor {
  std::string username;
  std::string role;
};

struct ManageSnapshot {
  ManageCaps caps;
  std::vector<ManageAccount> accounts;
  bool isPrimaryMaster = false;
  std::vector<BanRow> deviceBans, addressBans;
  int loginPageCount = 1, adminPageCount = 1;
};
// Missing or mistyped members never fail: they take their defaults.
ManageSnapshot parseManageSnapshot(const JsonValue& snapshot, const ManageActor& actor, const ManageClock& clock);
// The same into an earlier parse, keeping its lists' storage: a reload's rows take the places of
// the last ones instead of new memory.
void parseManageSnapshot(const JsonValue& snapshot, const ManageActor& actor, const ManageClock& clock,
                         ManageSnapshot& into);
// The accounts alone, as the account editor's entry from the room reads them.
std::vector<ManageAccount> parseManageAccounts(const JsonValue& snapshot);
// The ban rows of the snapshot, deduplicated across its five arrays.
void buildBanRows(const JsonValue& snapshot, const ManageClock& clock, std::vector<BanRow>& deviceBans,
                  std::vector<BanRow>& addressBans);

// Pages: 0 General, 1 Accounts, 2 Settings, 3 Banned, 4 Exit history, 5 Admin history, 6 Backup.
inline constexpr int kManagePageCount = 7;
std::array<bool, kManagePageCount> visiblePages(const ManageCaps& caps);
// The page buttons from the top, shown ones only (stacking order 0, 6, 1, 2, 3, 4, 5).
std::vector<int> stackedPageButtons(const std::array<bool, kManagePageCount>& visible);
// The start page from the IVRA_DLG_PAGE text (null when unset): that page when it reads as 0..6
// and is shown, else 0.
int startPage(const char* dlgPage, const std::array<bool, kManagePageCount>& visible);

// May the actor edit or delete this account (the Edit and Delete buttons and the delete action)?
bool canEditAccount(const ManageCaps& caps, const ManageAccount& account, std::string_view ownUsername);

// The accounts page's filter: role boxes (member, admin, super admin, master incl. girl) and, in
// find mode, a case-insensitive part of the user name.
struct AccountFilter {
  std::array<bool, 4> roles{};
  bool findMode = false;
  std::u16string query;
};
bool accountPassesFilter(const ManageAccount& account, const AccountFilter& filter);
// The indices of the accounts that pass, in snapshot order.
std::vector<int> filteredAccountRows(const std::vector<ManageAccount>& accounts, const AccountFilter& filter);
// "[n]" of members, admins, super admins, masters (5 and above counted as masters) and the total.
std::array<std::u16string, 5> accountCountTexts(const std::vector<ManageAccount>& accounts);
// Image of a letter column of a list row: -1 when the letter is not one of the role's.
int letterImage(const ManageAccount& account, char letter);
inline int lockImage(const ManageAccount& account) { return account.machineLock ? 2 : 1; }

// The General page's value texts; roleCounts stays empty without "roleAccountCounts".
struct GeneralTexts {
  std::u16string roomName, roomOwner, capacity, expiry, remainingDays, online;
  std::vector<std::u16string> roleCounts;  // member, admin, super admin, master
};
GeneralTexts generalTexts(const JsonValue& snapshot, const CalendarTime& today, const ManageClock& clock);

}  // namespace app
