// The rows of the management window's history lists and the requests of its ban lists, as plain
// values: the exit-history columns with the per-row data its menu reads (who may be banned, the
// device and address references), the session length text, the admin-history columns, and the
// unban and address-block requests of a ban row. Portable; the window only fills its lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "room_admin/manage_layout.h"
#include "room_admin/manage_model.h"

namespace app {

// The elements of an array member of the snapshot (none when it is missing or not an array).
std::vector<JsonValue> const& logHistoryItems(const JsonValue& snapshot, std::string_view key);

struct ExitLogRow {
  std::array<std::u16string, 8> columns;  // info id, name, label, location, role, login, logout, length
  LogRowData data;
  int roleCode = 0;
};
// ownRoot: the own session's role is "root" (only root may ban the account named master).
ExitLogRow exitLogRow(const JsonValue& entry, bool ownRoot, const ManageClock& clock);
// "59 seconds", "1 minute", "3 hours", "1 day"; in Arabic the plural word for 3..10.
std::u16string sessionLengthText(int64_t seconds);

// Actor, action, target with its role, time and an empty details column.
std::array<std::u16string, 5> adminLogColumns(const JsonValue& entry, const ManageClock& clock);

// Unbanning a row: a user-name ban goes to the user action path, devices and addresses to the
// ban path; the value is always the row's reference.
struct UnbanRequest {
  std::string path;
  std::string body;
};
UnbanRequest unbanRequest(std::string_view sessionId, const BanRow& row);
inline constexpr char kRoomUserActionPath[] = "/api/v1/room/user/action";
// Blocking the address of a device row from the ban list.
std::string addressBlockBody(std::string_view sessionId, std::string_view ipRef, std::string_view username);
// "<name> Will be IP Blocked" / "<name> Will be banned", CR LF, "Are you sure ?".
std::u16string banQuestion(std::u16string_view shownName, std::string_view kind);

}  // namespace app
