// The portable part of the socket layer.
#include "base/socket.h"

#include <algorithm>

namespace ivra {

// One pass per family; an address with family 0 matches neither and is dropped.
std::vector<SocketAddress> ipv4First(const std::vector<SocketAddress>& addrs) {
  std::vector<SocketAddress> out;
  for (int family : {4, 6})
    for (const SocketAddress& a : addrs)
      if (a.family == family && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  return out;
}

// poll's -1 counts as readable too, so the following read meets the error.
bool readableNow(Socket s) {
  std::vector<PollItem> items(1);
  items[0].socket = s;
  return poll(items, 0) != 0;
}

}  // namespace ivra
