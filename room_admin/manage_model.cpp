/*
 * Turns the server's JSON snapshot into the rows, rights and texts that the management window
 * shows, and holds the rules on who may manage whom. parseManageSnapshot reads rights and accounts
 * first, then decides on the primary master from those accounts, then merges the ban arrays into
 * two lists and counts the history pages. Two fixed tables, one by permission letter and one by
 * role code, drive the permission, caption, colour and picture lookups. While parsing, many texts
 * are only views into the snapshot, so it must stay alive and unchanged until the parse returns;
 * the finished rows own their texts.
 */
#include "room_admin/manage_model.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "base/text.h"
#include "core/display_texts.h"
#include "resources/language.h"
#include "room_admin/text_table.h"

namespace app {
namespace {

// Ties one permission letter to its right in ManageCaps, its check box on the form and its
// untranslated caption.
struct LetterRow {
  char letter;
  bool ManageCaps::*cap;
  const char* checkBox;
  const char16_t* caption;
};

// Indexed by letter - 'a', so the rows must run from a to o without gaps. The check box numbers do
// not follow the letters: d is CheckBox6 and f is CheckBox4.
const LetterRow kLetters[] = {
    {'a', &ManageCaps::canDeviceBan, "CheckBox1", u"Block Machine"},
    {'b', &ManageCaps::canMute, "CheckBox2", u"Mute Users"},
    {'c', &ManageCaps::canKick, "CheckBox3", u"Kickout"},
    {'d', &ManageCaps::canVoice, "CheckBox6", u"Sort mic list"},
    {'e', &ManageCaps::canClearText, "CheckBox5", u"Clear Text for users"},
    {'f', &ManageCaps::canPublic, "CheckBox4", u"Broadcast message"},
    {'g', &ManageCaps::canUnban, "CheckBox9", u"Unban user"},
    {'h', &ManageCaps::canLoginLog, "CheckBox8", u"Log"},
    {'i', &ManageCaps::canAccounts, "CheckBox7", u"Manage Accounts"},
    {'j', &ManageCaps::manageMember, "CheckBox10", u"Manage Members"},
    {'k', &ManageCaps::manageAdmin, "CheckBox11", u"Manage Admins"},
    {'l', &ManageCaps::manageSuperadmin, "CheckBox12", u"Manage Super Admins"},
    {'m', &ManageCaps::manageMaster, "CheckBox13", u"Manage Masters"},
    {'n', &ManageCaps::canEditSettings, "CheckBox14", u"Room Settings"},
    {'o', &ManageCaps::canAdminLog, "CheckBox15", u"Admin Reports"},
};

const LetterRow* letterRow(char letter) {
  // The range test must come before the table access; other characters, capitals included, yield
  // null.
  if (letter < 'a' || letter > 'o') return nullptr;
  return &kLetters[letter - 'a'];
}

struct RoleRow {
  const char* resource;
  const char16_t* fallback;
  const char* letters;
  uint32_t colour;
};
// Indexed by role code. Codes 0 and 6 have a colour but no name or letters, and their null
// resource must not reach resourceString. Each letters string lists what the role may do by
// default.
const RoleRow kRoles[kRoleCodeCount] = {
    {nullptr, u"", "", 0x000000},
    {"UnitManage_rsMMember", u"Member", "", 0x92499E},
    {"UnitManage_rsMAdmin", u"Administrator", "abcdef", 0x1B0EBE},
    {"UnitManage_rsMSuper", u"Super Admin", "abcdefgh", 0x279002},
    {"UnitManage_rsMMaster", u"Master", "abcdefghijklmno", 0xCA0404},
    {"UnitManage_rsMMasterG", u"Master (Girl)", "abcdefghijklmno", 0xFF33EB},
    {nullptr, u"", "", 0xFF8000},
};

std::u16string repaired(std::string_view s) { return utf8ToUtf16Repaired(s); }

// A member as text the way getString reads it, without copying strings: numbers are written into
// store, whose elements never move.
std::string_view pickedText(const JsonValue* v, std::deque<std::string>& store) {
  if (!v) return {};
  switch (v->kind()) {
    case JsonValue::String: return v->text();
    case JsonValue::Number: return store.emplace_back(jsonNumberText(v->number()));
    case JsonValue::Boolean: return v->boolean() ? "true" : "false";
    default: return {};
  }
}

// The view refers either into object or into store, so it is valid only while both exist.
std::string_view textOf(const JsonValue& object, std::string_view key, std::deque<std::string>& store) {
  return pickedText(object.find(key), store);
}

// The getters' readings of a member already found.
std::string stringOf(const JsonValue* v) {
  if (!v) return {};
  switch (v->kind()) {
    case JsonValue::String: return v->text();
    case JsonValue::Number: return jsonNumberText(v->number());
    case JsonValue::Boolean: return v->boolean() ? "true" : "false";
    default: return {};
  }
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool boolOf(const JsonValue* v) { return v && v->kind() == JsonValue::Boolean && v->boolean(); }

// The fallback covers missing members and kinds other than number and string. A string without
// leading digits gives 0, not the fallback: "12abc" reads as 12 and "abc" as 0.
int intOf(const JsonValue* v, int fallback) {
  if (!v) return fallback;
  if (v->isNumber()) return jsonNumberToInt(v->number());
  if (!v->isString()) return fallback;
  // The leading integer as strtol reads it, clamped to int.
  errno = 0;
  const long long n = std::strtoll(v->text().c_str(), nullptr, 10);
  // strtoll saturates on overflow, so an overlong number also ends at one of these two limits.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The eight-digit hexadecimal address label, or none.
std::u16string ipLabelOf(const JsonValue* v) {
  // Accepts capitals only: "0A1B2C3D" passes, while "0a1b2c3d" or a text of another length gives
  // an empty label.
  if (!v || !v->isString() || v->text().size() != 8) return {};
  const JsonText label = v->text();
  for (char c : label)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
  return std::u16string(label.begin(), label.end());
}

// A code without a known country name is shown as it stands, so the column still says something.
std::u16string locationText(std::string_view code) {
  std::u16string name = countryNameByCode(code);
  return name.empty() ? repaired(code) : name;
}

// The first element of each lookup the ban details need, indexed once per parse so that large
// ban lists stay linear.
struct BanIndex {
  using Index = TextTable<const JsonValue*>;
  // The indexes point at elements inside the snapshot and own none of them.
  Index historyBanByTarget, bannedUserByName, bannedIpUserByIp;

  explicit BanIndex(const JsonValue& snapshot)
      : historyBanByTarget(jsonArray(snapshot, "adminHistory").size()),
        bannedUserByName(jsonArray(snapshot, "bannedUsers").size()),
        bannedIpUserByIp(jsonArray(snapshot, "bannedIpUsers").size()) {
    for (const JsonValue& e : jsonArray(snapshot, "adminHistory")) {
      if (!e.isObject()) continue;
      const JsonValue* action = e.find("action");
      const JsonValue* target = e.find("target");
      if (!action || !action->isString() || !target || !target->isString()) continue;
      // Other admin actions on the same target, such as an unban, must not be taken for the source
      // of the ban.
      if (action->text() == "ban-pc" || action->text() == "ban-ip" || action->text() == "ban")
        historyBanByTarget.put(target->text(), &e);
    }
    index(snapshot, "bannedUsers", "username", bannedUserByName);
    index(snapshot, "bannedIpUsers", "ip", bannedIpUserByIp);
  }
  static void index(const JsonValue& snapshot, std::string_view array, std::string_view key, Index& out) {
    for (const JsonValue& e : jsonArray(snapshot, array)) {
      if (!e.isObject()) continue;
      const JsonValue* v = e.find(key);
      // A missing or mistyped key reads as the empty text, as the forgiving getters do.
      out.put(v && v->isString() ? std::string_view(v->text()) : std::string_view(), &e);
    }
  }
  static const JsonValue* lookup(const Index& m, std::string_view key) {
    const JsonValue* const* found = m.find(key);
    return found ? *found : nullptr;
  }
};

// The first member of each wanted name, found in one pass over the object's keys.
template <size_t N>
std::array<const JsonValue*, N> pickMembers(const JsonValue& object, const std::array<std::string_view, N>& names) {
  // Slots of absent names stay null, so callers test each one. The result follows the order of
  // names, not of the object's keys.
  std::array<const JsonValue*, N> out{};
  const JsonKeys keys = object.keys();
  const std::span<const JsonValue> items = object.items();
  size_t found = 0;
  // Stops as soon as all names are found. The test of out[n] below makes the first of several
  // equal keys win.
  for (size_t k = 0; k < keys.size() && found < N; ++k) {
    const JsonText key = keys[k];
    for (size_t n = 0; n < N; ++n) {
      // Sizes and first letters first: most keys differ there, before a full compare.
      if (!out[n] && key.size() == names[n].size() && !key.empty() && key[0] == names[n][0] && key == names[n]) {
        // Keys and items are parallel: items[k] is the value of keys[k].
        out[n] = &items[k];
        ++found;
        break;
      }
    }
  }
  return out;
}

// Who banned, when and until when (the raw texts), from the admin history and the ban arrays.
struct BanSources {
  // Views only, valid as long as the snapshot and the store they were read with.
  std::string_view actor, at, until;
};

// Sources are tried in order: the admin history by id, then the banned user by name, then the
// banned address. Later ones fill only what is still empty. The end time has a single source, the
// banned user entry, so a ban looked up without a user name has none.
BanSources banSources(const BanIndex& index, std::string_view id, std::string_view username, bool address,
                      std::deque<std::string>& store) {
  std::string_view actor, at, until;
  if (const JsonValue* h = BanIndex::lookup(index.historyBanByTarget, id)) {
    actor = textOf(*h, "actor", store);
    at = textOf(*h, "at", store);
  }
  if (!username.empty()) {
    if (const JsonValue* u = BanIndex::lookup(index.bannedUserByName, username)) {
      if (actor.empty()) actor = textOf(*u, "by", store);
      if (at.empty()) at = textOf(*u, "at", store);
      until = textOf(*u, "until", store);
    }
  }
  // The address entry is consulted only while the time is unknown; if the history gave a time, the
  // actor is left as found.
  if (address && at.empty()) {
    if (const JsonValue* u = BanIndex::lookup(index.bannedIpUserByIp, id)) {
      if (actor.empty()) actor = textOf(*u, "by", store);
      at = textOf(*u, "at", store);
    }
  }
  return {actor, at, until};
}

// The one place where the raw texts become display texts, so record, client, user and address rows
// are all formatted alike.
void setBanTexts(BanRow& row, const BanSources& t, const ManageClock& clock) {
  row.bannedBy = repaired(t.actor);
  row.bannedAt = isoToLocalText(t.at, clock);
  row.remaining = remainingText(t.until, clock);
}

void banDetails(const BanIndex& index, const ManageClock& clock, std::string_view id, std::string_view username,
                bool address, BanRow& row, std::deque<std::string>& store) {
  setBanTexts(row, banSources(index, id, username, address, store), clock);
}

}  // namespace

// A missing or mistyped capabilities member gives a default-built ManageCaps.
ManageCaps parseManageCaps(const JsonValue* c) {
  ManageCaps caps;
  if (!c || !c->isObject()) return caps;
  caps.canAccounts = c->getBool("canAccounts");
  caps.canDeviceBan = c->getBool("canDeviceBan");
  caps.canMute = c->getBool("canMute");
  caps.canUnban = c->getBool("canUnban");
  caps.canLoginLog = c->getBool("canLoginLog");
  caps.canAdminLog = c->getBool("canAdminLog");
  caps.canKick = c->getBool("canKick");
  caps.canVoice = c->getBool("canVoice");
  caps.canClearText = c->getBool("canClearText");
  caps.canPublic = c->getBool("canPublic");
  caps.canEditSettings = c->getBool("canEditSettings");
  caps.canClearLoginHistory = c->getBool("canClearLoginHistory");
  // The four role rights sit in a nested object; without it they keep their defaults.
  if (const JsonValue* roles = c->find("canManageRoles"); roles && roles->isObject()) {
    caps.manageMember = roles->getBool("member");
    caps.manageAdmin = roles->getBool("admin");
    caps.manageSuperadmin = roles->getBool("superadmin");
    caps.manageMaster = roles->getBool("master");
  }
  return caps;
}

bool capAllowsLetter(const ManageCaps& caps, char letter) {
  const LetterRow* row = letterRow(letter);
  // Reads the right through the member pointer of the table row; an unknown letter is refused.
  return row && caps.*(row->cap);
}

std::string_view letterCheckBoxName(char letter) {
  const LetterRow* row = letterRow(letter);
  return row ? row->checkBox : "";
}

std::u16string_view letterCaption(char letter) {
  const LetterRow* row = letterRow(letter);
  return row ? row->caption : u"";
}

std::u16string roleDisplayName(int code) {
  // Also keeps codes 0 and 6 out, whose resource is null.
  if (code < 1 || code > 5) return {};
  std::u16string text = resourceString(kRoles[code].resource);
  return text.empty() ? tr(kRoles[code].fallback) : text;
}

std::string_view roleDefaultLetters(int code) { return code >= 0 && code < kRoleCodeCount ? kRoles[code].letters : ""; }

uint32_t roleColour(int code) { return code >= 0 && code < kRoleCodeCount ? kRoles[code].colour : 0; }

// Codes outside 1 to 4 are folded in first: 0 and below count as member, 5 and above as master.
// Code 5, the second master role, therefore needs manageMaster.
bool canManageRole(const ManageCaps& caps, int roleCode) {
  const int role = roleCode <= 0 ? 1 : roleCode >= 5 ? 4 : roleCode;
  switch (role) {
    case 1: return caps.manageMember;
    case 2: return caps.manageAdmin;
    case 3: return caps.manageSuperadmin;
    default: return caps.manageMaster;
  }
}

int jsonInt(const JsonValue& object, std::string_view key, int fallback) { return intOf(object.find(key), fallback); }

// Borrows the elements from object; a missing member or one that is not an array gives an empty
// span, so callers can loop without a test.
std::span<const JsonValue> jsonArray(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v && v->isArray() ? v->items() : std::span<const JsonValue>();
}

ManageAccount parseManageAccount(const JsonValue& e) {
  ManageAccount a;
  if (!e.isObject()) return a;
  // The indexes of m below follow this order; a key inserted in the middle would shift the reads
  // after it.
  static constexpr std::array<std::string_view, 6> kKeys = {"username", "flags",       "clientId",
                                                            "roleCode", "machineLock", "protected"};
  const auto m = pickMembers(e, kKeys);
  a.username = stringOf(m[0]);
  a.flags = stringOf(m[1]);
  a.clientId = stringOf(m[2]);
  // An account without a role code is treated as code 1, a member.
  a.roleCode = intOf(m[3], 1);
  a.machineLock = boolOf(m[4]);
  a.isProtected = boolOf(m[5]);
  return a;
}

// flags lists the letters taken away from the role's defaults, not those granted. An
// administrator, with defaults a to f, and flags "b" has a, lacks b because of the flag, and lacks
// g because the role never had it.
bool accountHasLetter(const ManageAccount& account, char letter) {
  return roleDefaultLetters(account.roleCode).find(letter) != std::string_view::npos &&
         account.flags.find(letter) == std::string::npos;
}

// The single user name comes first, then the first non-empty string among usernames; with neither,
// the result is empty.
std::string banDisplayName(const JsonValue& entry) {
  std::string name = entry.getString("username");
  if (!name.empty()) return name;
  for (const JsonValue& n : jsonArray(entry, "usernames"))
    if (n.isString() && !n.text().empty()) return n.text();
  return {};
}

std::u16string banIpLabel(const JsonValue& entry) { return ipLabelOf(entry.find("ipDisplay")); }

int historyPageCount(const JsonValue& snapshot, std::string_view countKey) {
  const int64_t count = jsonInt(snapshot, countKey, 0);
  // Rounds up to pages of 100 entries: 100 gives 1 and 101 gives 2. The 64-bit sum keeps a count
  // near INT_MAX from overflowing, and an empty or negative count still gives one page.
  const int64_t pages = (count + 99) / 100;
  return pages < 2 ? 1 : static_cast<int>(pages);
}

namespace {

void readAccounts(const JsonValue& snapshot, std::vector<ManageAccount>& out) {
  out.clear();
  const std::span<const JsonValue> items = jsonArray(snapshot, "accounts");
  out.reserve(items.size());
  // Entries that are not objects are kept as default accounts, so index i here matches element i
  // of the JSON array.
  for (const JsonValue& e : items) out.push_back(parseManageAccount(e));
}

}  // namespace

std::vector<ManageAccount> parseManageAccounts(const JsonValue& snapshot) {
  std::vector<ManageAccount> out;
  readAccounts(snapshot, out);
  return out;
}

// Builds both lists in two stages. The detailed bannedRecords come first and note their values and
// names; the plain arrays then add only what was not yet seen. Changing this order would let a
// bare entry take the place of a detailed one.
void buildBanRows(const JsonValue& snapshot, const ManageClock& clock, std::vector<BanRow>& deviceBans,
                  std::vector<BanRow>& addressBans) {
  deviceBans.clear();
  addressBans.clear();
  // Views into the snapshot's texts (or into store, for members that were not strings).
  std::deque<std::string> store;
  // Built before the loops so that finding a ban's author takes a lookup instead of a scan of the
  // whole history for each row.
  const BanIndex index(snapshot);

  const std::span<const JsonValue> records = jsonArray(snapshot, "bannedRecords");
  const size_t clients = jsonArray(snapshot, "bannedClients").size();
  const size_t users = jsonArray(snapshot, "bannedUsers").size();
  const size_t ips = jsonArray(snapshot, "bannedIps").size();
  deviceBans.reserve(records.size() + clients + users);
  addressBans.reserve(records.size() + ips);
  TextSet namesSeen(2 * records.size() + users), deviceValues(records.size() + clients),
      addressValues(records.size() + ips);
  static constexpr std::array<std::string_view, 9> kRecordKeys = {
      "value", "username", "kind", "ip", "location", "at", "by", "usernames", "ipDisplay"};
  // Country codes repeat across the rows: each is looked up once per parse.
  std::unordered_map<std::string_view, std::u16string> locations;
  // References into an unordered_map survive rehashing, so returning one is sound. The keys are
  // views into the snapshot or store, both of which outlive the map.
  auto location = [&](std::string_view code) -> const std::u16string& {
    auto it = locations.find(code);
    if (it == locations.end()) it = locations.emplace(code, locationText(code)).first;
    return it->second;
  };
  for (const JsonValue& e : records) {
    if (!e.isObject()) continue;
    const auto m = pickMembers(e, kRecordKeys);
    const std::string_view value = pickedText(m[0], store);
    // A record without a value cannot be identified or unbanned, so it gets no row.
    if (value.empty()) continue;
    const std::string_view username = pickedText(m[1], store);
    // Only the kind "ip" goes to the address list; a missing or different kind counts as a device
    // ban.
    const bool address = pickedText(m[2], store) == "ip";
    const std::span<const JsonValue> usernames = m[7] && m[7]->isArray() ? m[7]->items() : std::span<const JsonValue>();
    // The reference stays valid for the rest of this pass because nothing else is appended to the
    // vector before the next record.
    BanRow& row = (address ? addressBans : deviceBans).emplace_back();  // filled in place
    row.kind = address ? 1 : 0;
    row.value = value;
    // The display name: the user name, else the first non-empty of the names.
    std::string_view name = username;
    for (size_t i = 0; name.empty() && i < usernames.size(); ++i)
      if (usernames[i].isString()) name = usernames[i].text();
    row.name = repaired(name);
    // For an address ban the value is itself the address; a device record carries it separately.
    row.ip = address ? value : pickedText(m[3], store);
    row.ipDisplay = ipLabelOf(m[8]);
    row.location = location(pickedText(m[4], store));
    // The record's own time and banner win over the looked-up ones; each text is built once.
    BanSources t = banSources(index, value, username, address, store);
    if (!address) {
      if (m[5]) t.at = pickedText(m[5], store);
      for (const JsonValue& n : usernames)
        if (n.isString()) namesSeen.put(n.text());
      // Every name of a device record is noted, so the bannedUsers loop below does not list the
      // same person again. Names of address records are not noted, and such a user can still get a
      // row in the device list.
      namesSeen.put(username);
    }
    const std::string_view by = pickedText(m[6], store);
    // An empty banner does not replace one found in the history.
    if (!by.empty()) t.actor = by;
    setBanTexts(row, t, clock);
    (address ? addressValues : deviceValues).put(value);
  }

  for (const JsonValue& v : jsonArray(snapshot, "bannedClients")) {
    // Skips entries that are not text, empty ones, and clients already listed from a record or
    // earlier in this array.
    if (!v.isString() || v.text().empty() || deviceValues.contains(v.text())) continue;
    BanRow& row = deviceBans.emplace_back();
    row.value = v.text();
    // The empty user name skips the banned user lookup, so this row has no end time.
    banDetails(index, clock, v.text(), "", false, row, store);
    deviceValues.put(v.text());
  }

  static constexpr std::array<std::string_view, 4> kUserKeys = {"username", "by", "at", "until"};
  for (const JsonValue& e : jsonArray(snapshot, "bannedUsers")) {
    if (!e.isObject()) continue;
    const auto m = pickMembers(e, kUserKeys);
    const JsonValue* n = m[0];
    if (!n || !n->isString() || n->text().empty() || namesSeen.contains(n->text())) continue;
    BanRow& row = deviceBans.emplace_back();
    // Kind 2 marks a ban known by user name alone, where value is the name; kinds 0 and 1 are
    // device and address.
    row.kind = 2;
    row.value = n->text();
    row.name = repaired(n->text());
    // The entry itself holds all three texts, so the admin history is not consulted here.
    setBanTexts(row, {pickedText(m[1], store), pickedText(m[2], store), pickedText(m[3], store)}, clock);
    namesSeen.put(n->text());
  }

  for (const JsonValue& v : jsonArray(snapshot, "bannedIps")) {
    if (!v.isString() || v.text().empty() || addressValues.contains(v.text())) continue;
    BanRow& row = addressBans.emplace_back();
    row.kind = 1;
    row.value = row.ip = v.text();
    // Name, label and place come from the matching bannedIpUsers entry; without one the row shows
    // just the address data and what the history knows.
    if (const JsonValue* u = BanIndex::lookup(index.bannedIpUserByIp, v.text())) {
      row.name = repaired(banDisplayName(*u));
      row.ipDisplay = banIpLabel(*u);
      const std::string_view country = textOf(*u, "country", store);
      const std::string_view location = textOf(*u, "location", store);
      // The country code is preferred and location is used when it is empty. If no name is found
      // for the chosen code, the raw location text is shown, not the country code.
      std::u16string countryName = countryNameByCode(country.empty() ? location : country);
      row.location = countryName.empty() ? repaired(location) : countryName;
    }
    banDetails(index, clock, v.text(), "", true, row, store);
    addressValues.put(v.text());
  }
}

// Fills an existing object so that its vectors can be reused between refreshes; each field has to
// be overwritten here, or the previous snapshot would show through.
void parseManageSnapshot(const JsonValue& snapshot, const ManageActor& actor, const ManageClock& clock,
                         ManageSnapshot& into) {
  into.caps = parseManageCaps(snapshot.find("capabilities"));
  readAccounts(snapshot, into.accounts);
  // Only the room's own "master" account, signed in as itself, is the primary master.
  into.isPrimaryMaster = false;
  // The role must match exactly and the name regardless of case. The snapshot must also hold a
  // protected account of that name, so the actor's claim alone is not enough.
  if (actor.role == "master" && toLowerAscii(actor.username) == "master") {
    for (const ManageAccount& a : into.accounts)
      if (a.isProtected && toLowerUtf16(utf8ToUtf16(a.username)) == u"master") into.isPrimaryMaster = true;
  }
  buildBanRows(snapshot, clock, into.deviceBans, into.addressBans);
  into.loginPageCount = historyPageCount(snapshot, "loginHistoryCount");
  into.adminPageCount = historyPageCount(snapshot, "adminHistoryCount");
}

ManageSnapshot parseManageSnapshot(const JsonValue& snapshot, const ManageActor& actor, const ManageClock& clock) {
  ManageSnapshot s;
  parseManageSnapshot(snapshot, actor, clock, s);
  return s;
}

// The position in the array is the page number that startPage and stackedPageButtons use. The
// first and last pages are open to everyone; page 3, the bans, opens with any one of three rights.
std::array<bool, kManagePageCount> visiblePages(const ManageCaps& c) {
  return {true,          c.canAccounts, c.canEditSettings, c.canDeviceBan || c.canUnban || c.canAccounts, c.canLoginLog,
          c.canAdminLog, true};
}

// Page 6 is placed straight after page 0, the rest by number. With canLoginLog as the only right
// the result is 0, 6, 4.
std::vector<int> stackedPageButtons(const std::array<bool, kManagePageCount>& visible) {
  std::vector<int> out;
  for (int page : {0, 6, 1, 2, 3, 4, 5})
    if (visible[page]) out.push_back(page);
  return out;
}

// Falls back to page 0 for null, text without a number, a number out of range or a page the actor
// may not see. The range test must come before visible[n] is read.
int startPage(const char* dlgPage, const std::array<bool, kManagePageCount>& visible) {
  if (!dlgPage) return 0;
  const long n = std::strtol(dlgPage, nullptr, 10);
  return n >= 0 && n < kManagePageCount && visible[n] ? static_cast<int>(n) : 0;
}

// Protected accounts, the one named master and the actor's own account are closed to editing
// whatever the rights. Names are compared without regard to case; what remains depends on the
// right to manage that role.
bool canEditAccount(const ManageCaps& caps, const ManageAccount& account, std::string_view ownUsername) {
  if (!caps.canAccounts || account.isProtected) return false;
  const std::u16string name = toLowerUtf16(utf8ToUtf16(account.username));
  if (name == u"master" || name == toLowerUtf16(utf8ToUtf16(ownUsername))) return false;
  return canManageRole(caps, account.roleCode);
}

bool accountPassesFilter(const ManageAccount& account, const AccountFilter& filter) {
  // Two flags are needed because no checked box means no role filter at all, which differs from
  // checked boxes that do not match.
  bool anyChecked = false, matched = false;
  for (int i = 0; i < 4; ++i) {
    if (!filter.roles[i]) continue;
    anyChecked = true;
    // Box i stands for role code i + 1, and the fourth box takes both master codes, 4 and 5.
    if (account.roleCode == i + 1 || (i == 3 && account.roleCode == 5)) matched = true;
  }
  if (anyChecked && !matched) return false;
  // The query counts only in find mode; it then matches any part of the name, ignoring case, on
  // top of the role filter.
  if (!filter.findMode || filter.query.empty()) return true;
  return toLowerUtf16(utf8ToUtf16(account.username)).find(toLowerUtf16(filter.query)) != std::u16string::npos;
}

// Returns indexes into accounts in their original order, not copies, so they become stale when the
// accounts are read again.
std::vector<int> filteredAccountRows(const std::vector<ManageAccount>& accounts, const AccountFilter& filter) {
  std::vector<int> rows;
  for (size_t i = 0; i < accounts.size(); ++i)
    if (accountPassesFilter(accounts[i], filter)) rows.push_back(static_cast<int>(i));
  return rows;
}

// Codes 4 and above share the fourth count, while codes below 1 appear only in the total. Roles 1,
// 1, 2, 5 and 0 give [2], [1], [0], [1] and [5].
std::array<std::u16string, 5> accountCountTexts(const std::vector<ManageAccount>& accounts) {
  size_t counts[5] = {};
  for (const ManageAccount& a : accounts)
    if (a.roleCode >= 1) ++counts[a.roleCode >= 4 ? 4 : a.roleCode];
  auto bracket = [](size_t n) { return u"[" + utf8ToUtf16(std::to_string(n)) + u"]"; };
  return {bracket(counts[1]), bracket(counts[2]), bracket(counts[3]), bracket(counts[4]), bracket(accounts.size())};
}

// Returns -1 for a letter outside the role's defaults, otherwise the picture for allowed or
// denied. Letter c is 5 when allowed and 20 when denied; j to m share the denied picture 27.
int letterImage(const ManageAccount& account, char letter) {
  // One entry for each letter from a to o, so a new letter needs an entry here as well.
  static const int kDenied[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 27, 27, 27, 28, 29};
  if (letter < 'a' || letter > 'o' || roleDefaultLetters(account.roleCode).find(letter) == std::string_view::npos)
    return -1;
  const int j = letter - 'a';
  return account.flags.find(letter) == std::string::npos ? j + 3 : kDenied[j];
}

GeneralTexts generalTexts(const JsonValue& snapshot, const CalendarTime& today, const ManageClock& clock) {
  GeneralTexts g;
  // "N/A" appears only for blank fields of a room that exists; without a room object these texts
  // are left untouched.
  if (const JsonValue* room = snapshot.find("room"); room && room->isObject()) {
    const std::string name = room->getString("name"), owner = room->getString("owner");
    g.roomName = name.empty() ? u"N/A" : repaired(name);
    g.roomOwner = owner.empty() ? u"N/A" : repaired(owner);
    const int capacity = jsonInt(*room, "capacity", 0);
    g.capacity = capacity > 0 ? utf8ToUtf16(std::to_string(capacity)) : u"N/A";
    std::string expiry = room->getString("expiresAt");
    const JsonValue* settings = room->find("settings");
    if (settings && settings->isObject()) {
      // The room's own expiresAt wins, then expiryDate from the settings, then their expiresAt.
      if (expiry.empty()) expiry = settings->getString("expiryDate");
      if (expiry.empty()) expiry = settings->getString("expiresAt");
    }
    ExpiryTexts e = expiryInfo(expiry, today, clock);
    g.expiry = std::move(e.date);
    g.remainingDays = std::move(e.remaining);
  }
  g.online = utf8ToUtf16(std::to_string(jsonArray(snapshot, "activeUsers").size()));
  if (const JsonValue* counts = snapshot.find("roleAccountCounts"); counts && counts->isObject()) {
    // Stands in for missing limits so that the loop needs no null test; each limit then reads as
    // 0, meaning none is shown.
    static const JsonValue kEmpty;
    const JsonValue* limits = &kEmpty;
    if (const JsonValue* room = snapshot.find("room"); room && room->isObject())
      if (const JsonValue* s = room->find("settings"); s && s->isObject())
        if (const JsonValue* l = s->find("roleAccountLimits"); l && l->isObject()) limits = l;
    // The order is fixed, so roleCounts has either four entries in this order or none when the
    // counts are absent.
    for (const char* role : {"member", "admin", "superadmin", "master"}) {
      std::u16string text = utf8ToUtf16(std::to_string(jsonInt(*counts, role, 0)));
      const int limit = jsonInt(*limits, role, 0);
      // With 3 accounts and a limit of 10 the text is "3 / 10"; a limit of 0 or less leaves "3".
      if (limit > 0) text += u" / " + utf8ToUtf16(std::to_string(limit));
      g.roleCounts.push_back(std::move(text));
    }
  }
  return g;
}

}  // namespace app
