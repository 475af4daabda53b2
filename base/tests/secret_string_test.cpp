// The secret string leaves no character of its value in memory it releases or in an object it was
// moved from, for both character types.
#include "base/secret_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/tests/freed_watch.h"

namespace {

using wipe_watch::FreedWatch;

// A value that lives on the heap, one that fits the string object itself, and a longer one that
// makes the buffer grow; none of them occurs anywhere else in the program.
template <typename Ch>
struct Texts;
template <>
struct Texts<char> {
  static constexpr std::string_view secret = "secret 93be1f07c2 that needs a heap buffer";
  static constexpr std::string_view shortSecret = "q7Zx#k2";
  static constexpr std::string_view longer = "a longer value 0f5e that makes the buffer grow, well past the first one";
  static constexpr std::string_view other = "other";
};
template <>
struct Texts<char16_t> {
  static constexpr std::u16string_view secret = u"secret 93be1f07c2 that needs a heap buffer";
  static constexpr std::u16string_view shortSecret = u"q7Zx#k";
  static constexpr std::u16string_view longer =
      u"a longer value 0f5e that makes the buffer grow, well past the first one";
  static constexpr std::u16string_view other = u"other";
};

template <typename Ch>
class SecretStringTest : public testing::Test {
 protected:
  using Secret = ivra::BasicSecretString<Ch>;
  using T = Texts<Ch>;
  // The secret's tail: what a shorter value written over it would leave behind its end.
  static constexpr auto tail() { return T::secret.substr(12); }

