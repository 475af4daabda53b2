/*
 * Keeps the photo records in step with the server's list, hands out picture downloads and does the
 * arithmetic of the photo grid. A download goes from nextDownloads, which takes a slot and marks
 * the record, to finishDownload, which must be called once for each one started so that the slot
 * is freed. merge may replace the list in between: downloads are matched by id, not by position.
 * The grid functions hold no state and work in pixels.
 */
#include "profile/album.h"

#include <algorithm>

#include "base/text.h"
#include "profile/image_data_url.h"

namespace app {
namespace {

// Numbers become text, so an id sent as a number can be compared like one sent as a string. A
// missing member or one of another type gives an empty text.
std::string memberText(const JsonValue& obj, std::string_view key) {
  const JsonValue* v = obj.find(key);
  if (!v) return {};
  if (v->isNumber()) return jsonNumberText(v->number());
  return v->isString() ? v->text() : std::string();
}

bool isLoopbackBase(std::string_view base) {
  // The localhost prefixes include the character after the name, so a longer host name that merely
  // begins with "localhost" does not match.
  for (std::string_view p : {"http://127.", "http://localhost:", "http://localhost/", "http://[::1]"})
    if (base.substr(0, p.size()) == p) return true;
  return base == "http://localhost";
}

}  // namespace

bool isAllowedMediaUrl(std::string_view url, std::string_view apiBase) {
  std::string base = toLowerAscii(apiBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const bool https = base.rfind("https://", 0) == 0;
  if (!https && !isLoopbackBase(base)) return false;
  // The scheme and authority must be the base's exactly, followed by a path.
  const size_t hostStart = base.find("://") + 3;
  const size_t pathStart = base.find('/', hostStart);
  // A path in the base is cut off, leaving the scheme and authority for the comparison.
  if (pathStart != std::string::npos) base.resize(pathStart);
  const std::string lower = toLowerAscii(url);
  // The slash must follow the authority directly: for a base host "host", neither "host.other/x"
  // nor "host:81/x" passes.
  if (lower.size() <= base.size() || lower.compare(0, base.size(), base) != 0 || lower[base.size()] != '/')
    return false;
  for (unsigned char c : url)
    if (c < 33 || c == '"' || c == '\\') return false;
  return true;
}

// Builds the new list aside and moves pictures over from the old one. Caption, date and media URL
// come from the new record; if an id occurs twice, just the first takes the old state.
void Album::merge(const JsonValue* list) {
  std::vector<AlbumPhoto> next;
  if (list && list->isArray()) {
    for (const JsonValue& e : list->items()) {
      if (!e.isObject()) continue;
      AlbumPhoto p;
      p.id = memberText(e, "id");
      if (p.id.empty()) continue;
      p.caption = memberText(e, "caption");
      p.createdAt = memberText(e, "createdAt");
      p.mediaUrl = memberText(e, "mediaUrl");
      for (AlbumPhoto& old : photos) {
        if (old.id != p.id || old.id.empty()) continue;
        p.thumbnail = std::move(old.thumbnail);
        p.dataUrl = std::move(old.dataUrl);
        p.requested = old.requested;
        p.finished = old.finished;
        old.id.clear();  // each old record hands over once
        break;
      }
      next.push_back(std::move(p));
    }
  }
  // Records missing from the new list go away with their thumbnails. Their running downloads still
  // count as in flight until finishDownload is called, and pointers into the old list become
  // invalid.
  photos = std::move(next);
}

std::vector<PictureDownload> Album::nextDownloads(std::string_view apiBase) {
  std::vector<PictureDownload> start;
  for (AlbumPhoto& p : photos) {
    if (inFlight_ >= kMaxPictureDownloads) break;
    if (p.requested || p.finished || p.mediaUrl.empty()) continue;
    if (!isAllowedMediaUrl(p.mediaUrl, apiBase)) {
      // Marked finished without taking a slot, so it is not looked at again and the loop can go on
      // to the next record.
      p.finished = true;
      continue;
    }
    p.requested = true;
    ++inFlight_;
    start.push_back({p.id, p.mediaUrl});
  }
  return start;
}

AlbumPhoto* Album::finishDownload(std::string_view id, bool ok, std::string_view body) {
  // The slot is freed before the lookup, because the record may have vanished in a merge while the
  // download ran.
  if (inFlight_ > 0) --inFlight_;
  int i = indexOf(id);
  if (i < 0) return nullptr;
  AlbumPhoto& p = photos[static_cast<size_t>(i)];
  p.requested = false;
  // Set on failure too, so nextDownloads does not try the same picture again.
  p.finished = true;
  if (ok && !body.empty()) p.dataUrl = imageDataUrl(body);
  return &p;
}

int Album::indexOf(std::string_view id) const {
  for (size_t i = 0; i < photos.size(); ++i)
    if (photos[i].id == id) return static_cast<int>(i);
  return -1;
}

// Adding 2 rounds up to whole rows: 4 photos give (4 + 2) / 3 = 2 rows and 2 * 167 + 8 = 342
// pixels.
int gridContentHeight(int count) { return (std::max(count, 0) + 2) / 3 * kGridPitch + 8; }

int gridOffset(int usableWidth) { return std::max(0, (usableWidth - kGridWidth) / 2); }

int gridItemAt(int x, int y, int offset, int scroll, int count) {
  x -= offset;
  // Negative values are refused before the division, which rounds toward zero and would put them
  // in the first column or row.
  if (x < 0) return -1;
  y += scroll - 4;
  if (y < 0 || x > kGridWidth - 1) return -1;
  // With no offset or scroll, (170, 175) becomes y 171, so row 1, column 1 and index 4. The gap
  // after a tile counts as part of it.
  const int index = (y / kGridPitch) * kGridColumns + x / kGridPitch;
  return index < count ? index : -1;
}

std::pair<int, int> gridVisibleRows(int scroll, int height) {
  // Scroll 338 and height 300 give rows 334 / 167 = 2 to 638 / 167 = 3. The last row is not
  // limited by the number of photos.
  return {std::max(0, (scroll - 4) / kGridPitch), (scroll + height) / kGridPitch};
}

std::pair<int, int> fitSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0) return {0, 0};
  // The tighter side decides: 1000 x 500 in a 400 x 400 box has factors 0.8 and 0.4, which gives
  // 400 x 200.
  double g = std::min(static_cast<double>(boxHeight) / height, static_cast<double>(boxWidth) / width);
  g = std::min(g, 1.0);
  return {std::max(1, static_cast<int>(width * g + 0.5)), std::max(1, static_cast<int>(height * g + 0.5))};
}

}  // namespace app
