// The account editor's model: the roles the actor may assign, the permission boxes, the checks
// of a submit and the request body. The dialog only moves these values into its controls.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/secret_string.h"
#include "room_admin/manage_model.h"

namespace app {

inline constexpr int kMaxAccountNameChars = 30;
inline constexpr int kMaxAccountPasswordChars = 64;

struct PermissionBox {
  bool enabled = false;
  bool checked = false;
};

class AccountEditorModel {
 public:
  // account: the edited one, or none to add.
  AccountEditorModel(const ManageCaps& caps, std::optional<ManageAccount> account);

  bool editing() const { return mAccount.has_value(); }
  const std::vector<int>& roles() const { return mRoles; }
  int role() const { return mRole; }
  const std::string& denied() const { return mDenied; }
  // Row i of the role list: the new role with every letter it can hold granted.
  void chooseRole(size_t index);
  // The box of a letter "a".."o" for the current role.
  PermissionBox box(char letter) const;
  std::array<PermissionBox, 15> boxes() const;

  // The denied letters to send, from the boxes as the user left them (checked[j] for letter j):
  // every letter of the role whose box is unchecked or disabled, in alphabetical order, so a
  // letter the actor may not grant is sent as denied.
  std::string deniedToSend(const std::array<bool, 15>& checked) const;

 private:
  ManageCaps mCaps;
  std::optional<ManageAccount> mAccount;
  std::vector<int> mRoles;
  int mRole = 1;
  std::string mDenied;
};

// Why a submit is refused before it is sent.
enum class AccountInputError { None, NameTooShort, NameTooLong, PasswordTooShort };
AccountInputError checkAccountInput(std::u16string_view name, std::u16string_view password, bool editing);
// The message of a refused submit, in the UI language.
std::u16string accountInputErrorText(AccountInputError error);

struct AccountSubmit {
  std::string sessionId;
  bool editing = false;
  std::u16string name;
  ivra::SecretString password;  // UTF-8
  std::string targetSessionId;  // sent only with the machine lock for the proposed name
  std::u16string proposedName;
  int roleCode = 1;
  std::string denied;
  bool machineLock = false;
};
// The body of POST /api/v1/room/manage/accounts for an add or an edit. It holds the password:
// the request that carries it wipes it.
std::string accountSaveBody(const AccountSubmit& submit);

// Bodies of the other management actions.
std::string accountDeleteBody(std::string_view sessionId, std::string_view username);
// kind "pc" or "ip" from the exit history.
std::string historyBanBody(std::string_view sessionId, std::string_view kind, std::string_view value,
                           std::string_view username);
std::string clearLoginHistoryBody(std::string_view sessionId);

// The room-menu entry: the account an editor opens on (mode 0 the selected user's, mode 1 the
// first editable one), or none to add.
const ManageAccount* pickEditorAccount(const std::vector<ManageAccount>& accounts, int mode,
                                       std::u16string_view selectedName);

// The editor entry from the room: after the snapshot GET, either the refusal code to show
// ("account-management-not-allowed", "master-account-protected") or the account to edit (none
// adds one).
struct AccountEditorEntry {
  std::string error;
  ManageCaps caps;
  std::optional<ManageAccount> account;
};
AccountEditorEntry accountEditorEntry(const JsonValue& snapshot, int mode, std::u16string_view selectedName);

}  // namespace app
