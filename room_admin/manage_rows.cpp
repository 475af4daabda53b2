/*
 * Turns the JSON entries of a snapshot into display strings for the history lists, and ban rows
 * into request bodies. An exit entry passes through the duration parsing and the session-length
 * wording, and carries beside its columns the ban permission and the references a later request
 * needs. Names and other free text are repaired on conversion to UTF-16, while those references
 * stay as received.
 */
#include "room_admin/manage_rows.h"

#include "base/text.h"
#include "core/display_texts.h"
#include "resources/language.h"

namespace app {
namespace {

std::u16string resourceOr(const char* name, std::u16string_view english) {
  std::u16string text = resourceString(name);
  return text.empty() ? tr(english) : text;
}

std::u16string decimal(int64_t n) { return utf8ToUtf16(std::to_string(n)); }

}  // namespace

const std::vector<JsonValue>& logHistoryItems(const JsonValue& snapshot, std::string_view key) {
  // The function returns a reference, so the empty result must be static. Otherwise the reference
  // points into the snapshot and is valid only as long as that is.
  static const std::vector<JsonValue> kNone;
  const JsonValue* v = snapshot.find(key);
  return v && v->isArray() ? v->items : kNone;
}

std::u16string sessionLengthText(int64_t seconds) {
  struct Unit {
    const char16_t* english;
    const char16_t* arabicFew;  // 3..10
    const char16_t* arabicOther;
  };
  static const Unit kSeconds{u"second", u"ثوانٍ", u"ثانية"}, kMinutes{u"minute", u"دقائق", u"دقيقة"},
      kHours{u"hour", u"ساعات", u"ساعة"}, kDays{u"day", u"أيام", u"يوم"};
  int64_t n = 0;
  const Unit* unit = nullptr;
  // Only the largest whole unit is shown and the rest is cut off: 86399 gives 23 hours, 90 gives 1
  // minute. The caller keeps negative values out.
  if (seconds >= 86400) {
    n = seconds / 86400;
    unit = &kDays;
  } else if (seconds >= 3600) {
    n = seconds / 3600;
    unit = &kHours;
  } else if (seconds < 60) {
    n = seconds;
    unit = &kSeconds;
  } else {
    n = seconds / 60;
    unit = &kMinutes;
  }
  std::u16string text = decimal(n) + u" ";
  // The number is written in Arabic too, and 1, 2 and 11 upwards share the second form.
  if (uiLanguage == 1) return text + (n >= 3 && n <= 10 ? unit->arabicFew : unit->arabicOther);
  text += unit->english;
  // Zero takes the plural as well: "0 seconds".
  if (n != 1) text += u"s";
  return text;
}

ExitLogRow exitLogRow(const JsonValue& e, bool ownRoot, const ManageClock& clock) {
  ExitLogRow row;
  row.roleCode = jsonInt(e, "roleCode", 0);
  const std::string username = e.getString("username");
  row.columns[0] = utf8ToUtf16Repaired(e.getString("infoId"));
  row.columns[1] = utf8ToUtf16Repaired(username);
  row.columns[2] = banIpLabel(e);
  // A name found for the country code wins; the entry's own location text is the fallback.
  std::u16string location = countryNameByCode(e.getString("country"));
  row.columns[3] = location.empty() ? utf8ToUtf16Repaired(e.getString("location")) : std::move(location);
  row.columns[4] = roleDisplayName(row.roleCode);
  row.columns[5] = isoToLocalText(e.getString("at"), clock);
  row.columns[6] = isoToLocalText(e.getString("logoutAt"), clock);
  // -1 means unknown. A numeric length is bounded before the cast, because converting a double
  // beyond the int64_t range is undefined; a fraction is cut off, so 59.9 becomes 59.
  int64_t seconds = -1;
  if (const JsonValue* d = e.find("durationSeconds"); d && d->isNumber())
    seconds = d->number < 0 ? -1 : d->number >= 9.0e18 ? int64_t(9000000000000000000) : int64_t(d->number);
  else
    seconds = parseDurationSeconds(e.getString("duration"));
  // A length that could not be read is shown as the server's raw text.
  row.columns[7] = seconds < 0 ? utf8ToUtf16Repaired(e.getString("duration")) : sessionLengthText(seconds);

  // Root sessions, and the account named master for anyone but root, are never offered a ban.
  bool mayBan = true;
  if (row.roleCode == 6 || e.getString("role") == "root") mayBan = false;
  if (!ownRoot && toLowerAscii(username) == "master") mayBan = false;
  // The entry's canBan is read only when the rules above allow a ban, so it can withdraw the offer
  // but not restore it.
  if (mayBan)
    if (const JsonValue* b = e.find("canBan"); b && b->isBool()) mayBan = b->boolean;
  row.data.bannable = mayBan;
  row.data.clientId = e.getString("clientId");
  row.data.addressRef = e.getString("ip");
  return row;
}

std::array<std::u16string, 5> adminLogColumns(const JsonValue& e, const ManageClock& clock) {
  std::array<std::u16string, 5> c;
  c[0] = utf8ToUtf16Repaired(e.getString("actor"));
  c[1] = adminActionText(e.getString("action"));
  c[2] = utf8ToUtf16Repaired(e.getString("target"));
  const int role = jsonInt(e, "roleCode", 0);
  // A missing or zero role code leaves the target bare, and an empty target gets no lone role in
  // brackets.
  if (role > 0 && !c[2].empty()) c[2] += u" (" + roleDisplayName(role) + u")";
  c[3] = isoToLocalText(e.getString("at"), clock);
  return c;
}

UnbanRequest unbanRequest(std::string_view sessionId, const BanRow& row) {
  // Kind 2 is a user name. On the ban path kind 1 is an address, and the remaining kinds go out as
  // "pc".
  if (row.kind == 2)
    return {kRoomUserActionPath,
            jsonObject({{"sessionId", std::string(sessionId)}, {"action", "unban"}, {"username", row.value}})};
  return {"/api/v1/room/manage/ban", jsonObject({{"sessionId", std::string(sessionId)},
                                                 {"action", "unban"},
                                                 {"kind", row.kind == 1 ? "ip" : "pc"},
                                                 {"value", row.value}})};
}

std::string addressBlockBody(std::string_view sessionId, std::string_view ipRef, std::string_view username) {
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"action", "ban"},
                     {"kind", "ip"},
                     {"value", std::string(ipRef)},
                     {"username", std::string(username)},
                     {"source", "ban-list"}});
}

std::u16string banQuestion(std::u16string_view shownName, std::string_view kind) {
  // The English fallbacks begin with a space because the name is joined on without one.
  return std::u16string(shownName) +
         (kind == "ip" ? resourceOr("UnitManage_rsWBBK", u" Will be IP Blocked")
                       : resourceOr("UnitManage_rsWBBD", u" Will be banned")) +
         u"\r\n" + resourceOr("UnitManage_rsAUSR", u"Are you sure?");
}

}  // namespace app
