// The private-state report: which private conversations the session has open and whether it
// accepts private messages, posted to the server whenever either may have changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t kPrivateStateMaxTabs = 128;
inline constexpr char kPrivateStatePath[] = "/api/v1/room/private-state";

// tabKeys in tab order; empty keys and the own session id are skipped, at most 128 are sent.
// rejectWarnings and the token are written only when the token is not empty.
std::string privateStateBody(std::string_view sessionId, bool rejectPrivate, const std::vector<std::string>& tabKeys,
                             std::string_view privateToken, bool rejectWarnings);

}  // namespace app
