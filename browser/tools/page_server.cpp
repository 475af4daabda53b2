// The request table of the embedded pages as a process, for the page test harness (tests/pages):
// it reads a pack file and answers one JSON request a line on standard input with one JSON answer
// a line on standard output, exactly as the browser host answers its pages.
//   page_server --pack FILE (--page FILE | --page-entry NAME) [--local URL=PATH]...
//   in:  {"id":1,"url":"https://app.ivra.invalid/profile","range":"","navigation":true}
//   out: {"id":1,"status":200,"reason":"OK","headers":"Content-Type: ...","body":"<base64>"}
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "browser/html_request_table.h"
#include "resources/asset_pack.h"

namespace {

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string packFile, pageFile, pageEntry;
  std::map<std::u16string, std::u16string> local;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--pack")
      packFile = v;
    else if (k == "--page")
      pageFile = v;
    else if (k == "--page-entry")
      pageEntry = v;
    else if (k == "--local" && v.find('=') != std::string::npos)
      local[app::utf8ToUtf16(v.substr(0, v.find('=')))] = app::utf8ToUtf16(v.substr(v.find('=') + 1));
  }
  static std::string pack;  // the index points into it for the whole run
  if (auto bytes = readWhole(packFile)) pack = std::move(*bytes);
  if (pack.empty() || !vcl::indexAssetPack(reinterpret_cast<const uint8_t*>(pack.data()), pack.size())) {
    std::cerr << "page_server: cannot read the pack " << packFile << "\n";
    return 2;
  }
  std::string html;
  if (!pageEntry.empty()) {
    size_t size = 0;
    const uint8_t* p = vcl::findAsset(pageEntry, &size);
    if (!p) {
      std::cerr << "page_server: no pack entry " << pageEntry << "\n";
      return 2;
    }
    html.assign(reinterpret_cast<const char*>(p), size);
  } else if (auto text = readWhole(pageFile)) {
    html = std::move(*text);
  } else {
    std::cerr << "page_server: cannot read the page " << pageFile << "\n";
    return 2;
  }
  app::PageSources sources;
  sources.findAsset = [](std::string_view name, size_t* size) { return vcl::findAsset(name, size); };
  sources.readFile = [](const std::u16string& path) { return readWhole(app::utf16ToUtf8(path)); };
  std::string line;
  while (std::getline(std::cin, line)) {
    JsonValue req;
    if (!app::parseJson(line, req)) continue;
    app::PageResponse a = app::answerPageRequest(req.getString("url"), req.getString("range"), html, local, sources);
    std::string headers = a.headers;
    if (req.getBool("navigation") && a.status == 200) headers += "\r\n" + std::string(app::kPageConnectPolicy);
    std::cout << "{\"id\":" << app::jsonNumberText(req.getNumber("id")) << ",\"status\":" << a.status
              << ",\"reason\":" << app::jsonQuote(a.reason) << ",\"headers\":" << app::jsonQuote(headers)
              << ",\"body\":\"" << app::base64Encode(a.body()) << "\"}\n"
              << std::flush;
  }
  return 0;
}
