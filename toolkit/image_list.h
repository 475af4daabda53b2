// Named, indexed sets of same-sized pictures, and the process-wide registry that makes them
// findable by name from any form. The registry is portable; the system image list is Win32.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

struct Bitmap;
struct FormNode;

class ImageList {
 public:
  std::string name;
  int Width = 16, Height = 16;
  std::vector<Bitmap*> pictures;  // not owned (the picture cache keeps them); null keeps an index
  HIMAGELIST systemList = nullptr;

  ImageList() = default;
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;
  ~ImageList();

  // A copy for the registry: name, cell size and the same pictures, without a system list.
  std::unique_ptr<ImageList> copy() const;
  int count() const { return int(pictures.size()); }

  // The system list, built on first use.
  HIMAGELIST handle();
  void draw(HDC dc, int index, int x, int y, int opacity);
};

// A list from an image-list object of a form ("PngImages" items' "PngImage.Data").
std::unique_ptr<ImageList> loadImageList(const FormNode& node);
// The pictures of a "PngImages" collection are decoded by this function (set by the Win32 face to
// decodeFormPicture; unset, every entry is null).
using FormPictureDecoder = Bitmap* (*)(const struct FormValue& value);
void setFormPictureDecoder(FormPictureDecoder decoder);

// Stores the list under the name, replacing an earlier entry (the list is not owned).
void registerImageList(const std::string& name, ImageList* list);
// The list under the exact name, else under the part after the first dot; else null.
ImageList* findImageList(std::string_view name);
// When the name is free, registers a copy of the list that lives for the rest of the run.
void registerImageListCopy(const std::string& name, const ImageList& list);

// Releases a system image list (nothing outside Windows, where none is ever made).
void destroySystemImageList(HIMAGELIST list);

}  // namespace vcl
