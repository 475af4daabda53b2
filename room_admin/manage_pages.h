// The management pages of backups, ban lists and histories as plain rules: request bodies, the
// texts of replies and questions, and the rows of the exit and admin histories. Portable; the
// controller sends and the window fills its lists from these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "room_admin/manage_model.h"
#include "room_admin/manage_times.h"

class JsonValue;

namespace app {

inline constexpr std::string_view kBackupsPath = "/api/v1/room/manage/backups";
inline constexpr std::string_view kManageBanPath = "/api/v1/room/manage/ban";
inline constexpr size_t kBackupDescriptionLimit = 50;

// Backups: the three bodies (the description falls back to untitled when blank, else goes as typed).
std::string backupListBody(std::string_view sessionId);
std::string backupCreateBody(std::string_view sessionId, std::u16string_view typed, std::u16string_view untitled);
std::string backupRestoreBody(std::string_view sessionId, std::string_view id);

struct BackupRow {
  std::u16string description, master, createdAt;
  std::string id;
};
// The rows of a list reply ("backups"); descriptions left empty show untitled.
std::vector<BackupRow> backupRows(const JsonValue& reply, std::u16string_view untitled, const ManageClock& clock);

// What a failed restore shows: its title (empty for none) and text. Texts come from the language
// table (english) or, for the role-limit texts in Arabic, the program's own.
struct RestoreError {
  std::u16string title, text;
};
RestoreError restoreErrorText(std::string_view errorCode, const JsonValue* reply, int language);
// What a failed create shows.
std::u16string createErrorText(std::string_view errorCode);

// Ban lists: the unban request of a row (its path and body); a user-name row goes to the user
// action path with the name, device and address rows with their opaque value.
struct ManageRequest {
  std::string_view path;
  std::string body;
};
ManageRequest unbanRequest(std::string_view sessionId, const BanRow& row);
// The Delete button and the address menu's Unban item: a selected row and canUnban or canAccounts.
bool canUnbanSelected(bool rowSelected, const ManageCaps& caps);
// The block question ("<name> Will be IP Blocked" or "... Will be banned", CR LF, "Are you sure ?").
std::u16string blockQuestion(std::string_view kind, std::u16string_view shownName);
std::string blockBody(std::string_view sessionId, std::string_view kind, std::string_view value,
                      std::string_view username, bool fromExitHistory);

// Histories.
struct ExitLogRow {
  std::vector<std::u16string> columns;  // 8 columns of lvLog
  int roleCode = 0;
  bool mayBan = false;
  std::string clientId, address;
};
ExitLogRow exitLogRow(const JsonValue& entry, std::string_view ownRole, const ManageClock& clock, int language);
// The session length: "<n> <unit>" from seconds (English plural "s" unless 1; Arabic 3..10 plural),
// or the raw text when seconds is negative.
std::u16string sessionLengthText(int64_t seconds, std::u16string_view rawDuration, int language);

struct AdminLogRow {
  std::vector<std::u16string> columns;  // 4 columns of lvALog
  int image = 0;                        // adminActionCategory
};
AdminLogRow adminLogRow(const JsonValue& entry, const ManageClock& clock);

// The paging buttons of a history page.
inline bool previousPageEnabled(int page) { return page > 1; }
inline bool nextPageEnabled(int page, int pageCount) { return page < pageCount; }

}  // namespace app
