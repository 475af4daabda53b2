/*
 * Turns a typed social link into a short stored form, and that form back into a link to show or a
 * URL to open. One table, built on first use, gives each service its base, accepted prefixes and
 * replacements: storing strips with it, display puts the base back. Opening uses its own host
 * lists instead and yields an empty string unless the finished URL's host is one of the service's.
 * Service indexes are clamped to 0 to 4, so the table, names and host lists must keep the same
 * order. The remaining helpers convert line breaks, trim UTF-16 text and reorder dates.
 */
#include "profile/social_links.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/display_texts.h"

namespace app {
namespace {

constexpr char kSecure[] = "https://";
constexpr char kWww[] = "www.";
constexpr char kMobile[] = "m.";

std::string formA(const std::string& d) { return kSecure + std::string(kWww) + d; }
std::string formB(const std::string& d) { return kSecure + std::string(kMobile) + d; }
std::string formC(const std::string& d) { return kSecure + d; }
std::string formE(const std::string& d) { return kWww + d; }
std::string formG(const std::string& d) { return kMobile + d; }

const char kFacebook[] = "facebook.com";
const char kFacebookVideo[] = "fb.watch";
const char kInstagram[] = "instagram.com";
const char kYouTube[] = "youtube.com";
const char kYouTubeShort[] = "youtu.be";
const char kX[] = "x.com";
const char kXFormer[] = "twitter.com";
const char kTikTok[] = "tiktok.com";

constexpr char kVideoMarker[] = "FBWX";

std::array<SocialLinkRule, kSocialLinkCount> buildRules() {
  std::array<SocialLinkRule, kSocialLinkCount> r;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto drop = [](std::initializer_list<std::string> froms) {
    Pairs p;
    for (const std::string& f : froms) p.emplace_back(f, "");
    return p;
  };
  const std::string fb = kFacebook, ig = kInstagram, yt = kYouTube, x = kX, tw = kXFormer, tt = kTikTok;
  const std::string fbVideo = formC(kFacebookVideo), ytShort = formC(kYouTubeShort);

  // The short-video and short-link hosts are accepted with their scheme only.
  r[0] = {formA(fb),
          {formA(fb), formC(fb), fb, formB(fb), fbVideo, formE(fb), formG(fb)},
          drop({formA(fb), formB(fb), formC(fb), formE(fb), formG(fb), fb})};
  r[0].replacements.emplace_back(fbVideo, kVideoMarker);

  r[1] = {formA(ig), {formA(ig), formC(ig), ig, formE(ig)}, drop({formA(ig), formC(ig), formE(ig), ig})};

  r[2] = {formA(yt),
          {formA(yt), formC(yt), yt, ytShort, formB(yt), formE(yt), formG(yt)},
          drop({formA(yt), formB(yt), formC(yt), formE(yt), formG(yt), yt})};
  r[2].replacements.emplace_back(ytShort + "/", "watch?v=");

  // Both host names reduce to the same stored path, so a twitter.com link is shown again under the
  // x.com base.
  r[3] = {formA(x),
          {formA(x), formC(x), x, formA(tw), formC(tw), tw, formC("mobile." + tw), formE(tw), formE(x)},
          drop({formA(tw), formC("mobile." + tw), formC(tw), formA(x), formC(x), formE(tw), tw, formE(x), x})};

  r[4] = {formA(tt),
          {formA(tt), formC(tt), tt, formB(tt), formE(tt)},
          drop({formA(tt), formB(tt), formC(tt), formE(tt), tt})};
  return r;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

const SocialLinkRule& socialLinkRule(int service) {
  // Built once, on the first call; the returned reference stays valid until the program ends.
  static const std::array<SocialLinkRule, kSocialLinkCount> rules = buildRules();
  return rules[static_cast<size_t>(std::clamp(service, 0, kSocialLinkCount - 1))];
}

const char* socialServiceName(int service) {
  static const char* const names[] = {"Facebook", "Instagram", "YouTube", "X", "TikTok"};
  return names[std::clamp(service, 0, kSocialLinkCount - 1)];
}

std::string storeSocialLink(int service, std::string_view typed) {
  std::string t = trim(typed);
  if (t.empty()) return t;
  const SocialLinkRule& rule = socialLinkRule(service);
  const std::string lower = toLowerAscii(t);
  // Length of the longest matching prefix; 0 means no match, since no prefix is empty.
  size_t n = 0;
  for (const std::string& p : rule.prefixes)
    if (p.size() > n && startsWith(lower, p)) n = p.size();
  // Text without a known prefix is taken as a path and keeps its case: "Some.One" becomes
  // "/Some.One".
  if (n == 0) return t.front() == '/' ? t : "/" + t;
  // The matched prefix is lowered, the rest kept as typed; each pair then replaces every
  // occurrence of its text in the whole link.
  std::string result = lower.substr(0, n) + t.substr(n);
  // A bare host such as "facebook.com" ends up empty here, while "Facebook.com/Some.One" becomes
  // "/Some.One".
  for (const auto& [from, to] : rule.replacements) replaceAll(result, from, to);
  return result;
}

std::string displaySocialLink(int service, std::string_view stored) {
  if (stored.empty()) return {};
  std::string s(stored);
  // The marker already expands to a scheme and host, so the base must not be put in front of it.
  if (std::clamp(service, 0, kSocialLinkCount - 1) == 0 && s.find(kVideoMarker) != std::string::npos) {
    replaceAll(s, kVideoMarker, formC(kFacebookVideo));
    return s;
  }
  const SocialLinkRule& rule = socialLinkRule(service);
  return rule.base + (s.front() == '/' ? "" : "/") + s;
}

std::string normalizeSocialLink(int service, std::string_view stored) {
  std::string t = trim(stored);
  if (t.empty()) return {};
  static const std::array<const char*, 17> knownHosts = {
      "facebook.com", "www.facebook.com", "m.facebook.com", "fb.watch",       "instagram.com", "www.instagram.com",
      "youtube.com",  "www.youtube.com",  "m.youtube.com",  "youtu.be",       "x.com",         "www.x.com",
      "twitter.com",  "www.twitter.com",  "tiktok.com",     "www.tiktok.com", "m.tiktok.com"};
  // The hosts each service's links may point at: an opened link must match the label's service.
  static const std::array<std::vector<std::string>, kSocialLinkCount> serviceHosts = {{
      {"facebook.com", "www.facebook.com", "m.facebook.com", "fb.watch"},
      {"instagram.com", "www.instagram.com"},
      {"youtube.com", "www.youtube.com", "m.youtube.com", "youtu.be"},
      {"x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"},
      {"tiktok.com", "www.tiktok.com", "m.tiktok.com"},
  }};
  static const char* const mainHosts[] = {"www.facebook.com", "www.instagram.com/_u", "www.youtube.com", "x.com",
                                          "www.tiktok.com"};
  const int platform = std::clamp(service, 0, kSocialLinkCount - 1);
  const std::string lower = toLowerAscii(t);
  std::string candidate;
  if (startsWith(lower, "http")) {
    candidate = t;
  } else if (platform != 0 || t.find(kVideoMarker) == std::string::npos) {
    bool known = false;
    // Only a prefix test across all services, to decide whether the text already has a host. A
    // host of another service also gets the scheme here and is then refused by the exact
    // comparison at the end.
    for (const char* h : knownHosts) known = known || startsWith(lower, h);
    if (known)
      candidate = "https://" + t;
    else
      candidate = std::string("https://") + mainHosts[platform] + (t.front() == '/' ? "" : "/") + t;
  } else {
    candidate = t;
    candidate.replace(candidate.find(kVideoMarker), 4, formC(kFacebookVideo));
  }
  const std::string lc = toLowerAscii(candidate);
  size_t hostStart;
  if (startsWith(lc, "https://"))
    hostStart = 8;
  else if (startsWith(lc, "http://"))
    hostStart = 7;
  else
    return {};
  // The unsigned type matters: with a signed char, UTF-8 bytes above 127 would be negative and
  // count as control characters.
  for (unsigned char c : candidate)
    if (c < 33 || c == '"') return {};
  // A port or user name before the first of these characters stays in the host, so such a link
  // fails the exact match.
  size_t hostEnd = lc.find_first_of("/?#", hostStart);
  std::string host = lc.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  const std::vector<std::string>& hosts = serviceHosts[static_cast<size_t>(platform)];
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return {};
  return candidate;
}

// An empty search text would match at every position and never finish, hence the early return.
// Resuming after the inserted text lets a replacement contain what it replaces, as when LF becomes
// CR LF. Neither view may point into the text being changed.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

void replaceAllWide(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

std::u16string trimWide(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

namespace {
// The legacy line-break mark and CR LF become LF (lone CRs too when dropCr), then LF becomes CR LF.
std::u16string toCrLf(std::u16string w, bool dropCr) {
  replaceAllWide(w, u"_Cf", u"\n");
  // Existing pairs are reduced first, or the last step would turn CR LF into CR CR LF.
  replaceAllWide(w, u"\r\n", u"\n");
  // Lone CRs are deleted, not turned into breaks: "a\rb" becomes "ab". Text for the edit keeps
  // them.
  if (dropCr) replaceAllWide(w, u"\r", u"");
  replaceAllWide(w, u"\n", u"\r\n");
  return w;
}
}  // namespace

std::u16string aboutMeForEdit(std::string_view utf8) { return toCrLf(utf8ToUtf16(utf8), false); }

std::u16string profileTextToWide(std::string_view utf8) { return toCrLf(utf8ToUtf16Repaired(utf8), true); }

std::u16string formatExpiryDate(std::string_view text) {
  // At least ten characters are needed for the two-character day at offset 8. Whatever follows is
  // ignored: "2031-04-09T00:00" gives "09/04/2031".
  if (text.size() <= 9 || text[4] != '-' || text[7] != '-') return u"-";
  std::string s =
      std::string(text.substr(8, 2)) + "/" + std::string(text.substr(5, 2)) + "/" + std::string(text.substr(0, 4));
  return utf8ToUtf16(s);
}

}  // namespace app
