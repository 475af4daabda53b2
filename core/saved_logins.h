// Remembered room logins: the record, its JSON form inside saved-logins.dat, and the list rules
// (newest first, one record per name and room, at most 30 per room and 100 overall). Portable; the
// protected file itself is in protected_files_win32.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_string.h"

namespace app {

struct SavedLogin {
  std::u16string username;
  std::string roomKey;
  ivra::SecretU16String roomSecret;  // empty for a guest login
  ivra::SecretU16String nameSecret;  // used with mode 2
  int avatar = 0;                    // 0..44
  int mode = -1;                     // 0 guest, 1 member, 2 registered; -1 unknown
};

inline constexpr size_t kMaxSavedLogins = 100;
inline constexpr size_t kMaxSavedLoginsPerRoom = 30;
inline constexpr size_t kMaxSavedLoginsFileBytes = 1048576;

// User names are compared without regard to letter case.
bool sameUserName(std::u16string_view a, std::u16string_view b);

// The records of a plain JSON text; nullopt when it is not JSON or not an array. Records without
// user name or room key are dropped; at most 100 are kept.
std::optional<std::vector<SavedLogin>> parseSavedLogins(std::string_view plainJson);

// The plain JSON text of a list (the caller wipes it after use).
std::string savedLoginsText(const std::vector<SavedLogin>& list);

// The list with login put first: older records of the same name in the same room removed, the
// room's records beyond the 30th and the list beyond the 100th dropped.
std::vector<SavedLogin> listWithStoredLogin(const std::vector<SavedLogin>& list, const SavedLogin& login);

// The list without the records of one name in one room.
std::vector<SavedLogin> listWithoutLogin(const std::vector<SavedLogin>& list, std::string_view roomKey,
                                         std::u16string_view username);

// The records of one room, in order.
std::vector<SavedLogin> loginsForRoom(const std::vector<SavedLogin>& list, std::string_view roomKey);

// What the login dialog offers for a room: the room's records, plus every registered name
// remembered in any room (with its newest name password, without room password).
std::vector<SavedLogin> loginChoices(const std::vector<SavedLogin>& list, std::string_view roomKey);

}  // namespace app
