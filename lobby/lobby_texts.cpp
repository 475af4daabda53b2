/*
 * Gives the lobby's texts in English or Arabic, chosen by a flag that callers pass each time, so
 * nothing here remembers the language. Fixed texts go through pick. Counts go through counted,
 * which chooses the noun's form from a table of word forms. Each call returns a new string that
 * the caller owns.
 */
#include "lobby/lobby_texts.h"

namespace app::lobby_text {
namespace {

// Digits and the minus sign are ASCII, so widening each char gives valid UTF-16. Arabic texts get
// these same digits.
std::u16string decimal(long long n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string pick(bool arabic, std::u16string_view english, std::u16string_view arabicText) {
  return std::u16string(arabic ? arabicText : english);
}

}  // namespace

std::u16string featuredRooms(bool arabic) { return pick(arabic, u"Featured Rooms", u"الغرف المميزة"); }

// Only category 1 has a name of its own; 5 becomes "Category 5".
std::u16string numberedCategory(int number, bool arabic) {
  if (number == 1) return pick(arabic, u"Religious and educational", u"غرف دينية وتعليمية");
  return pick(arabic, u"Category ", u"قسم ") + decimal(number);
}

namespace {

// The noun after a count, by the number rules of each language: English singular for 1; Arabic
// singular for 0 to 1 and after hundreds (100, 101, 102...), dual for 2, plural for 3 to 10 (also
// 103 to 110...), accusative singular for 11 to 99.
struct CountNouns {
  // Filled by position in kUsers and kRooms, so the order of the fields matters.
  const char16_t *one, *many;                               // English
  const char16_t *arSingular, *arDual, *arPlural, *arTens;  // Arabic
};

// The number itself is printed unchanged, sign included; only the noun depends on the rules.
std::u16string counted(long long n, bool arabic, const CountNouns& nouns) {
  // Only exactly 1 is singular in English, so zero gives "0 Users".
  if (!arabic) return decimal(n) + u" " + (n == 1 ? nouns.one : nouns.many);
  const long long m = n < 0 ? -n : n;
  // From 100 on, the last two digits decide: 305 gives 5 and the plural, 111 gives 11 and the
  // accusative singular, 200 gives 0 and the singular.
  const long long r = m >= 100 ? m % 100 : m;
  // The dual tests the whole number and not the remainder: 2 takes it, while 102 falls through to
  // the singular.
  const char16_t* noun = m == 2               ? nouns.arDual
                         : r >= 3 && r <= 10  ? nouns.arPlural
                         : r >= 11 && r <= 99 ? nouns.arTens
                                              : nouns.arSingular;
  // The right-to-left mark makes the number lead (at the right) in any paragraph direction, as
  // Arabic reads a count.
  return u"\u200F" + decimal(n) + u" " + noun;
}

const CountNouns kUsers{u"User", u"Users", u"مستخدم", u"مستخدمان", u"مستخدمين", u"مستخدمًا"};
// The form for 11 to 99 is spelled like the singular here, unlike in kUsers.
const CountNouns kRooms{u"Room", u"Rooms", u"غرفة", u"غرفتان", u"غرف", u"غرفة"};

}  // namespace

std::u16string usersCount(int users, bool arabic) { return counted(users, arabic, kUsers); }
std::u16string roomsCount(int rooms, bool arabic) { return counted(rooms, arabic, kRooms); }
std::u16string noResults(bool arabic) { return pick(arabic, u"No results found", u"لاتوجد نتائج لبحثك"); }

// Takes the text as typed, not the normalised query, so case and ampersands appear as the user
// entered them.
std::u16string searchHeading(std::u16string_view typed, bool arabic) {
  return pick(arabic, u"Search Results for : ", u"نتائج بحث : ") + std::u16string(typed);
}

std::u16string loading(bool arabic) { return pick(arabic, u"Loading ...", u"... جاري التحميل"); }
// The error text comes first and should be a full sentence, since another one follows after a
// space.
std::u16string staleListNotice(std::u16string_view errorText, bool arabic) {
  return std::u16string(errorText) + u" " +
         pick(arabic, u"The rooms shown may be out of date.", u"قد تكون الغرف المعروضة غير محدّثة.");
}
std::u16string searchHint(bool arabic) {
  return pick(arabic, u"Enter part of room's name or room number", u"ادخل جزء من اسم الغرفة او رقمها");
}
std::u16string refresh(bool arabic) { return pick(arabic, u"Refresh", u"اعادة تحميل الغرف"); }
std::u16string buyService(bool arabic) { return pick(arabic, u"Buy Service", u"شراء خدمة"); }
std::u16string salesRoom(bool arabic) { return pick(arabic, u"Sales Room", u"غرفة المبيعات"); }
std::u16string about(bool arabic) { return pick(arabic, u"About", u"عن البرنامج"); }

std::u16string aboutCaption(bool arabic) { return pick(arabic, u"About Ivra", u"عن Ivra"); }
std::u16string productLine(bool arabic) {
  return pick(arabic, u"Ivra - Voice and Video Chat", u"Ivra - دردشة صوتية ومرئية");
}
std::u16string versionLine(std::u16string_view version, bool arabic) {
  return pick(arabic, u"Version: ", u"الإصدار: ") + std::u16string(version);
}
std::u16string termsOfUse(bool arabic) { return pick(arabic, u"Terms of Use", u"شروط الاستخدام"); }
std::u16string childSafety(bool arabic) { return pick(arabic, u"Child Safety Standards", u"معايير سلامة الأطفال"); }
std::u16string privacyPolicy(bool arabic) { return pick(arabic, u"Privacy Policy", u"سياسة الخصوصية"); }
std::u16string legalNotices(bool arabic) { return pick(arabic, u"Legal notices", u"الإشعارات القانونية"); }
// The year comes from the caller; 2030 gives "© 2030 Ivra. All rights reserved."
std::u16string rightsLine(int year, bool arabic) {
  return u"\u00A9 " + decimal(year) + pick(arabic, u" Ivra. All rights reserved.", u" Ivra. جميع الحقوق محفوظة.");
}
std::u16string ok(bool arabic) { return pick(arabic, u"OK", u"موافق"); }

std::u16string loginNotAvailable(bool arabic) {
  return pick(arabic, u"Entering rooms is not available in this build yet: the login dialog is not part of it.",
              u"الدخول إلى الغرف غير متاح في هذا الإصدار بعد: نافذة تسجيل الدخول ليست جزءًا منه.");
}

}  // namespace app::lobby_text
