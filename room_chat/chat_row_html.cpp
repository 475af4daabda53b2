/*
 * Builds the HTML of one chat row as a string. rowHtmlForPage gives the row its id and calls
 * rowHtml, which picks a builder by the row's kind. Broadcasts, server notices and user rows pass
 * their text through bodyHtml, which joins the pieces from splitChatBody using linkifyHtml for
 * text and emojiHtml for emoji. Row text enters the markup through htmlEscape, and a recording
 * only after a Base64 check. Emoji elements are cached between rows, while the rest is built anew
 * each time.
 */
#include "room_chat/chat_row_html.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "graphics/emoji.h"
#include "room_chat/chat_rows.h"

namespace app {

namespace {

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or higher, so they
// can't match a case and are copied intact. Both kinds of quote are replaced, so the result fits
// an attribute value as well as element text. Escape a text once only, since a second pass turns
// "&lt;" into "&amp;lt;".
void escapeInto(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

std::string escapeUtf8(std::string_view utf8) {
  std::string out;
  escapeInto(out, utf8);
  return out;
}

bool isSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Control and direction-format characters never belong to a link: they would hide or reorder
// what the user sees of its address.
bool isControl(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0xFEFF;
}

bool endsLink(char16_t c) { return isSpace(c) || isControl(c) || c == u'<' || c == u'>' || c == u'"'; }

// Marks that more likely close the sentence around a link than belong to its address. The escapes
// are the Arabic semicolon, comma and question mark.
bool isTrailingPunctuation(char16_t c) {
  static constexpr std::u16string_view kSet = u".,!?\u061B\u060C\u061F)]}";
  return kSet.find(c) != std::u16string_view::npos;
}

constexpr size_t kMaxLinkLength = 2048;

}  // namespace

std::string htmlEscape(std::u16string_view text) { return escapeUtf8(utf16ToUtf8(text)); }

std::string scriptQuote(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass the
    // test below and break up the UTF-8 text.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", b);
      out += hex;
    } else if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

// The lowest byte is written first, so 0x00AA6917 gives "#1769aa". The top byte is ignored, and
// the buffer holds exactly the seven characters and the terminator.
std::string htmlColor(int32_t color) {
  const auto c = static_cast<uint32_t>(color);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return text;
}

// Takes at most two '=' off the end and requires the rest to be of the alphabet. "QQ==" passes,
// "QQ=" fails on its length, and "Q===" fails because its third '=' is left for the loop. Line
// breaks are refused, and an empty text passes.
bool isStrictBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')) {
      return false;
    }
  }
  return true;
}

std::string linkifyHtml(std::u16string_view text) {
  static constexpr std::u16string_view kStarts[] = {u"https://", u"http://", u"www."};
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t match = std::u16string_view::npos;
    size_t prefix = 0;
    for (std::u16string_view s : kStarts) {
      if (size_t at = text.find(s, pos); at < match) {
        match = at;
        prefix = s.size();
      }
    }
    if (match == std::u16string_view::npos) break;
    out += htmlEscape(text.substr(pos, match - pos));
    size_t end = match;
    while (end < text.size() && !endsLink(text[end])) ++end;
    while (end > match && isTrailingPunctuation(text[end - 1])) --end;
    const std::u16string_view link = text.substr(match, end - match);
    // A link is more than its prefix: trimmed back to "www" it would be a relative address.
    if (link.size() > prefix && link.size() <= kMaxLinkLength) {
      // Only the target gets the scheme; the visible text stays as typed.
      const std::u16string href = (link.substr(0, 4) == u"www." ? u"https://" : u"") + std::u16string(link);
      out += "<a data-ivra-link=\"1\" href=\"" + htmlEscape(href) +
             "\" style=\"color:#1769aa;text-decoration:underline\">" + htmlEscape(link) + "</a>";
      pos = end;
    } else {
      out += htmlEscape(text.substr(match, 1));
      pos = match + 1;
    }
  }
  if (pos < text.size()) out += htmlEscape(text.substr(pos));
  return out;
}

