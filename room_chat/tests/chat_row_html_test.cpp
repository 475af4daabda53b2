// The row HTML of the chat page: escaping, links, bodies, emoji and the markup of every row kind.
#include "room_chat/chat_row_html.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/text.h"

namespace {

// Pictures named in `pictures` exist, as "data:image/png;base64,<name>".
class FakeAssets : public app::ChatHtmlAssets {
 public:
  // Code 3 has a poster of its own here, A:T3, while code 2 has none; the tests rely on this to
  // reach both poster choices. Videos and raw bytes start empty and are added by each test.
  std::set<std::string> pictures{"IN", "OUT", "ALERT", "BB", "R", "E1", "E2", "E3", "E49", "A:T3"};
  std::map<std::string, std::string> bytes;
  std::set<int> videos;
  int byteLookups = 0;
  int pictureLookups = 0;

  std::string packPictureDataUrl(std::string_view name) override {
    // Counted before the lookup, so misses count too. The cache tests need this to tell a
    // remembered miss from a repeated one.
    ++pictureLookups;
    return pictures.count(std::string(name)) ? "data:image/png;base64," + std::string(name) : "";
  }
  std::string packBytes(std::string_view name) override {
    ++byteLookups;
    auto it = bytes.find(std::string(name));
    return it == bytes.end() ? "" : it->second;
  }
  bool hasEmojiVideo(int code) override { return videos.count(code) > 0; }
  std::string avatarDataUrl(int index) override {
    // Avatars exist for the indexes 0 to 2; any other index gives an empty URL, which the tests
    // use for a row without an avatar.
    return index >= 0 && index < 3 ? "data:image/png;base64,U" + std::to_string(index) : "";
  }
  std::string rowPictureDataUrl(const app::ChatMsg& row) override {
    // Looks at whether the pointer is null and never follows it, so a test may set a pointer that
    // leads to no real bitmap.
    return row.picture ? "data:image/png;base64,PIC" : "";
  }
};

// Sets the two values that reach the markup, the host of the emoji videos and the address of the
// Learn more link. The rest stays at its defaults, and tests change to the classic design later
// through setClassic.
app::ChatHtmlOptions modern() {
  app::ChatHtmlOptions o;
  o.emojiHost = "ivra.local";
  o.securityPageUrl = "https://ivra.example/security";
  return o;
}

// Pairs a tick count with the wall time in milliseconds at the same moment. The renderer needs
// both to turn a wheel's start tick into a wall time for the page.
const app::ChatHtmlClock kClock{100000, 1'700'000'000'000};

TEST(ChatRowHtml, EscapingAndColours) {
  // Both kinds of quote are escaped, so the result can stand in an attribute as well as between
  // tags.
  EXPECT_EQ(app::htmlEscape(u"<Sam & \"co\" 'x'>"), "&lt;Sam &amp; &quot;co&quot; &#39;x&#39;&gt;");
  EXPECT_EQ(app::htmlEscape(u"سلام"), "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
  EXPECT_EQ(app::scriptQuote("a\"b\\c\n\x01\xD8\xB3"), "\"a\\\"b\\\\c\\u000a\\u0001\xD8\xB3\"");
  // Colours keep red in the lowest byte, so 0x1000FF has red FF, green 00 and blue 10.
  EXPECT_EQ(app::htmlColor(0x1000FF), "#ff0010");
  EXPECT_EQ(app::htmlColor(0x189AD9), "#d99a18");

  // The length must be a multiple of four, with at most two padding signs and these at the very
  // end. Empty text counts as strict. A quote is refused even where the length is right, which
  // matters because the text goes into a quoted attribute.
  struct Case {
    const char* text;
    bool strict;
  } cases[] = {{"", true},      {"QUJD", true},  {"QUI=", true},   {"QQ==", true},     {"QQ=", false},
               {"Q===", false}, {"QU=D", false}, {"QUJ\"", false}, {"QUJD\">", false}, {"QU JD", false}};
  for (const Case& c : cases) EXPECT_EQ(app::isStrictBase64(c.text), c.strict) << c.text;
}

TEST(ChatRowHtml, PictureLimits) {
  // Sides run from 1 to 8192 inclusive, and a false third argument refuses a picture whose size
  // would fit.
  EXPECT_TRUE(app::pictureFitsPage(1, 8192, true));
  EXPECT_FALSE(app::pictureFitsPage(1, 8192, false));
  EXPECT_FALSE(app::pictureFitsPage(0, 10, true));
  EXPECT_FALSE(app::pictureFitsPage(8193, 10, true));
  EXPECT_FALSE(app::pictureFitsPage(10, -1, true));
  // The input is three letters and no real picture: the function labels what it gets as PNG
  // without checking the signature.
  EXPECT_EQ(app::pngDataUrl("PNG"), "data:image/png;base64,UE5H");
  EXPECT_EQ(app::pngDataUrl(""), "");
  // The limit is exclusive: 16777215 bytes still give a URL and 16777216 give an empty one.
  EXPECT_NE(app::pngDataUrl(std::string((16u << 20) - 1, 'x')), "");
  EXPECT_EQ(app::pngDataUrl(std::string(16u << 20, 'x')), "");
}

// Takes text that is already escaped, since the tests compare whole strings. The attribute order
// and the style must equal the renderer's output byte for byte.
std::string link(const std::string& href, const std::string& text) {
  return "<a data-ivra-link=\"1\" href=\"" + href + "\" style=\"color:#1769aa;text-decoration:underline\">" + text +
         "</a>";
}

TEST(ChatRowHtml, Links) {
  const std::u16string longHost(2048 - 8, u'a');
  struct Case {
    std::u16string text;
    std::string html;
  } cases[] = {
      {u"see (www.example.com/path).", "see (" + link("https://www.example.com/path", "www.example.com/path") + ")."},
      {u"https://x.test/?a=1&b=2", link("https://x.test/?a=1&amp;b=2", "https://x.test/?a=1&amp;b=2")},
      {u"go http://a.b\"onmouseover=x", "go " + link("http://a.b", "http://a.b") + "&quot;onmouseover=x"},
      {u"http://a.b<script>", link("http://a.b", "http://a.b") + "&lt;script&gt;"},
      {u"https://a.b/x?!", link("https://a.b/x", "https://a.b/x") + "?!"},
      {u"https://a.b/x\u060C", link("https://a.b/x", "https://a.b/x") + "\xD8\x8C"},
      // Control and direction characters end a link; they never hide inside it.
      {u"https://a.b/\u202Egpj.exe", link("https://a.b/", "https://a.b/") + "\xE2\x80\xAEgpj.exe"},
      {u"https://a.b/\x01x", link("https://a.b/", "https://a.b/") + "\x01x"},
      {u"javascript:alert('x') ftp://f", "javascript:alert(&#39;x&#39;) ftp://f"},
      // Nothing but the prefix left after the trailing marks: no link (never a relative "www").
      {u"www.)", "www.)"},
      {u"https://.", "https://."},
      {u"https://" + longHost,
       link("https://" + std::string(longHost.size(), 'a'), "https://" + std::string(longHost.size(), 'a'))},
      {u"https://" + longHost + u"a", "https://" + std::string(longHost.size() + 1, 'a')},
      {u"two https://a.b and www.c.d",
       "two " + link("https://a.b", "https://a.b") + " and " + link("https://www.c.d", "www.c.d")},
  };
  for (const Case& c : cases) EXPECT_EQ(app::linkifyHtml(c.text), c.html) << app::utf16ToUtf8(c.text).substr(0, 60);
}

TEST(ChatRowHtml, BodyStylesBreaksAndEmoji) {
  FakeAssets assets;
  assets.videos = {3};
  app::ChatRowHtml html(assets, modern());
  app::ChatMsg row;
  // One row serves the whole test, so bold, isPrivate and kind stay as set until a line below
  // resets them.
  auto body = [&](std::u16string text) {
    row.body = std::move(text);
    return html.bodyHtml(row, kClock);
  };
  const std::string still1 =
      "<img class=\"room-emoji\" data-emoji=\"1\" src=\"data:image/png;base64,E1\" "
      "style=\"width:28px;height:28px;object-fit:contain;vertical-align:middle\">";
  // The address is in data-src, which a browser does not load by itself, and preload is off, so
  // drawing the row fetches no video.
  const std::string video3 =
      "<video class=\"room-emoji\" data-emoji=\"3\" data-src=\"https://ivra.local/room-emoji/3.webm\" "
      "poster=\"data:image/png;base64,A:T3\" muted playsinline loop preload=\"none\" "
      "style=\"width:52px;height:52px;max-width:none;object-fit:contain;vertical-align:middle\"></video>";

  // Unknown marks such as ^x^ stay as typed.
  EXPECT_EQ(body(u"^b^bold^B^ plain ^x^"), "<b>bold</b> plain ^x^");
  // A style change closes the open tags and opens the new set, so tags never overlap. Underline
  // and italic are closed after the first letter and sign, then opened again together with bold.
  // Marks left open end with the body.
  EXPECT_EQ(body(u"^u^^i^a<^b^b"), "<u><i>a&lt;</i></u><u><i><b>b</b></i></u>");
  EXPECT_EQ(body(u"x www.a.b <y>"), "x " + link("https://www.a.b", "www.a.b") + " &lt;y&gt;");
  // A bold row is wrapped as though its text began with the bold mark.
  row.bold = true;
  EXPECT_EQ(body(u"hi"), "<b>hi</b>");
  row.bold = false;

  // A public message keeps five breaks; the rest read as two spaces. Private rows keep them all.
  EXPECT_EQ(body(u"a\nb\r\nc\rd\\ne\\r\\nf\ng\nh"), "a<br>b<br>c<br>d<br>e<br>f  g  h");
  // The public line above spends its five breaks on five spellings: LF, CRLF, CR, a typed \n and a
  // typed \r\n. Each pair counts once.
  row.isPrivate = true;
  EXPECT_EQ(body(u"a\nb\nc\nd\ne\nf\ng\nh"), "a<br>b<br>c<br>d<br>e<br>f<br>g<br>h");
  row.isPrivate = false;
  // This row is not private, yet all six breaks stay: the limit of five does not apply to a
  // broadcast.
  row.kind = app::ChatKind::Broadcast;
  EXPECT_EQ(body(u"a\nb\nc\nd\ne\nf\ng"), "a<br>b<br>c<br>d<br>e<br>f<br>g");
  row.kind = app::ChatKind::User;

  // Two tokens: still pictures; three: code 3 plays its video; past four tokens: literal text.
  EXPECT_EQ(body(u"[e1] [e3]"), still1 + " " +
                                    "<img class=\"room-emoji\" data-emoji=\"3\" src=\"data:image/png;base64,E3\" "
                                    "style=\"width:28px;height:28px;object-fit:contain;vertical-align:middle\">");
  // The number of tokens in the whole body decides how each is drawn, so it must be known before
  // the first is written. Code 1 stays a still picture because the fake has a video for code 3
  // alone.
  EXPECT_EQ(body(u"[e1][e3][e1]"), still1 + video3 + still1);
  // The first four tokens use up the allowance. The fifth stays as typed, and so does the :3.
  // after it, but the bold mark between them still works.
  EXPECT_EQ(body(u"[e1][e1][e1][e1]^b^[e1]:3."), still1 + still1 + still1 + still1 + "<b>[e1]:3.</b>");
  EXPECT_EQ(body(u"[e9][e9][e9]x"), "x");  // a missing picture shows nothing
}

TEST(ChatRowHtml, LuckyWheel) {
  FakeAssets assets;
  app::ChatRowHtml html(assets, modern());
  app::ChatMsg row;
  // With a wheel result set the body is not drawn.
  row.body = u"ignored";
  row.wheelResult = 7;
  // The spin began 1000 ms ago, so the page gets 1700000000000 - 1000 = 1699999999000. While it
  // spins the result is left out of the label and the window; data-result alone carries it.
  row.wheelStartTick = kClock.tick - 1000;
  EXPECT_EQ(html.bodyHtml(row, kClock),
            "<bdi class=\"ivra-wheel\" role=\"img\" dir=\"ltr\" aria-label=\"Lucky Wheel\" data-result=\"07\" "
            "data-start=\"1699999999000\"><bdi class=\"wheel-window\"><b></b><b></b></bdi><i></i><i></i></bdi>");
  // After 4000 ms the spin is over: data-start is 0, and the result stands in both the label and
  // the window.
  row.wheelStartTick = kClock.tick - 4000;
  EXPECT_EQ(html.bodyHtml(row, kClock),
            "<bdi class=\"ivra-wheel\" role=\"img\" dir=\"ltr\" aria-label=\"Lucky Wheel 07\" data-result=\"07\" "
            "data-start=\"0\"><bdi class=\"wheel-window\"><b>07</b><b></b></bdi><i></i><i></i></bdi>");

  app::ChatHtmlOptions ar = modern();
  // The language is passed in with the options, so Arabic needs a renderer of its own.
  ar.arabic = true;
  app::ChatRowHtml arabic(assets, ar);
  // A start tick of zero means at rest, so the result shows at once. Results are padded to two
  // digits, and 100 keeps its three.
  row.wheelStartTick = 0;
  row.wheelResult = 100;
  const std::string out = arabic.bodyHtml(row, kClock);
  EXPECT_NE(out.find("aria-label=\"" + app::htmlEscape(u"دولاب الحظ") + " 100\""), std::string::npos) << out;
  EXPECT_NE(out.find("<b>100</b>"), std::string::npos) << out;
}

TEST(ChatRowHtml, PageRowsGetAnIdAndSpinOnce) {
  FakeAssets assets;
  app::ChatRowHtml html(assets, modern());
  app::ChatMsg row;
  row.wheelResult = 42;
  // A start ten ticks back falls within the spin, so the first drawing has to show an empty
  // window.
  row.wheelStartTick = kClock.tick - 10;
  const std::string first = html.rowHtmlForPage(row, kClock);
  // The row came in without an id; rowHtmlForPage assigns one and writes it to data-sender, which
  // ties the element on the page to this row.
  const uint64_t id = row.localRowId;
  ASSERT_NE(id, 0u);
  EXPECT_NE(first.find("data-sender=\"" + std::to_string(id) + "\""), std::string::npos);
  EXPECT_NE(first.find("<b></b><b></b>"), std::string::npos);  // spinning
  // The tick is cleared once the spin has been drawn. A row that is sent again, for example after
  // a colour change, then shows its result and does not spin a second time.
  EXPECT_EQ(row.wheelStartTick, 0u);
  const std::string again = html.rowHtmlForPage(row, kClock);
  // A row keeps the id it has; a new one would make it a different row to the page.
  EXPECT_EQ(row.localRowId, id);
  EXPECT_NE(again.find("<b>42</b>"), std::string::npos);
  EXPECT_NE(again.find("data-start=\"0\""), std::string::npos);
}

TEST(ChatRowHtml, EmojiElementsAndCaches) {
  FakeAssets assets;
  assets.videos = {2};
  // Higher codes are read as raw bytes, and the picture type is taken from their first bytes:
  // GIF89a gives image/gif and the PNG mark gives image/png.
  assets.bytes["P:E321"] = "GIF89a-x";
  assets.bytes["P:E324"] = "\x89PNG..";
  app::ChatRowHtml html(assets, modern());

  // A missing higher code is looked up again; a found one is cached.
  EXPECT_EQ(html.emojiHtml(209, false), "");
  EXPECT_EQ(html.emojiHtml(209, false), "");
  // Two misses cost two lookups. The two calls for code 321 below add just one, since the first of
  // them is cached.
  EXPECT_EQ(assets.byteLookups, 2);
  EXPECT_EQ(html.emojiHtml(321, false),
            "<img class=\"room-emoji still-emoji\" data-emoji=\"321\" src=\"data:image/gif;base64,R0lGODlhLXg=\" "
            "style=\"vertical-align:middle;width:52px;height:52px;max-width:none;object-fit:contain;\">");
  html.emojiHtml(321, false);
  EXPECT_EQ(assets.byteLookups, 3);
  const std::string e324 = html.emojiHtml(324, true);
  EXPECT_NE(e324.find("class=\"room-emoji\" data-emoji=\"324\" src=\"data:image/png;base64,"), std::string::npos);
  EXPECT_NE(e324.find("width:96px;height:96px"), std::string::npos);

  // A video without its own poster uses the still picture; still mode never plays the video.
  EXPECT_NE(html.emojiHtml(2, false).find("poster=\"data:image/png;base64,E2\""), std::string::npos);
  // The second argument asks for the still picture even where a video exists.
  EXPECT_EQ(html.emojiHtml(2, true).rfind("<img class=\"room-emoji\" data-emoji=\"2\"", 0), 0u);
  // Missing low pictures are cached as empty.
  const int before = assets.pictureLookups;
  // In contrast to the higher codes, a miss among the low pictures is remembered, so the second
  // call adds no lookup.
  EXPECT_EQ(html.emojiHtml(77, true), "");
  EXPECT_EQ(html.emojiHtml(77, true), "");
  EXPECT_EQ(assets.pictureLookups, before + 1);
}

// A row with every part of a user message filled in. Its id is fixed at 42 because rowHtml, unlike
// rowHtmlForPage, takes the id as it finds it.
app::ChatMsg userRow() {
  app::ChatMsg row;
  row.senderName = u"<Sam & co>";
  row.timeText = u"09:05";
  row.body = u"hi";
  row.avatar = 1;
  row.roleRank = 9;
  // Red is the lowest byte, so this name colour is #ff0000, while the text colour below becomes
  // #ff0010. The small difference shows which of the two a piece of markup took.
  row.nameColor = 0x0000FF;
  row.hasTextColor = true;
  row.textColor = 0x1000FF;
  // This flag makes the picture R appear after the sender's name.
  row.sourceFlags = "r";
  row.localRowId = 42;
  return row;
}

TEST(ChatRowHtml, UserRows) {
  FakeAssets assets;
  app::ChatRowHtml html(assets, modern());
  app::ChatMsg row = userRow();
  // The name and its identity picture are the same in both designs, so the two expectations share
  // this string.
  const std::string name =
      "<bdi class=\"sender-name\" dir=\"auto\">&lt;Sam &amp; co&gt;</bdi> "
      "<img class=\"r sender-identity\" src=\"data:image/png;base64,R\" data-file=\"R\" "
      "style=\"vertical-align:middle\">";
  // In the modern design the name colour goes to the left border and the text colour to the body.
  // The row sets no font size and gets 10pt.
  EXPECT_EQ(html.rowHtml(row, kClock),
            "<div class=\"Q6\" style=\"border-left-color:#ff0000\"><img class=\"p\" src=\"data:image/png;base64,U1\">"
            "<div class=\"ti\">09:05</div><div class=\"n2\"><span dir=\"ltr\" "
            "style=\"unicode-bidi:isolate;display:inline-flex;align-items:center;gap:3px;font-weight:bold\" "
            "data-sender=\"42\">" +
                name +
                "</span></div><div class=\"t2\" "
                "style=\"text-align:left;color:#ff0010;font-size:10pt\" dir=\"auto\">hi</div></div>");

  // The design can change on a live renderer. Classic puts the text colour and size on the outer
  // element, and repeats the colour around the sender.
  html.setClassic(true);
  row.fontSize = 14;
  row.roleRank = -2;
  EXPECT_EQ(
      html.rowHtml(row, kClock),
      "<div class=\"e0\" style=\"color:#ff0010;font-size:14pt\"><span dir=\"ltr\" "
      "style=\"unicode-bidi:isolate;color:#ff0010\" data-sender=\"42\"><img class=\"pe\" "
      "src=\"data:image/png;base64,U1\" style=\"margin-right:2px\"><bdi dir=\"ltr\" style=\"white-space:nowrap\">" +
          name + "</bdi></span><font style=\"font-size:1pt\" color=\"#ffffff\">i</font><p dir=\"auto\">hi</p></div>");

  // Colours: without a text colour a user row is black, other user-style kinds take the name colour.
  row.hasTextColor = false;
  // Without flags no identity picture follows the name.
  row.sourceFlags.clear();
  EXPECT_NE(html.rowHtml(row, kClock).find("color:#000000;font-size"), std::string::npos);
  // The same row in another kind now takes the name colour 0x0000FF, written as #ff0000, where the
  // user row was black.
  row.kind = app::ChatKind::WarningUser;
  EXPECT_NE(html.rowHtml(row, kClock).find("<div class=\"e0\" style=\"color:#ff0000;"), std::string::npos);

  // Kind 2 without an avatar falls back to the alert picture; others show none.
  html.setClassic(false);
  // Index 7 lies beyond the fake's three avatars, so its URL is empty and no image element is
  // written.
  row.avatar = 7;
  EXPECT_EQ(html.rowHtml(row, kClock).find("<img class=\"p\""), std::string::npos);
  row.kind = app::ChatKind::AlertUser;
  EXPECT_NE(html.rowHtml(row, kClock).find("<img class=\"p\" src=\"data:image/png;base64,ALERT\">"), std::string::npos);

  // A picture row shows its picture once it arrived, never its body.
  row.kind = app::ChatKind::Picture;
  // A body that looks like a tag: it must show up neither raw nor escaped while the picture is
  // awaited, so the text element is empty.
  row.body = u"<b>";
  const std::string waiting = html.rowHtml(row, kClock);
  EXPECT_NE(waiting.find("dir=\"auto\"></div></div>"), std::string::npos) << waiting;
  // Any pointer that is not null will do, as the fake merely tests it. Nothing may follow this
  // one, and it is set back to null at the end.
  row.picture = reinterpret_cast<vcl::Bitmap*>(&row);
  EXPECT_NE(html.rowHtml(row, kClock)
                .find("<img class=\"room-picture\" src=\"data:image/png;base64,PIC\" "
                      "style=\"display:inline-block;max-width:280px;"),
            std::string::npos);
  row.picture = nullptr;
}

TEST(ChatRowHtml, NoticesBroadcastsAndVoiceNotes) {
  FakeAssets assets;
  app::ChatRowHtml html(assets, modern());
  app::ChatMsg row;
  row.kind = app::ChatKind::LocalNotice;
  row.body = u"Nour <joined>";
  const std::string body = "Nour &lt;joined&gt;";
  struct Case {
    bool classic;
    app::NoticeStyle style;
    std::string html;
  } cases[] = {
      {false, app::NoticeStyle::Joined,
       "<div class=\"AA2\" dir=\"ltr\"><img class=\"p\" src=\"data:image/png;base64,IN\"><div class=\"t4\">" + body +
           "</div></div>"},
      {false, app::NoticeStyle::Left,
       "<div class=\"AA2\" dir=\"ltr\"><img class=\"p\" src=\"data:image/png;base64,OUT\"><div class=\"t5\">" + body +
           "</div></div>"},
      {false, app::NoticeStyle::Welcome, "<div class=\"AA2\" dir=\"ltr\"><div class=\"t3\">" + body + "</div></div>"},
      {true, app::NoticeStyle::Joined, "<div id=\"jo2\" dir=\"ltr\">" + body + "</div>"},
      {true, app::NoticeStyle::Left, "<div id=\"in2\" dir=\"ltr\">" + body + "</div>"},
      {true, app::NoticeStyle::Information,
       "<table class=\"tx1\" align=\"center\" dir=\"ltr\"><tr><th><span>" + body + "</span></th></tr></table>"},
      {false, app::NoticeStyle::Centered,
       "<div dir=\"ltr\" style=\"text-align:center;color:#000;padding:6px 14px;margin:5px auto;background:#ffffff99;"
       "border-radius:10px;width:fit-content;max-width:95%\">" +
           body + "</div>"},
      {true, app::NoticeStyle::Centered,
       "<div dir=\"ltr\" style=\"text-align:center;color:#000;padding:6px 14px;margin:5px auto;background:#BADAED;"
       "max-width:90%\">" +
           body + "</div>"},
  };
  for (const Case& c : cases) {
    // The design stays set between cases, so each case must set it again.
    html.setClassic(c.classic);
    row.noticeStyle = c.style;
    EXPECT_EQ(html.rowHtml(row, kClock), c.html) << c.classic << " " << static_cast<int>(c.style);
  }

  // A notice of the Arabic UI reads right to left, also when a Latin name leads it: the full
  // stop ends the sentence instead of standing beside its verb.
  {
    // The text starts with a Latin name, and an automatic direction follows the first strong
    // letter, which would make the line run left to right. The direction is therefore taken from
    // the interface language.
    app::ChatHtmlOptions arabic = modern();
    arabic.arabic = true;
    app::ChatRowHtml ar(assets, arabic);
    app::ChatMsg left;
    left.kind = app::ChatKind::LocalNotice;
    left.noticeStyle = app::NoticeStyle::Left;
    left.body = u"Hana غادر الغرفة.";
    EXPECT_EQ(ar.rowHtml(left, kClock),
              "<div class=\"AA2\" dir=\"rtl\"><img class=\"p\" src=\"data:image/png;base64,OUT\">"
              "<div class=\"t5\">Hana غادر الغرفة.</div></div>");
    ar.setClassic(true);
    EXPECT_EQ(ar.rowHtml(left, kClock), "<div id=\"in2\" dir=\"rtl\">Hana غادر الغرفة.</div>");
  }

  // The last case left the renderer in the classic design.
  html.setClassic(false);
  row.noticeStyle = app::NoticeStyle::Information;
  // The flag adds the alert picture, keeps the line breaks of the text and appends the link, whose
  // address comes from securityPageUrl in the options.
  row.encryptionNotice = true;
  EXPECT_EQ(html.rowHtml(row, kClock),
            "<div class=\"AA2\" dir=\"ltr\"><img class=\"p\" src=\"data:image/png;base64,ALERT\"><div "
            "class=\"t3\"><span dir=\"auto\" "
            "style=\"white-space:pre-line\">" +
                body +
                "</span><br><a data-ivra-link "
                "href=\"https://ivra.example/security\" style=\"color:#0050be\">Learn more.</a></div></div>");

  // Broadcasts and heading notices carry the body HTML; the server's own name marks the row.
  app::ChatMsg b;
  b.kind = app::ChatKind::Broadcast;
  // The name must match exactly for the row to get the ivra-server class; the trailing space tried
  // next is enough to lose it.
  b.senderName = u"Ivra Server";
  b.body = u"^b^<hi>";
  EXPECT_EQ(html.rowHtml(b, kClock),
            "<div class=\"pb1 ivra-server\"><img class=\"pb2\" src=\"data:image/png;base64,BB\"><div class=\"pb3\">"
            "<span2>Ivra Server</span2></div><div class=\"pb4\"><b>&lt;hi&gt;</b></div></div>");
  b.senderName = u"Ivra Server ";
  EXPECT_EQ(html.rowHtml(b, kClock).rfind("<div class=\"pb1\">", 0), 0u);
  // A boxed broadcast is drawn as a table and keeps the sender's name.
  b.boxed = true;
  EXPECT_EQ(html.rowHtml(b, kClock),
            "<table class=\"tb3\" align=\"center\"><tr><th><div align=\"center\"><div class=\"al1\"><div class=\"al2\">"
            "<span>Ivra Server </span></div><div class=\"al3\"><span><b>&lt;hi&gt;</b></span></div></div></div></th>"
            "</tr></table>");
  // A server notice drops the sender's name. The row is still boxed, which does not bring back the
  // broadcast table.
  b.kind = app::ChatKind::ServerNotice;
  EXPECT_EQ(html.rowHtml(b, kClock), "<div class=\"wl3\"><div class=\"wl4\"><b>&lt;hi&gt;</b></div></div>");
  html.setClassic(true);
  EXPECT_EQ(html.rowHtml(b, kClock),
            "<table class=\"tb2\" align=\"center\"><tr><th><div class=\"wl1\"><div class=\"wl2\"><span>"
            "<b>&lt;hi&gt;</b></span></div></div></th></tr></table>");

  // A voice note's recording enters its attribute only as strict Base64.
  app::ChatMsg v;
  v.kind = app::ChatKind::VoiceNote;
  v.body = u"<note>";
  v.mediaType = "audio/aac";
  // QUJD is the Base64 of ABC, a whole group without padding.
  v.mediaBase64 = "QUJD";
  const std::string note =
      "<div class=\"ivra-voice-note\" style=\"padding:10px;margin:6px 0;background:#fff;border:1px solid #cfd8d5;"
      "border-radius:6px\"><div dir=\"auto\" style=\"color:#000;margin-bottom:6px\">&lt;note&gt;</div><audio "
      "controls controlsList=\"nodownload noplaybackrate\" preload=\"metadata\" style=\"width:min(100%,320px)\" "
      "src=\"data:";
  EXPECT_EQ(html.rowHtml(v, kClock), note + "audio/aac;base64,QUJD\"></audio></div>");
  // Each value tries to close the quoted src attribute. A type that is not accepted becomes
  // audio/mp4 and a recording that is not strict Base64 becomes empty, so the player stays but has
  // nothing to play.
  v.mediaType = "audio/aac\"><script>";
  v.mediaBase64 = "QUJD\" onplay=\"alert(1)";
  EXPECT_EQ(html.rowHtml(v, kClock), note + "audio/mp4;base64,\"></audio></div>");
}

}  // namespace

namespace {

// Every tag of the output is one the row HTML writes, and no attribute value holds a raw quote:
// whatever a sender types, it reaches the page only as text.
void expectOnlyOwnMarkup(const std::string& html) {
  // These are the tags bodyHtml writes for the rows of the test below. A whole row would fail
  // here, since rowHtml also writes div and span elements.
  static const std::set<std::string> kTags = {"b",  "/b", "i",  "/i",  "u",     "/u",
                                              "br", "a",  "/a", "img", "video", "/video"};
  for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    // A tag name ends at a space or a closing bracket, whichever comes first, so a tag is
    // recognised with or without attributes.
    size_t end = html.find_first_of(" >", i);
    ASSERT_NE(end, std::string::npos) << html;
    const std::string tag = html.substr(i + 1, end - i - 1);
    ASSERT_TRUE(kTags.count(tag)) << tag << " in " << html;
    const size_t close = html.find('>', i);
    ASSERT_NE(close, std::string::npos) << html;
    // Runs to the first closing bracket. A raw one inside an attribute value would cut the piece
    // short there and leave an odd number of quotes, so the count below catches that too.
    const std::string inside = html.substr(i, close - i);
    size_t quotes = 0;
    for (char c : inside) quotes += c == '"';
    ASSERT_EQ(quotes % 2, 0u) << inside;
    // The renderer puts its attributes in double quotes and escapes an apostrophe as an entity, so
    // a raw one inside a tag must have come from the sender.
    ASSERT_EQ(inside.find('\''), std::string::npos) << inside;
  }
}

TEST(ChatRowHtml, SenderTextNeverBecomesMarkup) {
  FakeAssets assets;
  assets.videos = {3};
  app::ChatRowHtml html(assets, modern());
  static const std::u16string_view kPieces[] = {
      u"<",  u">",  u"\"",     u"'",    u"&",      u"https://", u"http://", u"www.", u"a",   u" ",
      u"\n", u"\r", u"\\n",    u"^b^",  u"^I^",    u"[e1]",     u"[e3]",    u":3.",  u"=",   u")",
      u".",  u"س",  u"\u202E", u"\x01", u"script", u"onerror=", u"/",       u"\\",   u"^u^", u"[e3"};
  // The fixed seed gives the same 3000 bodies on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The low bits of
    // such a sequence repeat quickly, so the result is taken from the upper half.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  app::ChatMsg row;
  for (int n = 0; n < 3000; ++n) {
    row.body.clear();
    // Bodies have 1 to 24 pieces, enough to pass both the break limit and the token limit now and
    // then.
    const int length = 1 + static_cast<int>(next() % 24);
    for (int k = 0; k < length; ++k) row.body += kPieces[next() % std::size(kPieces)];
    row.bold = next() % 2;
    row.isPrivate = next() % 2;
    // Puts the body into the failure message, as the generated HTML alone would not show what was
    // typed.
    SCOPED_TRACE(app::utf16ToUtf8(row.body));
    expectOnlyOwnMarkup(html.bodyHtml(row, kClock));
    // A failed ASSERT leaves just the helper, so the loop has to stop here itself or it would go
    // on to the next body.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
