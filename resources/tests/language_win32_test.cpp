// The wide-string faces of the language lookups give the same texts as the portable calls.
#include "resources/language_win32.h"

#include <gtest/gtest.h>

#include "resources/language_table.h"

TEST(LanguageWin32, WideFacesMatchThePortableCalls) {
  app::setLanguageTable(app::parseLanguageTable(
      "TfrmLogin\tbtnOK.Caption\t&OK\tموافق\nResourceStrings\tUnitLogin_rsLError\tError\tخطأ\n"));
  app::uiLanguage = 1;
  EXPECT_EQ(app::tr(L"OK"), L"موافق");
  EXPECT_EQ(app::tr(L"Cancel"), L"إلغاء");                         // the built-in dictionary
  EXPECT_EQ(app::tr(std::wstring(L"\U0001F600")), L"\U0001F600");  // surrogate pairs pass unchanged
  EXPECT_EQ(app::resourceStringW("UnitLogin_rsLError"), L"خطأ");
  EXPECT_EQ(app::formText("TFRMLOGIN", "btnOK.Caption", L"x"), L"موافق");
  EXPECT_EQ(app::formText("TfrmLogin", "btnNo.Caption", L"Default"), L"Default");
  app::uiLanguage = 0;
  EXPECT_EQ(app::tr(L"OK"), L"OK");
  EXPECT_EQ(app::resourceStringW("UnitNone"), L"");
}
