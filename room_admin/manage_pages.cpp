/*
 * Turns server JSON into display rows and texts for the backup, ban and history lists, and builds
 * the JSON bodies of the requests that go back. The functions keep no state of their own: session
 * id, clock, language and placeholder texts arrive as arguments, and captions come from the
 * resource table with built-in defaults. Row builders keep raw identifiers beside the readable
 * columns, because a later request has to name its target by the raw value, as the unban request
 * does from a ban row.
 */
#include "room_admin/manage_pages.h"

#include <cmath>

#include "base/json.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "resources/language.h"

namespace app {

namespace {

// A resource text, or its English default when the table lacks it.
std::u16string text(const char* name, std::u16string_view fallback) {
  // An empty resource counts as missing, so a caption can't be blanked through the table.
  std::u16string t = resourceString(name);
  return t.empty() ? std::u16string(fallback) : t;
}

// Replaces one occurrence at most. A pattern without the placeholder comes back unchanged, so such
// a translation is still shown, just without its number.
std::u16string replaceFirst(std::u16string s, std::u16string_view what, std::u16string_view with) {
  const size_t at = s.find(what);
  if (at != std::u16string::npos) s.replace(at, what.size(), with);
  return s;
}

// Lower case fails: "0A1B2C3D" passes, "0a1b2c3d" does not.
bool isUpperHex8(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::string backupListBody(std::string_view sessionId) {
  return jsonObject({{"sessionId", std::string(sessionId)}, {"action", "list"}});
}

// Trimming only decides whether the text counts as blank. "   " is sent as the untitled text,
// while " x " is sent with its blanks.
std::string backupCreateBody(std::string_view sessionId, std::u16string_view typed, std::u16string_view untitled) {
  const std::string description = utf16ToUtf8(typed);
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"action", "create"},
                     {"description", trim(description).empty() ? utf16ToUtf8(untitled) : description}});
}

std::string backupRestoreBody(std::string_view sessionId, std::string_view id) {
  return jsonObject({{"sessionId", std::string(sessionId)}, {"action", "restore"}, {"id", std::string(id)}});
}

// A missing or non-array "backups" gives no rows. Entries that aren't objects are skipped, so a
// row's index can differ from its index in the reply; identify a backup by the row's id.
std::vector<BackupRow> backupRows(const JsonValue& reply, std::u16string_view untitled, const ManageClock& clock) {
  std::vector<BackupRow> rows;
  const JsonValue* list = reply.find("backups");
  if (!list || !list->isArray()) return rows;
  for (const JsonValue& b : list->items()) {
    if (!b.isObject()) continue;
    BackupRow r;
    r.description = utf8ToUtf16Repaired(b.getString("description"));
    if (r.description.empty()) r.description = untitled;
    r.master = utf8ToUtf16Repaired(b.getString("master"));
    r.id = b.getString("id");
    r.createdAt = isoToLocalText(b.getString("createdAt"), clock);
    rows.push_back(std::move(r));
  }
  return rows;
}

