// Stand-in for the language table in tests: a tiny fixed dictionary, so texts that go through
// app::tr can be checked in both languages without the pack.
#include <map>
#include <string>

#include "core/language.h"

namespace app {

int uiLanguage = 0;

namespace {

const std::map<std::u16string_view, std::u16string_view>& dictionary() {
  static const std::map<std::u16string_view, std::u16string_view> d = {
      {u"Unknown error", u"خطأ غير معروف"},
      {u"The room is full.", u"الغرفة ممتلئة تمامًا"},
  };
  return d;
}

int formDepth = 0;

}  // namespace

std::u16string tr(std::u16string_view english) {
  if (uiLanguage == 1 && formDepth == 0) {
    auto it = dictionary().find(english);
    if (it != dictionary().end()) return std::u16string(it->second);
  }
  return std::u16string(english);
}

std::u16string resourceString(const char* name) {
  if (std::string_view(name) == "UnitMain_rsNOPVT")
    return uiLanguage == 1 ? u"المستخدم لا يستقبل الخاص" : u"This user does not accept private messages.";
  return {};
}

std::u16string formText(std::string_view, std::string_view, std::u16string_view defaultText) {
  return std::u16string(defaultText);
}

void translateFormObject(vcl::FormNode&, std::string_view, std::string_view) {}

void beginFormBuild() { ++formDepth; }
void endFormBuild() { --formDepth; }

}  // namespace app
