// The language table (pack entry L:LANG) and the tables built from it. The lookups themselves
// (app::tr, app::resourceString, app::formText, app::translateFormObject) are declared in
// core/language.h.
//
// L:LANG is UTF-8 text, one row a line (LF), four TAB-separated fields: form class name or
// "ResourceStrings"; property path or resource-string name; English; Arabic (the rest of the line).
// In the two texts "\+", "\^" and "\#10" each stand for a line break.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct LanguageText {
  std::u16string english;
  std::u16string arabic;
};

struct LanguageTable {
  // Key: the form class name lower-cased in ASCII, a TAB, the property path (UTF-8).
  std::unordered_map<std::string, LanguageText> forms;
  // Key: the resource-string name, for example "UnitLogin_rsErrUN".
  std::unordered_map<std::string, LanguageText> resources;
  // Any English text (without its '&' marks but a final one) to the Arabic most rows agree on.
  std::unordered_map<std::u16string, std::u16string> texts;
};

// Builds the tables from the text of a language table. Lines with fewer than three TABs are ignored.
LanguageTable parseLanguageTable(std::string_view utf8);

// The process-wide tables, built from the pack's L:LANG on first use (empty without that entry).
const LanguageTable& loadLanguageTable();

// Replaces the process-wide tables (self-tests and unit tests that bring their own rows).
void setLanguageTable(LanguageTable table);

// The text with every '&' removed except a final one: the key form of the text table.
std::u16string withoutAmpersands(std::u16string_view text);

// The built-in dictionary: the Arabic of an English text that code shows directly, or null.
const std::u16string* builtinArabic(std::u16string_view english);

}  // namespace app
