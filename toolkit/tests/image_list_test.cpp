// The image-list registry: exact and qualified names, first registration wins, picture indices.
#include <gtest/gtest.h>

#include "toolkit/image_list.h"
#include "toolkit/tests/toolkit_test_util.h"

namespace {

using namespace vcltest;

TEST(ImageLists, RegistryNamesAndCopies) {
  vcl::ImageList buttons;
  buttons.name = "ILBTNS";
  buttons.Width = 24;
  vcl::registerImageList("ILBTNS", &buttons);
  EXPECT_EQ(vcl::findImageList("ILBTNS"), &buttons);
  EXPECT_EQ(vcl::findImageList("TFRMMAIN.ILBTNS"), &buttons);  // qualified falls back to the bare name
  EXPECT_EQ(vcl::findImageList("ilbtns"), nullptr);
  EXPECT_EQ(vcl::findImageList("TFRMMAIN.NOPE"), nullptr);
  EXPECT_EQ(vcl::findImageList("A.B.ILBTNS"), nullptr);  // only the part after the first dot

  // Two forms with a list of one object name: the bare name stays with the first.
  vcl::ImageList first, second;
  first.name = second.name = "ILMenuX";
  first.Width = 16;
  second.Width = 32;
  vcl::registerImageListCopy("TFRMONE.ILMenuX", first);
  vcl::registerImageListCopy("ILMenuX", first);
  vcl::registerImageListCopy("TFRMTWO.ILMenuX", second);
  vcl::registerImageListCopy("ILMenuX", second);
  EXPECT_EQ(vcl::findImageList("ILMenuX")->Width, 16);
  EXPECT_EQ(vcl::findImageList("TFRMTWO.ILMenuX")->Width, 32);
  EXPECT_NE(vcl::findImageList("ILMenuX"), &first);  // a copy that outlives the form's list
  // An explicit registration replaces.
  vcl::registerImageList("ILMenuX", &second);
  EXPECT_EQ(vcl::findImageList("ILMenuX"), &second);
}

TEST(ImageLists, LoadedPicturesKeepTheirIndices) {
  vcl::FormValue pictures;
  pictures.kind = vcl::FormValue::Collection;
  pictures.collection.resize(3);
  vcl::FormValue data;
  data.kind = vcl::FormValue::Binary;
  pictures.collection[0].properties["PngImage.Data"] = data;
  pictures.collection[1].properties["Name"] = string(u"missing");
  pictures.collection[2].properties["PngImage.Data"] = data;
  static int decoded;
  decoded = 0;
  vcl::setFormPictureDecoder([](const vcl::FormValue&) -> vcl::Bitmap* {
    ++decoded;
    return reinterpret_cast<vcl::Bitmap*>(uintptr_t(0x1000 * decoded));
  });
  auto list = vcl::loadImageList(*Node("TPngImageList", "ILGlyphs")
                                      .prop("Width", integer(28))
                                      .prop("Height", integer(20))
                                      .prop("PngImages", std::move(pictures)));
  vcl::setFormPictureDecoder(nullptr);
  EXPECT_EQ(list->name, "ILGlyphs");
  EXPECT_EQ(list->Width, 28);
  EXPECT_EQ(list->Height, 20);
  ASSERT_EQ(list->count(), 3);
  EXPECT_NE(list->pictures[0], nullptr);
  EXPECT_EQ(list->pictures[1], nullptr);  // no data: a null entry, so the third stays third
  EXPECT_NE(list->pictures[2], nullptr);
  auto plain = vcl::loadImageList(*Node("TImageList", "ILPlain"));
  EXPECT_EQ(plain->count(), 0);
  EXPECT_EQ(plain->Width, 16);
  auto copy = list->copy();
  EXPECT_EQ(copy->pictures, list->pictures);
  EXPECT_EQ(copy->systemList, nullptr);
}

}  // namespace
