/*
 * Turns byte counts into the percentage and text of the download window.
 */
#include "update/update_progress.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace app {

UpdateProgress updateProgress(uint32_t received, uint32_t total) {
  UpdateProgress p;
  const uint32_t shown = std::min(received, total);
  // The product needs 64 bits, as 32 overflow beyond about 41 MiB. Division rounds down, so 100
  // appears only with the last byte.
  if (total > 0) p.percent = int(uint64_t(shown) * 100 / total);
  p.complete = total > 0 && shown == total;
  char text[96];
  snprintf(text, sizeof text, "%d%%   \xC2\xB7   %.1f / %.1f MiB", p.percent, double(shown) / 1048576.0,
           double(total) / 1048576.0);
  p.text = utf8ToUtf16(text);
  return p;
}

}  // namespace app
