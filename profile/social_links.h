// The five social links of a profile (Facebook, Instagram, YouTube, X, TikTok): the stored,
// service-relative form the server keeps, the link the editor shows again, the URL the viewer
// opens, and the small text helpers of the profile editor.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

inline constexpr int kSocialLinkCount = 5;

struct SocialLinkRule {
  std::string base;                                               // a stored form is appended to it
  std::vector<std::string> prefixes;                              // accepted typed prefixes, lower case
  std::vector<std::pair<std::string, std::string>> replacements;  // applied in order at the start
};

// The rule of a service; an index below 0 selects Facebook, above 4 TikTok.
const SocialLinkRule& socialLinkRule(int service);

// Typed text (UTF-8) to the stored form.
std::string storeSocialLink(int service, std::string_view typed);
// Stored form to the link the editor shows.
std::string displaySocialLink(int service, std::string_view stored);
// Stored form to the URL the viewer opens: empty unless it is an http(s) link on the service's
// own hosts without spaces, quotes or control characters.
std::string normalizeSocialLink(int service, std::string_view stored);
// The service a link label names ("Facebook", ... "TikTok").
const char* socialServiceName(int service);

// Every occurrence of from replaced, the search going on after each inserted text.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
void replaceAllWide(std::u16string& text, std::u16string_view from, std::u16string_view to);
// Without leading and trailing space, tab, CR and LF.
std::u16string trimWide(std::u16string_view text);
// About-me text for a multi-line edit: the legacy mark "_Cf" and every line break become CR LF.
std::u16string aboutMeForEdit(std::string_view utf8);
// The same for shown profile text, decoded with the code-page repair.
std::u16string profileTextToWide(std::string_view utf8);
// "YYYY-MM-DD..." to "DD/MM/YYYY"; anything else "-".
std::u16string formatExpiryDate(std::string_view text);

}  // namespace app
