// The received private pictures of one room window (Windows): each decoded to at most 320
// pixels on its longer side and kept with its data URL under "ivra-mls-image:" keys, within the
// memory budget of private pictures. Data URLs are wiped when released.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace vcl {
struct Bitmap;
}

namespace app {

class PrivatePictureCache {
 public:
  PrivatePictureCache() = default;
  ~PrivatePictureCache();
  PrivatePictureCache(const PrivatePictureCache&) = delete;
  PrivatePictureCache& operator=(const PrivatePictureCache&) = delete;

  // The decoded picture, owned by the cache; null when it cannot be decoded or does not fit.
  vcl::Bitmap* store(const std::string& key, const std::string& mime, const std::string& bytes);
  // The data URL of a kept picture, empty when there is none.
  const std::string& dataUrl(const std::string& key) const;
  // The kept picture, null when there is none.
  vcl::Bitmap* picture(const std::string& key) const;
  // Releases the pictures no row uses any more.
  void releaseUnused(const std::function<bool(const std::string& key)>& inUse);
  size_t heldBytes() const;

 private:
  struct Entry {
    std::string dataUrl;
    vcl::Bitmap* bitmap = nullptr;
  };
  void release(Entry& entry);
  std::map<std::string, Entry> entries_;
};

}  // namespace app