  void SetUp() override {
    const size_t inObject = std::basic_string<Ch>().capacity();
    ASSERT_LT(T::shortSecret.size(), inObject);
    ASSERT_GT(T::secret.size(), inObject);
  }
};

using CharTypes = testing::Types<char, char16_t>;
TYPED_TEST_SUITE(SecretStringTest, CharTypes);

TYPED_TEST(SecretStringTest, ThePlainStringLeavesItsValueBehind) {
  // The watch itself: a plain string shows in a freed block and in the object it was moved from.
  using T = typename TestFixture::T;
  FreedWatch watch(T::secret);
  { std::basic_string<TypeParam> plain(T::secret); }
  EXPECT_EQ(watch.unwiped(), 1);
  std::basic_string<TypeParam> from(T::shortSecret);
  std::basic_string<TypeParam> to(std::move(from));
  EXPECT_TRUE(wipe_watch::contains(&from, sizeof from, T::shortSecret.substr(1)));
}

TYPED_TEST(SecretStringTest, DestructionWipes) {
  using T = typename TestFixture::T;
  FreedWatch watch(T::secret);
  {
    typename TestFixture::Secret s(T::secret);
    EXPECT_EQ(s.view(), T::secret);
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

TYPED_TEST(SecretStringTest, AssigningAnotherValueWipesTheOldOne) {
  using T = typename TestFixture::T;
  using Secret = typename TestFixture::Secret;
  FreedWatch watch(TestFixture::tail());
  {
    Secret s(T::secret);
    s = T::other;  // shorter: written into the same buffer
    EXPECT_EQ(s.view(), T::other);
    EXPECT_FALSE(wipe_watch::contains(s.str().data(), s.str().capacity() * sizeof(TypeParam), TestFixture::tail()));
  }
  {
    Secret s(T::secret);
    s = T::longer;  // the old buffer is freed
    EXPECT_EQ(s.view(), T::longer);
  }
  {
    Secret s(T::secret), copy(T::other), moved(T::other);
    copy = s;
    EXPECT_EQ(copy, s);
    moved = Secret(T::longer);
    s = moved;  // a copy over the secret
    EXPECT_EQ(s.view(), T::longer);
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

TYPED_TEST(SecretStringTest, ClearWipesTheWholeBuffer) {
  using T = typename TestFixture::T;
  typename TestFixture::Secret s(T::secret);
  const TypeParam* buffer = s.str().data();
  const size_t bytes = s.str().capacity() * sizeof(TypeParam);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.str().data(), buffer);  // kept for a later value
  EXPECT_FALSE(wipe_watch::contains(buffer, bytes, T::secret.substr(0, 12)));
  EXPECT_FALSE(wipe_watch::contains(buffer, bytes, TestFixture::tail()));
  s = T::other;
  EXPECT_EQ(s.view(), T::other);
}

TYPED_TEST(SecretStringTest, MovedFromObjectsHoldNothing) {
  using T = typename TestFixture::T;
  using Secret = typename TestFixture::Secret;
  static_assert(std::is_nothrow_move_constructible_v<Secret> && std::is_nothrow_move_assignable_v<Secret>);
  for (auto value : {T::shortSecret, T::secret}) {
    SCOPED_TRACE(value.size());
    FreedWatch watch(value);
    Secret from(value);
    Secret to(std::move(from));
    EXPECT_EQ(to.view(), value);
    EXPECT_TRUE(from.empty());
    EXPECT_FALSE(wipe_watch::contains(&from, sizeof from, value.substr(1)));

    Secret target(T::other);
    target = std::move(to);
    EXPECT_EQ(target.view(), value);
    EXPECT_TRUE(to.empty());
    EXPECT_FALSE(wipe_watch::contains(&to, sizeof to, value.substr(1)));

    Secret& alias = target;
    target = std::move(alias);  // a self-move keeps the value
    EXPECT_EQ(target.view(), value);
    target = alias;
    EXPECT_EQ(target.view(), value);
    EXPECT_EQ(watch.unwiped(), 0);
  }
}

TYPED_TEST(SecretStringTest, TakingAPlainStringWipesIt) {
  using T = typename TestFixture::T;
  using Secret = typename TestFixture::Secret;
  FreedWatch watch(T::secret);
  {
    std::basic_string<TypeParam> plain(T::secret);
    Secret s(std::move(plain));
    EXPECT_EQ(s.view(), T::secret);
    EXPECT_TRUE(plain.empty());
    std::basic_string<TypeParam> again(T::secret);
    s = std::move(again);
    EXPECT_TRUE(again.empty());
    s = std::basic_string<TypeParam>(T::secret);  // a temporary, as a conversion returns it
    EXPECT_EQ(s.view(), T::secret);
  }
  EXPECT_EQ(watch.unwiped(), 0);
  std::basic_string<TypeParam> plainShort(T::shortSecret);  // kept inside the string object
  Secret s(std::move(plainShort));
  EXPECT_EQ(s.view(), T::shortSecret);
  EXPECT_FALSE(wipe_watch::contains(&plainShort, sizeof plainShort, T::shortSecret.substr(1)));
}

TYPED_TEST(SecretStringTest, ReadingAndComparing) {
  using T = typename TestFixture::T;
  using Secret = typename TestFixture::Secret;
  Secret s(T::secret);
  const std::basic_string_view<TypeParam> view = s;
  EXPECT_EQ(view, T::secret);
  EXPECT_EQ(s.str(), T::secret);
  EXPECT_EQ(s.size(), T::secret.size());
  EXPECT_FALSE(s.empty());
  EXPECT_TRUE(Secret().empty());

  EXPECT_TRUE(s == T::secret);
  EXPECT_TRUE(T::secret == s);
  EXPECT_TRUE(s == Secret(T::secret));
  EXPECT_FALSE(s == T::secret.substr(1));  // shorter
  EXPECT_FALSE(s == Secret(T::secret.substr(0, T::secret.size() - 1)));
  std::basic_string<TypeParam> changed(T::secret);
  changed.back() = TypeParam('!');
  EXPECT_FALSE(s == changed);  // the last character differs
  EXPECT_TRUE(s != Secret(T::other));
  EXPECT_TRUE(Secret() == std::basic_string_view<TypeParam>());

  // A value taken from a view into the string itself.
  s = s.view().substr(7, 10);
  EXPECT_EQ(s.view(), T::secret.substr(7, 10));
}

}  // namespace
