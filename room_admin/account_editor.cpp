/*
 * Holds the decisions behind the account dialog without touching a window. The model keeps the
 * current role and a string of denied letters, and the permission boxes are worked out from those
 * two and the actor's capabilities whenever they are asked for. A dialog builds the model, changes
 * the role through it, and at submit hands the user's ticks to deniedToSend, whose result goes
 * into the save body. accountEditorEntry comes before all that: it turns a management snapshot
 * into a refusal or an account to edit.
 */
#include "room_admin/account_editor.h"

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "resources/language.h"

namespace app {
namespace {

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// An empty resource text counts as missing and falls back to the translated English.
std::u16string resourceOr(const char* name, std::u16string_view english) {
  std::u16string text = resourceString(name);
  return text.empty() ? tr(english) : text;
}

}  // namespace

AccountEditorModel::AccountEditorModel(const ManageCaps& caps, std::optional<ManageAccount> account)
    : mCaps(caps), mAccount(std::move(account)) {
  // The order here is the row order of the role list, which chooseRole indexes.
  if (caps.manageMember) mRoles.push_back(1);
  if (caps.manageAdmin) mRoles.push_back(2);
  if (caps.manageSuperadmin) mRoles.push_back(3);
  if (caps.manageMaster) {
    mRoles.push_back(4);
    mRoles.push_back(5);
  }
  // The account's own role is listed even when the actor may not assign it: with manageMember
  // alone, an account of role 3 gives the list 1, 3. This reads mAccount because the parameter has
  // been moved from.
  if (mAccount) {
    bool listed = false;
    for (int r : mRoles) listed = listed || r == mAccount->roleCode;
    if (!listed) mRoles.push_back(mAccount->roleCode);
  }
  // Keeps the list from being empty, which front() below needs when adding.
  if (mRoles.empty()) mRoles.push_back(1);
  mRole = mAccount ? mAccount->roleCode : mRoles.front();
  mDenied = mAccount ? mAccount->flags : std::string();
}

void AccountEditorModel::chooseRole(size_t index) {
  if (index >= mRoles.size()) return;
  mRole = mRoles[index];
  // The denials belonged to the previous role. Picking the same role again clears them too.
  mDenied.clear();
}

PermissionBox AccountEditorModel::box(char letter) const {
  PermissionBox b;
  // The role must include the letter and the actor must be able to grant it. A disabled box is
  // also unchecked, even when the letter is not among the denied ones.
  b.enabled = contains(roleDefaultLetters(mRole), letter) && capAllowsLetter(mCaps, letter);
  b.checked = b.enabled && !contains(mDenied, letter);
  return b;
}

std::array<PermissionBox, 15> AccountEditorModel::boxes() const {
  std::array<PermissionBox, 15> out;
  for (size_t j = 0; j < out.size(); ++j) out[j] = box(kPermissionLetters[j]);
  return out;
}

std::string AccountEditorModel::deniedToSend(const std::array<bool, 15>& checked) const {
  std::string out;
  // Walking the role's own letters keeps letters outside the role out of the result. For a role
  // holding a, b and c, with b unticked and c disabled, it returns "bc".
  for (char x : roleDefaultLetters(mRole)) {
    const size_t j = static_cast<size_t>(x - 'a');
    if (!box(x).enabled || !checked[j]) out.push_back(x);
  }
  return out;
}

AccountInputError checkAccountInput(std::u16string_view name, std::u16string_view password, bool editing) {
  if (name.size() < 2) return AccountInputError::NameTooShort;
  if (name.size() > kMaxAccountNameChars) return AccountInputError::NameTooLong;
  // A blank password passes when editing, and accountSaveBody then omits the field. Editing with
  // "abc" is still too short, as is a blank password when adding.
  const bool passwordRequired = !(editing && password.empty());
  if (passwordRequired && password.size() < 4) return AccountInputError::PasswordTooShort;
  return AccountInputError::None;
}

std::u16string accountInputErrorText(AccountInputError error) {
  switch (error) {
    case AccountInputError::NameTooShort:
      return resourceOr("UnitAddUser_rs2chr", u"Username must be 2 characters or more");
    case AccountInputError::NameTooLong: return errorText("invalid-username");
    case AccountInputError::PasswordTooShort:
      return resourceOr("UnitAddUser_rsp4cgr", u"Password must be 4 characters or more");
    case AccountInputError::None: break;
  }
  return {};
}

std::string accountSaveBody(const AccountSubmit& s) {
  std::string name = utf16ToUtf8(s.name);
  std::string body = "{\"sessionId\":" + jsonQuote(s.sessionId) + ",\"action\":\"" + (s.editing ? "edit" : "add") +
                     "\",\"username\":" + jsonQuote(name);
  if (!s.password.empty()) {
    // The quoted text is another plain copy of the password, so it is wiped once appended. The
    // body still holds it, which leaves that wipe to the caller.
    std::string quoted = jsonQuote(s.password.view());
    body += ",\"password\":" + quoted;
    secureWipe(quoted);
  }
  // Case is ignored: for the proposed name "Guest", a typed "guest" sends the target session and
  // "guest2" does not.
  if (!s.targetSessionId.empty() && s.machineLock && toLowerUtf16(s.name) == toLowerUtf16(s.proposedName))
    body += ",\"targetSessionId\":" + jsonQuote(s.targetSessionId);
  body += ",\"roleCode\":" + std::to_string(s.roleCode) + ",\"flags\":" + jsonQuote(s.denied) +
          ",\"machineLock\":" + (s.machineLock ? "true" : "false") + "}";
  return body;
}

std::string accountDeleteBody(std::string_view sessionId, std::string_view username) {
  return jsonObject({{"sessionId", std::string(sessionId)}, {"action", "delete"}, {"username", std::string(username)}});
}

std::string historyBanBody(std::string_view sessionId, std::string_view kind, std::string_view value,
                           std::string_view username) {
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"action", "ban"},
                     {"kind", std::string(kind)},
                     {"value", std::string(value)},
                     {"username", std::string(username)},
                     {"source", "login-history"}});
}