// The first text of the result is filled only for a role limit with a usable roleIndex; every
// other path leaves it empty. A role limit without a reply or with an index outside 1..4 falls
// through to the general restoring error.
RestoreError restoreErrorText(std::string_view code, const JsonValue* reply, int language) {
  if (code == "backup-role-limit" && reply) {
    const JsonValue* role = reply->find("roleIndex");
    const int index = role && role->isNumber() ? jsonNumberToInt(role->number()) : 0;
    // Keeps the array access below in bounds; a missing or non-numeric roleIndex became 0 and
    // fails here. The index is 1-based, so 2 picks element 1, the admin text.
    if (index >= 1 && index <= 4) {
      static constexpr const char* kNames[] = {"UnitMain_rsErrBKUC1", "UnitMain_rsErrBKUC2", "UnitMain_rsErrBKUC3",
                                               "UnitMain_rsErrBKUC4"};
      static constexpr const char16_t* kArabic[] = {
          u"هذه النسخة تحتوي على %c% أعضاء وهذا أكثر من المسموح لهذه الغرفة",
          u"هذه النسخة تحتوي على %c% ادمن وهذا أكثر من المسموح لهذه الغرفة",
          u"هذه النسخة تحتوي على %c% سوبر ادمن وهذا أكثر من المسموح لهذه الغرفة",
          u"هذه النسخة تحتوي على %c% ماستر وهذا أكثر من المسموح لهذه الغرفة"};
      static constexpr const char16_t* kEnglish[] = {
          u"This backup contain %c% Members thats larger than allowed for this room",
          u"This backup contain %c% Admins thats larger than allowed for this room",
          u"This backup contain %c% Super Admins thats larger than allowed for this room",
          u"This backup contain %c% Masters thats larger than allowed for this room"};
      const size_t i = size_t(index - 1);
      // Language 1 takes the built-in Arabic text and skips the resource table; the others look
      // the name up and fall back to English.
      const std::u16string pattern = language == 1 ? std::u16string(kArabic[i]) : text(kNames[i], kEnglish[i]);
      const JsonValue* count = reply->find("count");
      // A missing count is shown as 0. With roleIndex 2 and count 12 the English default starts
      // "This backup contain 12 Admins".
      const int n = count && count->isNumber() ? jsonNumberToInt(count->number()) : 0;
      return {text("UnitMain_rsErrBKUT", u"Error Restoring Backup"),
              replaceFirst(pattern, u"%c%", utf8ToUtf16(std::to_string(n)))};
    }
  }
  if (code == "primary-master-only") return {u"", errorText(code)};
  return {u"", text("UnitMain_rsRBKUErr", u"Restoring Error")};
}

std::u16string createErrorText(std::string_view code) {
  if (code == "backup-daily-limit") return text("UnitMain_rsBKUErr", u"Backup Error : Only 1 backup allowed per day");
  return errorText(code);
}

// Kind 2 rows are lifted through the user action path, keyed by username. The rest go to the ban
// path with a kind and value, where 1 is sent as "ip" and any other kind as "pc".
ManageRequest unbanRequest(std::string_view sessionId, const BanRow& row) {
  if (row.kind == 2)
    return {"/api/v1/room/user/action",
            jsonObject({{"sessionId", std::string(sessionId)}, {"action", "unban"}, {"username", row.value}})};
  return {kManageBanPath, jsonObject({{"sessionId", std::string(sessionId)},
                                      {"action", "unban"},
                                      {"kind", row.kind == 1 ? "ip" : "pc"},
                                      {"value", row.value}})};
}

// Either capability is enough, so an actor with canAccounts can unban without canUnban.
bool canUnbanSelected(bool rowSelected, const ManageCaps& caps) {
  return rowSelected && (caps.canUnban || caps.canAccounts);
}

std::u16string blockQuestion(std::string_view kind, std::u16string_view shownName) {
  std::u16string q(shownName);
  q += kind == "ip" ? text("UnitManage_rsWBBK", u" Will be IP Blocked") : text("UnitManage_rsWBBD", u" Will be banned");
  q += u"\r\n";
  // Read directly instead of through text(), because the fallback here is itself a translated
  // string from tr().
  std::u16string sure = resourceString("UnitManage_rsAUSR");
  q += sure.empty() ? tr(u"Are you sure?") : sure;
  return q;
}

std::string blockBody(std::string_view sessionId, std::string_view kind, std::string_view value,
                      std::string_view username, bool fromExitHistory) {
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"action", "ban"},
                     {"kind", std::string(kind)},
                     {"value", std::string(value)},
                     {"username", std::string(username)},
                     {"source", fromExitHistory ? "login-history" : "ban-list"}});
}

