// The two per-user files kept under the user's data-protection key in the data directory:
// saved-logins.dat (remembered room logins) and tournament-google.dat (the games sign-in).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/saved_logins.h"

namespace app {

// All remembered logins, newest first; empty on any failure.
std::vector<SavedLogin> loadSavedLogins();
// Protects and writes the list.
bool writeSavedLogins(const std::vector<SavedLogin>& list);
std::vector<SavedLogin> savedLoginsForRoom(std::string_view roomKey);
std::vector<SavedLogin> loginChoicesForRoom(std::string_view roomKey);

// Remember or forget one login. Both refuse (false) and leave the file untouched when an
// existing file cannot be read, so one damaged read never wipes the other logins.
bool storeSavedLogin(const SavedLogin& login);
bool forgetSavedLogin(std::string_view roomKey, std::u16string_view username);

// The stored games sign-in session, empty when there is none.
std::string loadTournamentSession();
// Stores it (at most 4096 bytes); an empty text deletes the file.
bool saveTournamentSession(std::string_view text);

}  // namespace app