// The class and URL are escaped here but extra is not, so callers must build extra from fixed
// markup and never from row text.
std::string pictureImgTag(std::string_view dataUrl, std::string_view cls, std::string_view extra) {
  if (dataUrl.empty()) return {};
  std::string out = "<img class=\"";
  escapeInto(out, cls);
  out += "\" src=\"";
  escapeInto(out, dataUrl);
  out += "\"";
  out += extra;
  out += ">";
  return out;
}

bool pictureFitsPage(int width, int height, bool hasPixels) {
  return hasPixels && width >= 1 && width <= 8192 && height >= 1 && height <= 8192;
}

std::string pngDataUrl(std::string_view png) {
  // The limit applies to the PNG bytes; the Base64 text in the URL is about a third longer.
  constexpr size_t kMaxPng = 16u << 20;
  if (png.empty() || png.size() >= kMaxPng) return {};
  return "data:image/png;base64," + base64Encode(png);
}

// Each mode has its own cache because one code can give a video in one and a still picture in the
// other. The cached markup contains the emoji host but nothing that depends on the classic
// setting, so setClassic needs no clearing of the caches.
std::string ChatRowHtml::emojiHtml(int code, bool still) {
  auto& cache = still ? stillEmoji_ : animatedEmoji_;
  if (auto it = cache.find(code); it != cache.end()) return it->second;
  bool cacheable = true;
  std::string html = makeEmojiHtml(code, still, cacheable);
  if (cacheable) cache.emplace(code, html);
  return html;
}

// Chooses among three forms: a video for codes 1 to 192 when animation is wanted and the pack has
// one, raw picture bytes for codes above 192 in either mode, and otherwise the still "E" picture
// at 28 pixels.
std::string ChatRowHtml::makeEmojiHtml(int code, bool still, bool& cacheable) {
  const std::string n = std::to_string(code);
  if (!still && code >= 1 && code <= 192 && assets_.hasEmojiVideo(code)) {
    const std::string s = std::to_string(vcl::emojiDisplaySizeFor(code, true));
    // The poster falls back to the still picture when there is no "A:T" one. The address is put in
    // data-src, so the element loads no video until a src is set on it.
    std::string poster = assets_.packPictureDataUrl("A:T" + n);
    if (poster.empty()) poster = assets_.packPictureDataUrl("E" + n);
    return "<video class=\"room-emoji\" data-emoji=\"" + n + "\" data-src=\"https://" + escapeUtf8(options_.emojiHost) +
           "/room-emoji/" + n + ".webm\" poster=\"" + escapeUtf8(poster) +
           "\" muted playsinline loop preload=\"none\" style=\"width:" + s + "px;height:" + s +
           "px;max-width:none;object-fit:contain;vertical-align:middle\"></video>";
  }
  if (code > 192) {
    const std::string bytes = assets_.packBytes("P:E" + n);
    if (bytes.empty()) {
      // Keeps the empty result out of the cache, so the next use of this code asks the pack again.
      cacheable = false;
      return {};
    }
    // "GIF8" begins both GIF87a and GIF89a; any other content is labelled PNG.
    const bool gif = bytes.size() >= 7 && bytes.compare(0, 4, "GIF8") == 0;
    const int size = vcl::emojiDisplaySize(code);
    const std::string s = std::to_string(size > 0 ? size : kStillEmojiSize);
    return std::string("<img class=\"room-emoji") + (code == 321 || code == 323 ? " still-emoji" : "") +
           "\" data-emoji=\"" + n + "\" src=\"data:image/" + (gif ? "gif" : "png") + ";base64," + base64Encode(bytes) +
           "\" style=\"vertical-align:middle;width:" + s + "px;height:" + s +
           "px;max-width:none;object-fit:contain;\">";
  }
  const std::string url = assets_.packPictureDataUrl("E" + n);
  // Here an empty result is cached, and the emoji simply doesn't appear in the body.
  if (url.empty()) return {};
  return "<img class=\"room-emoji\" data-emoji=\"" + n + "\" src=\"" + escapeUtf8(url) +
         "\" style=\"width:28px;height:28px;object-fit:contain;vertical-align:middle\">";
}

