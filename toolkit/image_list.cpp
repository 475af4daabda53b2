/*
 * Builds image lists from form data and keeps the registry through which they are found by name.
 * loadImageList turns stored items into pictures with the decoder, which setFormPictureDecoder has
 * to supply beforehand. The registry holds plain pointers, so a registered list has to outlive its
 * use there unless it was added as a copy.
 */
#include "toolkit/image_list.h"

#include <map>

#include "resources/form_stream.h"

namespace vcl {
namespace {

std::map<std::string, ImageList*, std::less<>>& registry() {
  static std::map<std::string, ImageList*, std::less<>> map;
  return map;
}
// Growing the vector moves the owning pointers but not the lists, so registry entries stay valid.
std::vector<std::unique_ptr<ImageList>>& registryCopies() {
  static std::vector<std::unique_ptr<ImageList>> copies;
  return copies;
}
FormPictureDecoder& pictureDecoder() {
  static FormPictureDecoder decoder = nullptr;
  return decoder;
}

}  // namespace

ImageList::~ImageList() {
  if (systemList) destroySystemImageList(systemList);
}

std::unique_ptr<ImageList> ImageList::copy() const {
  auto c = std::make_unique<ImageList>();
  c->name = name;
  c->Width = Width;
  c->Height = Height;
  c->pictures = pictures;
  // systemList stays null in the copy, since two destructors would otherwise free one handle.
  return c;
}

void setFormPictureDecoder(FormPictureDecoder decoder) { pictureDecoder() = decoder; }

std::unique_ptr<ImageList> loadImageList(const FormNode& node) {
  auto list = std::make_unique<ImageList>();
  list->name = node.objectName;
  list->Width = propInt(node, "Width", 16);
  list->Height = propInt(node, "Height", 16);
  const FormValue* items = node.findProperty("PngImages");
  if (items && items->kind == FormValue::Collection) {
    for (const auto& item : items->collection) {
      auto it = item.properties.find("PngImage.Data");
      Bitmap* picture = nullptr;
      if (it != item.properties.end() && pictureDecoder()) picture = pictureDecoder()(it->second);
      // A failed item still takes its slot, so later pictures keep their indexes.
      list->pictures.push_back(picture);
    }
  }
  return list;
}

void registerImageList(const std::string& name, ImageList* list) { registry()[name] = list; }

ImageList* findImageList(std::string_view name) {
  auto& map = registry();
  auto it = map.find(name);
  if (it != map.end()) return it->second;
  size_t dot = name.find('.');
  // "Main.Icons" falls back to "Icons", and "A.B.C" to "B.C".
  if (dot != std::string_view::npos) {
    it = map.find(name.substr(dot + 1));
    if (it != map.end()) return it->second;
  }
  return nullptr;
}

void registerImageListCopy(const std::string& name, const ImageList& list) {
  if (registry().count(name)) return;
  registryCopies().push_back(list.copy());
  registry()[name] = registryCopies().back().get();
}

}  // namespace vcl
