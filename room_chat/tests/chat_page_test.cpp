// Assembly of the chat page: the policy with the script's digest, the injected rules and script.
#include "room_chat/chat_page.h"

#include <gtest/gtest.h>

namespace {

TEST(ChatPage, Assembly) {
  const std::string page = app::buildChatPage("<html><head><meta charset=\"windows-1256\"></head><body></body></html>",
                                              "x()", ".a{}", "app.ivra.invalid");
  // SHA-256 of "x()" in Base64.
  EXPECT_NE(page.find("script-src 'sha256-"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(page.find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"), 6u);
  EXPECT_NE(page.find("img-src data: https://app.ivra.invalid;media-src data: https://app.ivra.invalid;connect-src "
                      "'none';frame-src 'none';object-src 'none';base-uri 'none';form-action 'none';\">"),
            std::string::npos);
  EXPECT_NE(page.find("<style>.a{}</style><script>x()</script></body>"), std::string::npos);
  EXPECT_EQ(app::buildChatPage("", "x()", "", "h"), "");
  // Without head or body nothing is inserted there.
  EXPECT_EQ(app::buildChatPage("<p>", "x()", "", "h"), "<p>");
}

TEST(ChatPage, DigestMatchesTheScript) {
  const std::string a = app::buildChatPage("<head></head><body></body>", "one()", "", "h");
  const std::string b = app::buildChatPage("<head></head><body></body>", "two()", "", "h");
  auto hash = [](const std::string& p) {
    const size_t s = p.find("sha256-") + 7;
    return p.substr(s, p.find('\'', s) - s);
  };
  EXPECT_EQ(hash(a).size(), 44u);
  EXPECT_NE(hash(a), hash(b));
  // The program's own script and rules.
  EXPECT_NE(app::chatPageScript().find("ivraChatSync"), std::string_view::npos);
  const std::string rules = app::chatPageRules("data:image/png;base64,AA==");
  EXPECT_NE(rules.find("background:url(data:image/png;base64,AA==) center/contain"), std::string::npos);
  EXPECT_EQ(rules.find('\n'), std::string::npos);
}

}  // namespace
