// The library's transport address is the socket layer's (base/socket_address.h).
#pragma once

#include "base/socket_address.h"

namespace rtc {

using Address = ivra::SocketAddress;

}  // namespace rtc
