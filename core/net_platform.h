// The few operating-system services the HTTP client's portable parts need besides sockets (which
// are base's): environment variables and appending to a log file. One implementation per platform
// (net_platform_win32.cpp, net_platform_posix.cpp).
#pragma once

#include <string>

namespace net {

// The variable's value in UTF-8; empty when unset.
std::string environmentValue(const char* name);

// Appends text to the file at a UTF-8 path, opening and closing it for the one write.
void appendToFile(const std::string& path, const std::string& text);

}  // namespace net
