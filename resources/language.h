// UI language and text translation (English texts turned into Arabic at run time).
// Portable: texts are UTF-16 in std::u16string; the Win32 forms over std::wstring are in
// core/language_win32.h.
#pragma once

#include <string>
#include <string_view>

namespace vcl {
struct FormNode;
}

namespace app {

// 0 English, 1 Arabic; fixed at start-up, read anew by every lookup.
extern int uiLanguage;

// A free English text in the UI language (unchanged while a form is being built).
std::u16string tr(std::u16string_view english);
// A named resource string in the UI language; empty when the name is unknown.
std::u16string resourceString(const char* name);
// One property of one form in the UI language, or the default when the table has no row.
std::u16string formText(std::string_view formClass, std::string_view path, std::u16string_view defaultText);
// Rewrites the translatable properties of a parsed form object in place, recursively.
void translateFormObject(vcl::FormNode& node, std::string_view formClass, std::string_view path);

// The form-build depth: raised while the form loader builds controls; tr() passes texts through
// unchanged while it is above 0. The guard lowers it again also when building throws.
void beginFormBuild();
void endFormBuild();
struct FormBuildScope {
  FormBuildScope() { beginFormBuild(); }
  ~FormBuildScope() { endFormBuild(); }
  FormBuildScope(const FormBuildScope&) = delete;
  FormBuildScope& operator=(const FormBuildScope&) = delete;
};

}  // namespace app
