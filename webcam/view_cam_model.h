// The arithmetic and rules of the camera windows apart from their controls: a picture fitted into
// a rectangle with its aspect ratio kept, the viewing window's three sizes, the report snapshot's
// shrink factor and how the viewing window takes the publisher's answer. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct CamRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const CamRect&) const = default;
};

// The picture scaled to fit the rectangle with its aspect ratio kept, centred; empty when the
// rectangle or the picture is empty.
CamRect fitPicture(const CamRect& area, int pictureWidth, int pictureHeight);

// The viewing window at size level 1..3 (clamped): video panel at (1, 61) of level x 176 by
// level x 144, client area panel + 2 by panel + 63, loading panel (174 x 144) centred over the video.
struct ViewCamLayout {
  int level = 1;
  CamRect video;
  CamRect loading;
  int clientWidth = 0, clientHeight = 0;
};
ViewCamLayout viewCamLayout(int level);

// The step of the report snapshot's shrink: every f-th pixel with f = ceil(max side / 1024) when a
// side exceeds 1024, else 1.
int shrinkFactor(int width, int height);

// The viewing window's states.
enum ViewCamState : int32_t { kViewRequesting = 0, kViewAccepted = 1, kViewShowing = 2, kViewEnded = 3 };

enum class ViewAnswer { kIgnore, kAccept, kReject, kClosed };

// What the publisher's answer does in the given state: "accepted" and "rejected" only while
// requesting and, when both ids are known, for the stored request; "closed" at any time before
// the end.
ViewAnswer viewAnswer(int32_t state, bool closing, const std::string& storedRequestId, const std::string& action,
                      const std::string& requestId);

// The end text after "closed": the publisher left, paused ("sourceFlags" with "2" second) or stopped.
const char* publisherClosedText(bool present, const std::string& sourceFlags);

}  // namespace app
