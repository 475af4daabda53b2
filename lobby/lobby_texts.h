// The lobby's fixed texts in English and Arabic (arabic: the UI language is 1), and the small
// rules that turn numbers into the lobby's counter and category texts.
#pragma once

#include <string>
#include <string_view>

namespace app::lobby_text {

std::u16string featuredRooms(bool arabic);
// Category number 1 is the religious and educational rooms; any other n is "Category n".
std::u16string numberedCategory(int number, bool arabic);
// "<n> Users" / "<n> Rooms" as the counters and the category rows show them.
std::u16string usersCount(int users, bool arabic);
std::u16string roomsCount(int rooms, bool arabic);
std::u16string noResults(bool arabic);
// The search heading followed by the text as typed.
std::u16string searchHeading(std::u16string_view typed, bool arabic);
std::u16string loading(bool arabic);
// The notice above a room list kept from an earlier load: the error text, then that the list may
// be out of date.
std::u16string staleListNotice(std::u16string_view errorText, bool arabic);
std::u16string searchHint(bool arabic);
std::u16string refresh(bool arabic);
std::u16string buyService(bool arabic);
std::u16string salesRoom(bool arabic);
std::u16string about(bool arabic);

// The About dialog and the legal notices.
std::u16string aboutCaption(bool arabic);
std::u16string productLine(bool arabic);
std::u16string versionLine(std::u16string_view version, bool arabic);
std::u16string termsOfUse(bool arabic);
std::u16string childSafety(bool arabic);
std::u16string privacyPolicy(bool arabic);
std::u16string legalNotices(bool arabic);
std::u16string rightsLine(int year, bool arabic);
std::u16string ok(bool arabic);

// Shown when a room's login was accepted but the room cannot be entered by this build.
std::u16string loginNotAvailable(bool arabic);

}  // namespace app::lobby_text