// While the wheel spins, the label and the window leave the number out and only data-result
// carries it. The start is moved from up-time to wall-clock time: with wallMs 1000000, tick 50000
// and a start tick of 48000 it is 998000, two seconds ago. A wheel at rest gets 0.
std::string ChatRowHtml::wheelHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  const std::string d = wheelResultText(row.wheelResult);
  const bool spinning = wheelSpinning(row, clock.tick);
  std::string label = htmlEscape(options_.arabic ? u"دولاب الحظ" : u"Lucky Wheel");
  if (!spinning) label += " " + d;
  const int64_t start =
      spinning ? clock.wallMs + static_cast<int64_t>(row.wheelStartTick) - static_cast<int64_t>(clock.tick) : 0;
  return "<bdi class=\"ivra-wheel\" role=\"img\" dir=\"ltr\" aria-label=\"" + label + "\" data-result=\"" + d +
         "\" data-start=\"" + std::to_string(start) + "\"><bdi class=\"wheel-window\"><b>" + (spinning ? "" : d) +
         "</b><b></b></bdi><i></i><i></i></bdi>";
}

// Gathers text in run while the style stays the same, and flush writes it out before an emoji, a
// break or a style change. A positive wheel result replaces the whole body.
std::string ChatRowHtml::bodyHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  if (row.wheelResult > 0) return wheelHtml(row, clock);
  std::string out;
  std::u16string run;
  // A bold row starts with the bit set, so the first bold marker in its body turns bold off.
  int style = row.bold ? kStyleBold : 0;
  int breaks = 0;
  const bool limitBreaks = row.kind == ChatKind::User && !row.isPrivate;
  // Each run opens and closes its own tags, so overlapping markers still nest properly:
  // "^b^a^i^b^b^c" becomes "<b>a</b><i><b>b</b></i><i>c</i>". run must be flushed before style
  // changes, or the text would take the new style.
  auto flush = [&] {
    if (run.empty()) return;
    std::string s = linkifyHtml(run);
    if (style & kStyleBold) s = "<b>" + s + "</b>";
    if (style & kStyleItalic) s = "<i>" + s + "</i>";
    if (style & kStyleUnderline) s = "<u>" + s + "</u>";
    out += s;
    run.clear();
  };
  for (BodyPiece& p : splitChatBody(row.body)) {
    switch (p.type) {
      case BodyPiece::Type::Text: run += p.text; break;
      case BodyPiece::Type::Emoji:
        flush();
        out += emojiHtml(p.code, p.still);
        break;
      case BodyPiece::Type::Break:
        // Public messages keep at most five line breaks; later ones read as spaces.
        if (limitBreaks && breaks >= 5) {
          // Stays in the run without a flush, and the space ends any link before it.
          run += u"  ";
        } else {
          flush();
          out += "<br>";
        }
        ++breaks;
        break;
      case BodyPiece::Type::Style:
        flush();
        style ^= p.styleBit;
        break;
    }
  }
  flush();
  return out;
}

std::string ChatRowHtml::voiceNoteHtml(const ChatMsg& row) {
  // The peer's media type only selects one of two fixed strings and is never copied into the
  // markup. Anything but "audio/aac" is played as "audio/mp4".
  const char* type = row.mediaType == "audio/aac" ? "audio/aac" : "audio/mp4";
  // The recording comes from the peer: only well-formed Base64 may enter the attribute.
  const std::string_view data = isStrictBase64(row.mediaBase64) ? std::string_view(row.mediaBase64) : "";
  // Data that failed the check leaves an empty source: the note still shows its text and a player.
  return "<div class=\"ivra-voice-note\" style=\"padding:10px;margin:6px 0;background:#fff;border:1px solid "
         "#cfd8d5;border-radius:6px\"><div dir=\"auto\" style=\"color:#000;margin-bottom:6px\">" +
         htmlEscape(row.body) +
         "</div><audio controls controlsList=\"nodownload noplaybackrate\" preload=\"metadata\" "
         "style=\"width:min(100%,320px)\" src=\"data:" +
         type + ";base64," + std::string(data) + "\"></audio></div>";
}