std::string clearLoginHistoryBody(std::string_view sessionId) {
  return jsonObject({{"sessionId", std::string(sessionId)}, {"action", "clear"}});
}

const ManageAccount* pickEditorAccount(const std::vector<ManageAccount>& accounts, int mode,
                                       std::u16string_view selectedName) {
  // Mode 1 ignores the selected name and skips protected accounts. Mode 0 can return a protected
  // one, which accountEditorEntry refuses. The pointer leads into the caller's vector and is valid
  // only as long as that is.
  if (mode == 1) {
    for (const ManageAccount& a : accounts)
      if (!a.isProtected) return &a;
    return nullptr;
  }
  if (mode != 0 || selectedName.empty()) return nullptr;
  const std::u16string wanted = toLowerUtf16(selectedName);
  for (const ManageAccount& a : accounts)
    if (toLowerUtf16(utf8ToUtf16(a.username)) == wanted) return &a;
  return nullptr;
}

AccountEditorEntry accountEditorEntry(const JsonValue& snapshot, int mode, std::u16string_view selectedName) {
  AccountEditorEntry entry;
  entry.caps = parseManageCaps(snapshot.find("capabilities"));
  if (!entry.caps.canAccounts) {
    entry.error = "account-management-not-allowed";
    return entry;
  }
  const std::vector<ManageAccount> accounts = parseManageAccounts(snapshot);
  const ManageAccount* picked = pickEditorAccount(accounts, mode, selectedName);
  if (picked && picked->isProtected) {
    entry.error = "master-account-protected";
    return entry;
  }
  // Copied, because picked points into the local vector. With nothing picked the account stays
  // empty and the editor adds one.
  if (picked) entry.account = *picked;
  return entry;
}

}  // namespace app
