// What the user confirmed is kept per peer and key; the budget of received private pictures.
#include "private_messaging/security_confirmation.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "private_messaging/private_helpers.h"
#include "resources/language.h"

namespace {

// Checks the functions that remember which identity key was confirmed for a peer, the texts shown
// with a security code, and the size rule for received pictures. The confirmations live in a plain
// map owned by the caller: confirmationPeer makes its key, confirmKey writes an entry and keyTrust
// compares a key with it. The sample keys have the shape of an uncompressed P-256 point in hex, 04
// and 128 digits.
const std::string kKeyA = "04" + std::string(128, 'a');
const std::string kKeyB = "04" + std::string(128, 'b');

TEST(SecurityConfirmation, KeptPerPeerAndKey) {
  std::map<std::string, std::string> confirmed;
  const std::string peer = app::confirmationPeer("rejoin-1", u"Sara");
  // The rejoin key names the peer across sessions; without one, the name does.
  EXPECT_EQ(peer, app::confirmationPeer("rejoin-1", u"Other name"));
  EXPECT_NE(peer, app::confirmationPeer("", u"Sara"));
  EXPECT_TRUE(app::isLowerHex(peer, 64));

  EXPECT_EQ(app::keyTrust(confirmed, peer, kKeyA), app::KeyTrust::Unconfirmed);
  EXPECT_TRUE(app::confirmKey(confirmed, peer, kKeyA));
  EXPECT_EQ(app::keyTrust(confirmed, peer, kKeyA), app::KeyTrust::Confirmed);
  // Changed means that the peer has an entry with another key; a peer without an entry is
  // Unconfirmed, as on the next line.
  EXPECT_EQ(app::keyTrust(confirmed, peer, kKeyB), app::KeyTrust::Changed);
  EXPECT_EQ(app::keyTrust(confirmed, app::confirmationPeer("rejoin-2", u"Sara"), kKeyA), app::KeyTrust::Unconfirmed);
  // Confirming the new key replaces the old one.
  EXPECT_TRUE(app::confirmKey(confirmed, peer, kKeyB));
  EXPECT_EQ(app::keyTrust(confirmed, peer, kKeyA), app::KeyTrust::Changed);
  EXPECT_EQ(confirmed.size(), 1u);
  // Nothing but a peer digest and an identity key is kept.
  EXPECT_FALSE(app::confirmKey(confirmed, "peer", kKeyA));
  EXPECT_FALSE(app::confirmKey(confirmed, peer, "04"));
}

TEST(SecurityConfirmation, AFullMapKeepsItsPeers) {
  std::map<std::string, std::string> confirmed;
  for (size_t i = 0; i < app::kMaxConfirmedPrivateKeys; ++i)
    ASSERT_TRUE(app::confirmKey(confirmed, app::confirmationPeer("r" + std::to_string(i), u""), kKeyA));
  const std::string first = app::confirmationPeer("r0", u"");
  // A full map refuses a new peer and does not push out an old confirmation, which would turn a
  // known peer back to Unconfirmed.
  EXPECT_FALSE(app::confirmKey(confirmed, app::confirmationPeer("new", u""), kKeyA));
  EXPECT_TRUE(app::confirmKey(confirmed, first, kKeyB));  // a known peer may still change its key
  EXPECT_EQ(confirmed.size(), app::kMaxConfirmedPrivateKeys);
}

TEST(SecurityConfirmation, QuestionCarriesTheCode) {
  const std::u16string q = app::securityCodeQuestion("ABCD 0123");
  EXPECT_EQ(q.rfind(u"Compare this code with every participant", 0), 0u);
  EXPECT_NE(q.find(u"\n\nABCD 0123\n\n"), std::u16string::npos);
  EXPECT_NE(app::changedKeyWarning(u"Sara").find(u"Sara"), std::u16string::npos);
  EXPECT_EQ(app::securityCodeCaption(), u"Security code");
  // The language is global to the process, so it is set back below for the tests that follow.
  app::uiLanguage = 1;
  EXPECT_EQ(app::securityCodeCaption(), u"رمز الأمان");
  EXPECT_NE(app::securityCodeQuestion("ABCD").find(u"\n\nABCD\n\n"), std::u16string::npos);
  app::uiLanguage = 0;
}

// A picture fits when held + 2 * bytes + chunk is at most the budget. With budget - chunk - 2
// held, one byte lands exactly on the limit; with one more held it is over.
TEST(PrivatePictures, BudgetCountsTheNewPictureTwiceAndOneChunkSpare) {
  constexpr size_t budget = app::kPrivatePictureBudget, chunk = app::kPrivateChunkBytes;
  struct Case {
    size_t held, bytes;
    bool fits;
  } cases[] = {
      {0, (budget - chunk) / 2, true},
      {0, (budget - chunk) / 2 + 1, false},
      {budget - chunk - 2, 1, true},
      {budget - chunk - 1, 1, false},
      {budget, 0, false},
      {0, SIZE_MAX / 2 + 1, false},  // no wrap-around
      {SIZE_MAX, 1, false},
  };
  // The last two rows would pass if the sum could wrap: SIZE_MAX / 2 + 1 doubled becomes 0 in
  // size_t.
  for (const Case& c : cases) EXPECT_EQ(app::privatePictureFits(c.held, c.bytes), c.fits) << c.held << " " << c.bytes;
}

}  // namespace
