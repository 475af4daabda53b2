// The HTTP client's diagnostic log: only its TLS fallback decisions. Off unless IVRA_NET_LOG names a
// file (read at every call); each line is "[<ms since system start>] <text>".
#pragma once

#include <string>

namespace net {

void netLog(const std::string& text);

}  // namespace net
