/*
 * Turns one room object of a JSON reply into a RoomInfo, deriving values from older or alternative
 * members where the direct ones are absent. An entry without a text "rkey" is refused.
 */
#include "login/room_info.h"

#include <climits>
#include <cmath>
#include <string_view>

#include "base/json.h"
#include "base/text.h"

namespace app {
namespace {

// A member's text only when it is a JSON string (a number is not a room key or category text).
std::string stringMember(const JsonValue& object, std::string_view name) {
  const JsonValue* v = object.find(name);
  return v && v->isString() ? v->text() : std::string();
}

}  // namespace

int leadingDecimal(std::string_view text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Checking after each digit stops long before the long long could overflow. "12ab" gives 12
    // and "ab" gives 0.
    if (value > INT_MAX) return INT_MAX;
  }
  return int(value);
}

bool parseRoomEntry(const JsonValue& object, RoomInfo& out) {
  // Work goes into a local, so out keeps its old value when the entry is refused.
  RoomInfo r;
  r.rkey = stringMember(object, "rkey");
  if (r.rkey.empty()) return false;

  r.rid = object.getInt("rid");
  if (r.rid == 0 && r.rkey.size() > 2) r.rid = leadingDecimal(std::string_view(r.rkey).substr(2));

  r.name = utf8ToUtf16(stringMember(object, "name"));

  r.users = object.getInt("users");
  if (r.users < 1) r.users = 0;

  r.hasActivityScore = object.find("activityScore") != nullptr;
  r.activityScore = object.getNumber("activityScore");

  r.nat = object.getInt("nat");

  r.category = stringMember(object, "category");
  if (r.category.empty()) {
    // A positive numeric category is cut to a whole number, so 3.7 becomes "3".
    double n = object.getNumber("category");
    if (n > 0) r.category = std::to_string(jsonNumberToInt(std::trunc(n)));
  }

  const JsonValue* featured = object.find("featured");
  if (featured)
    r.featured = (featured->isBool() && featured->boolean()) || (featured->isNumber() && featured->number() != 0);

  const JsonValue* access = object.find("accessMode");
  int accessMode = object.getInt("accessMode");
  // accessMode decides only when "featured" is absent; a present false wins.
  if (!featured && access) r.featured = accessMode == 1;

  // An explicit loginMode wins; otherwise accessMode 1 gives 1, -1 gives 2 and other values give
  // 0.
  if (object.find("loginMode"))
    r.loginMode = object.getInt("loginMode");
  else
    r.loginMode = accessMode == 1 ? 1 : accessMode == -1 ? 2 : 0;

  out = std::move(r);
  return true;
}

}  // namespace app
