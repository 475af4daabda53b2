// The HTML of chat rows for the browser chat page: every kind and style, bodies (styled runs,
// breaks, links, emoji, the lucky wheel) and the escaping they use. Portable and pure apart from
// the emoji caches; pictures come through ChatHtmlAssets so that the window supplies them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "room_state/conversation.h"

namespace app {

// Wide text as UTF-8 with " & ' < > as entities.
std::string htmlEscape(std::u16string_view text);
// A JSON string literal of UTF-8 text (control bytes as \u00xx).
std::string scriptQuote(std::string_view utf8);
// "#rrggbb" of a Windows colour value (red in the low byte).
std::string htmlColor(int32_t color);
// Base64 of the standard alphabet with padding only at the end: safe inside an attribute.
bool isStrictBase64(std::string_view text);
// http(s) and "www." links of a text as anchors; everything else escaped.
std::string linkifyHtml(std::u16string_view text);
// An img of a data URL with its class and extra attributes (given as written, leading space
// included); nothing without a URL.
std::string pictureImgTag(std::string_view dataUrl, std::string_view cls, std::string_view extra = {});

// A picture the page can be given: pixel memory and a width and height of 1..8192.
bool pictureFitsPage(int width, int height, bool hasPixels);
// The data URL of a PNG encoding; empty when there is none or it reached 16 MiB.
std::string pngDataUrl(std::string_view png);

// Where the row HTML gets its pictures. Data URLs are empty when a picture is missing.
class ChatHtmlAssets {
 public:
  virtual ~ChatHtmlAssets() = default;
  // PNG data URL of a pack picture ("IN", "E12", "A:T12", "BB").
  virtual std::string packPictureDataUrl(std::string_view name) = 0;
  // Raw bytes of a pack entry ("P:E300").
  virtual std::string packBytes(std::string_view name) = 0;
  // The code has an animated video in the pack.
  virtual bool hasEmojiVideo(int code) = 0;
  // Data URL of an entry of the shared avatar list.
  virtual std::string avatarDataUrl(int index) = 0;
  // Data URL of a picture row's decoded picture (empty until it arrived).
  virtual std::string rowPictureDataUrl(const ChatMsg& row) = 0;
};

// The clocks the lucky wheel needs: up-time tick and wall clock, both in milliseconds.
struct ChatHtmlClock {
  uint64_t tick = 0;
  int64_t wallMs = 0;
};

struct ChatHtmlOptions {
  bool classic = false;         // classic row style instead of the modern one
  bool arabic = false;          // Arabic UI texts
  std::string emojiHost;        // host serving the room emoji videos
  std::string securityPageUrl;  // the "Learn more." link of the encryption notice
};

class ChatRowHtml {
 public:
  ChatRowHtml(ChatHtmlAssets& assets, ChatHtmlOptions options) : assets_(assets), options_(std::move(options)) {}

  std::string rowHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  // The row as it goes to the page: it gets its row id first, and a wheel spins only the first
  // time (its start is cleared once sent).
  std::string rowHtmlForPage(ChatMsg& row, const ChatHtmlClock& clock);
  std::string bodyHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  // One emoji element, cached per code and mode (a missing higher code is looked up again).
  std::string emojiHtml(int code, bool still);

  const ChatHtmlOptions& options() const { return options_; }
  void setClassic(bool classic) { options_.classic = classic; }

 private:
  std::string wheelHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  std::string noticeHtml(const ChatMsg& row);
  std::string broadcastHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  std::string headingNoticeHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  std::string voiceNoteHtml(const ChatMsg& row);
  std::string userRowHtml(const ChatMsg& row, const ChatHtmlClock& clock);
  std::string makeEmojiHtml(int code, bool still, bool& cacheable);

  ChatHtmlAssets& assets_;
  ChatHtmlOptions options_;
  std::map<int, std::string> animatedEmoji_;
  std::map<int, std::string> stillEmoji_;
};

}  // namespace app