std::string ChatRowHtml::noticeHtml(const ChatMsg& row) {
  const std::string body = htmlEscape(row.body);
  std::string t = body;
  // body is already escaped here and must not be escaped again. In the encryption notice, pre-line
  // keeps the line breaks of the text.
  if (row.encryptionNotice) {
    t = "<span dir=\"auto\" style=\"white-space:pre-line\">" + body + "</span><br><a data-ivra-link href=\"" +
        escapeUtf8(options_.securityPageUrl) + "\" style=\"color:#0050be\">" +
        htmlEscape(options_.arabic ? u"معرفة المزيد." : u"Learn more.") + "</a>";
  }
  // A notice is a text of the UI language with names in it: it reads in the UI language's
  // direction, whatever script the name that may lead it is in ("Hana غادر الغرفة.").
  const std::string dir = options_.arabic ? " dir=\"rtl\"" : " dir=\"ltr\"";
  const int style = static_cast<int>(row.noticeStyle);
  if (style == 4) {
    return "<div" + dir + " style=\"text-align:center;color:#000;padding:6px 14px;margin:5px auto;" +
           (options_.classic ? "background:#BADAED;max-width:90%"
                             : "background:#ffffff99;border-radius:10px;width:fit-content;max-width:95%") +
           "\">" + body + "</div>";
  }
  if (!options_.classic) {
    // Styles 1 to 3 have a picture. Other styles have none and share the class of style 3. A
    // picture absent from the pack gives an empty tag, and the text still shows.
    const char* picture = style == 1 ? "IN" : style == 2 ? "OUT" : style == 3 ? "ALERT" : nullptr;
    const char* cls = style == 1 ? "t4" : style == 2 ? "t5" : "t3";
    return "<div class=\"AA2\"" + dir + ">" + (picture ? pictureImgTag(assets_.packPictureDataUrl(picture), "p") : "") +
           "<div class=\"" + cls + "\">" + t + "</div></div>";
  }
  if (style == 1 || style == 2)
    return std::string("<div id=\"") + (style == 1 ? "jo2" : "in2") + "\"" + dir + ">" + body + "</div>";
  return "<table class=\"tx1\" align=\"center\"" + dir + "><tr><th><span>" + t + "</span></th></tr></table>";
}

std::string ChatRowHtml::broadcastHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  const std::string name = htmlEscape(row.senderName);
  const std::string body = bodyHtml(row, clock);
  if (options_.classic || row.boxed) {
    return "<table class=\"tb3\" align=\"center\"><tr><th><div align=\"center\"><div class=\"al1\"><div "
           "class=\"al2\"><span>" +
           name + "</span></div><div class=\"al3\"><span>" + body + "</span></div></div></div></th></tr></table>";
  }
  // An exact match on the displayed sender name; it only adds a class, and only in the modern
  // unboxed form.
  const bool server = row.senderName == u"SERVER" || row.senderName == u"Ivra Server";
  return std::string("<div class=\"pb1") + (server ? " ivra-server" : "") + "\">" +
         pictureImgTag(assets_.packPictureDataUrl("BB"), "pb2") + "<div class=\"pb3\"><span2>" + name +
         "</span2></div><div class=\"pb4\">" + body + "</div></div>";
}

std::string ChatRowHtml::headingNoticeHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  const std::string body = bodyHtml(row, clock);
  if (!options_.classic) return "<div class=\"wl3\"><div class=\"wl4\">" + body + "</div></div>";
  return "<table class=\"tb2\" align=\"center\"><tr><th><div class=\"wl1\"><div class=\"wl2\"><span>" + body +
         "</span></div></div></th></tr></table>";
}

