/*
 * Turns received image bytes into a bitmap and a data URL, keeps both under one key and frees them
 * together. The destructor and releaseUnused both free through release, after which pointers
 * handed out by store or picture are no longer valid. The held size is summed from the entries
 * again for each store.
 */
#include "private_messaging/private_picture_cache_win32.h"

#include "base/secure_wipe.h"
#include "base/text.h"
#include "graphics/bitmap.h"
#include "private_messaging/private_helpers.h"

namespace app {

PrivatePictureCache::~PrivatePictureCache() {
  for (auto& [key, entry] : entries_) release(entry);
}

void PrivatePictureCache::release(Entry& entry) {
  secureWipe(entry.dataUrl);
  if (entry.bitmap) vcl::deleteBitmap(entry.bitmap);
  entry.bitmap = nullptr;
}

size_t PrivatePictureCache::heldBytes() const {
  size_t total = 0;
  for (const auto& [key, entry] : entries_) {
    total += entry.dataUrl.size();
    // Four bytes per pixel: a 320 by 240 bitmap adds 307200 bytes to the size of its data URL.
    if (entry.bitmap) total += size_t(entry.bitmap->width) * size_t(entry.bitmap->height) * 4;
  }
  return total;
}

vcl::Bitmap* PrivatePictureCache::store(const std::string& key, const std::string& mime, const std::string& bytes) {
  // A key already held also gives null, since overwriting its entry would lose the only owning
  // pointer to the old bitmap.
  if (bytes.empty() || entries_.count(key) || !privatePictureFits(heldBytes(), bytes.size())) return nullptr;
  vcl::Bitmap* bitmap = vcl::decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, 320);
  if (!bitmap) return nullptr;
  // The entry is made only after decoding succeeded, so a failed picture leaves nothing in the
  // map.
  Entry& entry = entries_[key];
  entry.bitmap = bitmap;
  entry.dataUrl = "data:" + mime + ";base64," + base64Encode(bytes);
  return bitmap;
}

vcl::Bitmap* PrivatePictureCache::picture(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.bitmap;
}

const std::string& PrivatePictureCache::dataUrl(const std::string& key) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string none;
  auto it = entries_.find(key);
  return it == entries_.end() ? none : it->second.dataUrl;
}

void PrivatePictureCache::releaseUnused(const std::function<bool(const std::string& key)>& inUse) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (inUse(it->first)) {
      ++it;
      continue;
    }
    release(it->second);
    it = entries_.erase(it);
  }
}

}  // namespace app
