// The login body as the program sends it: the portable body with this machine's device key, the
// user's country from Windows and the settings' rejoin secret and warning option.
#pragma once

#include <string>
#include <string_view>

#include "login/login_protocol.h"

namespace app {

// GetUserGeoID's nation as two upper-case letters, or empty.
std::string userNetworkCountry();
LoginMachineFacts loginMachineFacts();

std::string buildLoginBody(std::string_view roomKey, std::string_view username, LoginMode mode, int avatar,
                           std::string_view clientId, std::string_view roomSecret, std::string_view nameSecret,
                           std::string_view resumeToken);

}  // namespace app
