// The WinHTTP session of the HTTP client and one exchange through it.
#pragma once

#include <cstdint>

namespace net {

struct Request;

// Opens the session ("Ivra/1.0", default proxy, synchronous; time-outs 8000/8000/10000/20000 ms;
// TLS 1.2); true when it exists.
bool openWinHttpSession();
void closeWinHttpSession();
bool hasWinHttpSession();

// Sends the request and reads the reply into request.reply. When sending or waiting for the
// response fails, the system error code goes to error; sentWhole tells whether the send step had
// succeeded (the server may then have acted on the request).
void sendWithWinHttp(Request& request, uint32_t& error, bool& sentWhole);

}  // namespace net
