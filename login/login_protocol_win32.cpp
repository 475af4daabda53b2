/*
 * Supplies the login facts that only Windows and the user's settings can give, and joins them to
 * the portable login body. The shorter buildLoginBody gathers these facts anew on each call, then
 * passes them to the overload that takes them as its last argument.
 */
#include "login/login_protocol_win32.h"

#include <windows.h>

#include "core/device_identity.h"
#include "core/settings.h"

namespace app {

std::string userNetworkCountry() {
  const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  if (nation == GEOID_NOT_AVAILABLE) return {};
  wchar_t iso[8] = {};
  // A result of 0 means that the lookup failed, so the country stays empty.
  if (GetGeoInfoW(nation, GEO_ISO2, iso, 8, 0) <= 0 || !iso[0]) return {};
  std::u16string text;
  for (int i = 0; i < 8 && iso[i]; ++i) text += char16_t(iso[i]);
  return networkCountryFromIso(text);
}

LoginMachineFacts loginMachineFacts() {
  return {deviceKey(), settings.privateRejoinSecret, userNetworkCountry(), settings.rejectWarnings};
}

std::string buildLoginBody(std::string_view roomKey, std::string_view username, LoginMode mode, int avatar,
                           std::string_view clientId, std::string_view roomSecret, std::string_view nameSecret,
                           std::string_view resumeToken) {
  return buildLoginBody(roomKey, username, mode, avatar, clientId, roomSecret, nameSecret, resumeToken,
                        loginMachineFacts());
}

}  // namespace app
