// The browser chat page as the chat view loads it: the pack page with its policy (only the
// injected script, admitted by its SHA-256 digest; no connections, frames, objects or forms) and
// the injected rules and script before the end of its body. Portable.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The script the page runs and the rules injected with it (the lucky wheel's frame is given as a
// data URL; empty leaves none).
std::string_view chatPageScript();
std::string chatPageRules(std::string_view wheelFrameDataUrl);

// Empty when the page is empty or the digest fails.
std::string buildChatPage(std::string_view packPage, std::string_view script, std::string_view rules,
                          std::string_view host);

}  // namespace app
