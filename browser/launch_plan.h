// How the engine finds and starts its browser, as plain text rules: the command line of Chromium,
// the DevToolsActivePort file it writes, the version it prints, and a browser given by its
// debugging address instead of being started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

struct LaunchSpec {
  std::string userDataDir;             // as the browser's own file system names it
  std::vector<std::string> extraArgs;  // the games page's autoplay switch and the like
  bool noSandbox = false;              // only when running as root
};

// The arguments after the program name: headless, a debugging port of the system's choosing, the
// profile folder, nothing that reaches the network on its own, and a blank first page.
std::vector<std::string> chromiumArguments(const LaunchSpec& spec);

// The browser endpoint from the text of DevToolsActivePort (the port, a line break, the path), as
// "ws://127.0.0.1:<port><path>"; nullopt for anything else.
std::optional<std::string> devToolsUrlFromPortFile(std::string_view text);

// The version from what "--version" printed ("Chromium 156.0.8078.149 built on ..."): the first
// word that starts with a digit; "" when there is none.
std::string versionFromOutput(std::string_view text);

// A browser that is already running, named by its debugging address: "127.0.0.1:9222",
// "http://localhost:9222" or a whole "ws://127.0.0.1:9222/devtools/browser/<id>". Only loopback
// hosts (127.0.0.1, localhost, [::1]) are taken: the page and its messages must not leave the
// machine.
struct DevToolsAddress {
  std::string host;  // as written ("localhost", "127.0.0.1", "::1")
  uint16_t port = 0;
  std::string wsPath;  // empty: ask the browser with GET /json/version
};
std::optional<DevToolsAddress> parseDevToolsAddress(std::string_view text);
// The request for the browser's endpoint, and its webSocketDebuggerUrl from the whole HTTP reply
// (status 200, JSON body) when it points at the same host and port.
std::string versionRequest(const DevToolsAddress& address);
std::optional<std::string> webSocketUrlFromVersionReply(std::string_view reply, const DevToolsAddress& address);
std::string webSocketUrl(const DevToolsAddress& address);
// Whether a reply holds its whole body (by Content-Length; the browser keeps the connection open).
bool httpReplyComplete(std::string_view reply);

// One POSIX shell word (single-quoted), for commands run through /bin/sh.
std::string shellQuote(std::string_view word);
std::string shellCommand(const std::vector<std::string>& argv);

// One command line from arguments, quoted so that the usual Windows parsing gives them back.
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace browser