// Also serves as the fallback for kinds without a builder of their own. Avatar, badge and picture
// may each be empty, in which case their tags are left out and the row keeps its shape.
std::string ChatRowHtml::userRowHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  std::string avatar = assets_.avatarDataUrl(row.avatar);
  if (avatar.empty() && row.kind == ChatKind::AlertUser) avatar = assets_.packPictureDataUrl("ALERT");
  // A picture row shows no body text; its content is empty until the picture has arrived.
  const std::string content =
      row.kind == ChatKind::Picture
          ? pictureImgTag(assets_.rowPictureDataUrl(row), "room-picture",
                          " style=\"display:inline-block;max-width:280px;max-height:240px;width:auto;height:auto;"
                          "object-fit:contain;border:1px solid #d7d7d7;padding:2px;background:#fff\"")
          : bodyHtml(row, clock);
  const std::string rank = std::to_string(chatRowRank(row));
  const std::string size = std::to_string(chatFontPoints(row.fontSize)) + "pt";
  // The row's own text colour comes first. Without one, kinds other than User use the name colour,
  // and User rows are black.
  const std::string textColor = htmlColor(row.hasTextColor             ? row.textColor
                                          : row.kind != ChatKind::User ? row.nameColor
                                                                       : 0);
  // The page gets the row id as data-sender, so the id must be assigned before this runs;
  // otherwise it is "0".
  const std::string id = std::to_string(row.localRowId);
  const std::string name = "<bdi class=\"sender-name\" dir=\"auto\">" + htmlEscape(row.senderName) + "</bdi>";
  std::string badge;
  // letter is one of the fixed names from sourceBadgePicture, so it can go unescaped into the
  // extra attributes.
  if (const std::string letter = sourceBadgePicture(row.sourceFlags); !letter.empty()) {
    const std::string tag = pictureImgTag(assets_.packPictureDataUrl(letter), "r sender-identity",
                                          " data-file=\"" + letter + "\" style=\"vertical-align:middle\"");
    if (!tag.empty()) badge = " " + tag;
  }
  if (!options_.classic) {
    return "<div class=\"Q" + rank + "\" style=\"border-left-color:" + htmlColor(row.nameColor) + "\">" +
           pictureImgTag(avatar, "p") + "<div class=\"ti\">" + htmlEscape(row.timeText) +
           "</div><div class=\"n2\"><span dir=\"ltr\" "
           "style=\"unicode-bidi:isolate;display:inline-flex;align-items:center;gap:3px;font-weight:bold\" "
           "data-sender=\"" +
           id + "\">" + name + badge + "</span></div><div class=\"t2\" style=\"text-align:left;color:" + textColor +
           ";font-size:" + size + "\" dir=\"auto\">" + content + "</div></div>";
  }
  // In the classic look, names in User and Picture rows follow the text colour, while other kinds
  // use the name colour. The modern look shows the name colour on the row's border instead.
  const std::string nameColor = htmlColor(row.kind != ChatKind::User && row.kind != ChatKind::Picture ? row.nameColor
                                          : row.hasTextColor                                          ? row.textColor
                                                                                                      : 0);
  return "<div class=\"e" + rank + "\" style=\"color:" + textColor + ";font-size:" + size +
         "\"><span dir=\"ltr\" style=\"unicode-bidi:isolate;color:" + nameColor + "\" data-sender=\"" + id + "\">" +
         pictureImgTag(avatar, "pe", " style=\"margin-right:2px\"") + "<bdi dir=\"ltr\" style=\"white-space:nowrap\">" +
         name + badge + "</bdi></span><font style=\"font-size:1pt\" color=\"#ffffff\">i</font><p dir=\"auto\">" +
         content + "</p></div>";
}

std::string ChatRowHtml::rowHtml(const ChatMsg& row, const ChatHtmlClock& clock) {
  switch (row.kind) {
    case ChatKind::VoiceNote: return voiceNoteHtml(row);
    case ChatKind::LocalNotice: return noticeHtml(row);
    case ChatKind::Broadcast: return broadcastHtml(row, clock);
    case ChatKind::ServerNotice: return headingNoticeHtml(row, clock);
    default: return userRowHtml(row, clock);
  }
}

// The order matters: the id must exist before the HTML that contains it, and the wheel start may
// be cleared only after wheelHtml has read it. Pass the stored row, not a copy, or a later call
// would assign another id and spin the wheel again.
std::string ChatRowHtml::rowHtmlForPage(ChatMsg& row, const ChatHtmlClock& clock) {
  assignRowId(row);
  std::string html = rowHtml(row, clock);
  row.wheelStartTick = 0;
  return html;
}

}  // namespace app
