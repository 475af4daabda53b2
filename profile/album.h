// The viewed user's album: its photo records in server order, the merge of a new list that keeps
// pictures already fetched, the picture downloads (at most three at a time, media only from the
// API host), and the geometry of the three-column photo grid.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace app {

// A decoded thumbnail; the window face owns the real bitmap behind it.
struct PhotoThumb {
  virtual ~PhotoThumb() = default;
};

struct AlbumPhoto {
  std::string id;
  std::string caption;
  std::string createdAt;
  std::string mediaUrl;
  std::string dataUrl;
  std::unique_ptr<PhotoThumb> thumbnail;
  bool requested = false;  // a download is in flight
  bool finished = false;   // a download ended, with or without a picture
};

// Media may be fetched from the API host over https, or from a local test server the program
// runs against; apiBase is the HTTP client's base address ("https://host" or "http://127.0.0.1:port").
bool isAllowedMediaUrl(std::string_view url, std::string_view apiBase);

inline constexpr int kMaxPictureDownloads = 3;

struct PictureDownload {
  std::string id;
  std::string url;
};

class Album {
 public:
  std::vector<AlbumPhoto> photos;

  // A JSON array of photo objects (anything else empties the album); records without an id are
  // dropped, records whose id was there before keep their picture and download state.
  void merge(const JsonValue* list);
  // The downloads to start now, in album order, keeping at most three in flight; records whose
  // media is not allowed are marked finished without a picture.
  std::vector<PictureDownload> nextDownloads(std::string_view apiBase);
  // A download ended: the record (or null when its id vanished) is finished; a non-empty body of
  // a successful reply gives its data URL.
  AlbumPhoto* finishDownload(std::string_view id, bool ok, std::string_view body);
  int indexOf(std::string_view id) const;
  int inFlight() const { return inFlight_; }

 private:
  int inFlight_ = 0;
};

// Grid geometry: three columns at a pitch of 167 px, tiles of 151 px, rows from 4 px below the top.
inline constexpr int kGridPitch = 167;
inline constexpr int kGridTile = 151;
inline constexpr int kGridColumns = 3;
inline constexpr int kGridWidth = kGridPitch * kGridColumns;

int gridContentHeight(int count);
int gridOffset(int usableWidth);
// The photo index under (x, y) of the control, or -1.
int gridItemAt(int x, int y, int offset, int scroll, int count);
// First and last row to paint.
std::pair<int, int> gridVisibleRows(int scroll, int height);
// The size of a picture fitted into a box, never enlarged, each side at least 1; {0, 0} when the
// picture has no size.
std::pair<int, int> fitSize(int width, int height, int boxWidth, int boxHeight);

}  // namespace app