// Negative seconds mean the length is unknown, and raw is returned as it stands. Otherwise the
// largest fitting unit is used and the remainder dropped: 3599 gives "59 minutes", 90000 gives "1
// day", 0 gives "0 seconds".
std::u16string sessionLengthText(int64_t seconds, std::u16string_view raw, int language) {
  if (seconds < 0) return std::u16string(raw);
  struct Unit {
    const char16_t *english, *arabicFew, *arabicOther;
  };
  static constexpr Unit kSeconds{u"second", u"ثوانٍ", u"ثانية"}, kMinutes{u"minute", u"دقائق", u"دقيقة"},
      kHours{u"hour", u"ساعات", u"ساعة"}, kDays{u"day", u"أيام", u"يوم"};
  int64_t n = 0;
  const Unit* unit = nullptr;
  if (seconds >= 86400) {
    n = seconds / 86400, unit = &kDays;
  } else if (seconds >= 3600) {
    n = seconds / 3600, unit = &kHours;
  } else if (seconds < 60) {
    n = seconds, unit = &kSeconds;
  } else {
    n = seconds / 60, unit = &kMinutes;
  }
  std::u16string out = utf8ToUtf16(std::to_string(n)) + u" ";
  // Arabic takes the plural noun for 3 to 10 only; 1, 2, 11 and above take the other form.
  if (language == 1) return out + ((n >= 3 && n <= 10) ? unit->arabicFew : unit->arabicOther);
  out += unit->english;
  if (n != 1) out += u"s";
  return out;
}

ExitLogRow exitLogRow(const JsonValue& e, std::string_view ownRole, const ManageClock& clock, int language) {
  ExitLogRow r;
  r.roleCode = jsonInt(e, "roleCode", 0);
  const std::string username = e.getString("username");
  // The name "master" is matched in any letter case and protects the row unless the viewer's own
  // role is root. Role code 6 and role "root" are protected from everyone.
  const bool protectedRow =
      r.roleCode == 6 || e.getString("role") == "root" || (ownRole != "root" && toLowerAscii(username) == "master");
  const JsonValue* canBan = e.find("canBan");
  // Protection outranks the server's canBan. Without a boolean canBan, an unprotected row may be
  // banned.
  r.mayBan = !protectedRow && (canBan && canBan->isBool() ? canBan->boolean() : true);
  r.clientId = e.getString("clientId");
  r.address = e.getString("ip");

  std::u16string country = countryNameByCode(e.getString("country"));
  if (country.empty()) country = utf8ToUtf16Repaired(e.getString("location"));
  const std::string ipDisplay = e.getString("ipDisplay");
  int64_t seconds = -1;
  if (const JsonValue* s = e.find("durationSeconds"); s && s->isNumber() && std::isfinite(s->number())) {
    // Clamped before the cast, since converting an out-of-range double to int64_t is undefined;
    // the 9.2e18 limit lies just below 2^63. Fractions are cut, so 59.9 becomes 59.
    seconds = s->number() >= 9.2e18 ? INT64_MAX : s->number() <= -9.2e18 ? INT64_MIN : int64_t(s->number());
  } else {
    seconds = parseDurationSeconds(e.getString("duration"));
  }
  // Column order is fixed by position. An ipDisplay of another form leaves its column empty; the
  // raw ip is kept only in the address field and never shown here.
  r.columns = {utf8ToUtf16(e.getString("infoId")),
               utf8ToUtf16Repaired(username),
               isUpperHex8(ipDisplay) ? utf8ToUtf16(ipDisplay) : std::u16string(),
               std::move(country),
               roleDisplayName(r.roleCode),
               isoToLocalText(e.getString("at"), clock),
               isoToLocalText(e.getString("logoutAt"), clock),
               sessionLengthText(seconds, utf8ToUtf16Repaired(e.getString("duration")), language)};
  return r;
}

AdminLogRow adminLogRow(const JsonValue& e, const ManageClock& clock) {
  AdminLogRow r;
  const std::string action = e.getString("action");
  r.image = adminActionCategory(action);
  const int roleCode = jsonInt(e, "roleCode", 0);
  std::u16string target = utf8ToUtf16Repaired(e.getString("target"));
  // The role is appended only to a non-empty target with a code above 0, so an entry without a
  // target doesn't show a lone role in brackets.
  if (roleCode > 0 && !target.empty()) target += u" (" + roleDisplayName(roleCode) + u")";
  r.columns = {utf8ToUtf16Repaired(e.getString("actor")), adminActionText(action), std::move(target),
               isoToLocalText(e.getString("at"), clock)};
  return r;
}

}  // namespace app
