// The profile editor page's render model and messages, the name style picker's choice and the
// dialogs' test hooks and upload headers.
#include "profile/editor_bridge.h"

#include <gtest/gtest.h>

#include "profile/name_style.h"
#include "profile/profile_test_hooks.h"

namespace {

// The model is compared as one exact string, so the order of the keys is part of what is checked.
// Adding or moving a member in the model means changing the expected text here as well.
TEST(EditorBridge, RenderModel) {
  app::ProfileForm f;
  // The position in texts decides the member: real name, gender, birth date, nationality,
  // location, relationship and work, in that order. The save test relies on the same positions,
  // with index 3 for nationality.
  f.texts = {u"Rami", u"M", u"1990", u"Syria", u"Homs", u"S", u"Dev"};
  f.aboutMe = u"a\r\nb";
  f.style = 7;
  f.socialOn[0] = true;
  f.socialText[0] = u"https://www.facebook.com/r";
  app::EditorModelInput in;
  // The input holds a pointer to the form, not a copy, so the form must stay alive until the model
  // has been rendered.
  in.form = &f;
  in.premium = true;
  in.arabic = true;
  in.accentR = 0x20;
  in.accentG = 0x6F;
  // A single hex digit on purpose: each colour part must be padded to two digits, so 0x20, 0x6F
  // and 0xA become #206F0A.
  in.accentB = 0xA;
  in.expiry = "-";
  EXPECT_EQ(app::editorRenderModel(in),
            R"({"profile":{"realName":"Rami","gender":"M","birthDate":"1990","nationality":"Syria","location":"Homs",)"
            R"("relationship":"S","work":"Dev","aboutMe":"a\r\nb","mood":"","style":7,"social":[)"
            R"({"enabled":true,"value":"https://www.facebook.com/r"},{"enabled":false,"value":""},)"
            R"({"enabled":false,"value":""},{"enabled":false,"value":""},{"enabled":false,"value":""}],)"
            R"("hideFromFriends":false},"premium":true,"language":"ar","accent":"#206F0A","expiry":"-",)"
            R"("passwordMode":false,"giftWallet":null})");
  // The wallet is already JSON and goes into the model as it is, as an object and not as a quoted
  // string. Without one the member is null, as the full text above shows.
  in.walletJson = R"({"gems":3})";
  in.passwordMode = true;
  const std::string m = app::editorRenderModel(in);
  EXPECT_NE(m.find(R"("passwordMode":true,"giftWallet":{"gems":3}})"), std::string::npos);
}

// A message acts only if its text parses, its action is known and the state allows it. While busy
// even close is ignored, the name style picker needs premium, and a save needs a profile object.
TEST(EditorBridge, Messages) {
  struct Case {
    const char* text;
    bool busy, premium;
    app::EditorAction action;
  } cases[] = {
      {"nope", false, true, app::EditorAction::None},
      {R"({"action":"close"})", true, true, app::EditorAction::None},  // a save is in flight
      {R"({"action":"close"})", false, false, app::EditorAction::Close},
      {R"({"action":"dragWindow"})", false, false, app::EditorAction::DragWindow},
      {R"({"action":"purchaseInfo"})", false, false, app::EditorAction::PurchaseInfo},
      {R"({"action":"openGifts"})", false, false, app::EditorAction::OpenGifts},
      {R"({"action":"openPhotos"})", false, false, app::EditorAction::OpenPhotos},
      {R"({"action":"editorSnapshotReady"})", false, false, app::EditorAction::SnapshotReady},
      {R"({"action":"pickNameStyle"})", false, false, app::EditorAction::None},
      {R"({"action":"pickNameStyle"})", false, true, app::EditorAction::PickNameStyle},
      {R"({"action":"saveProfile"})", false, true, app::EditorAction::None},  // no profile object
      {R"({"action":"other"})", false, true, app::EditorAction::None},
  };
  // Each row gets its own form and password fields, because a message that is accepted may write
  // into them and would otherwise affect later rows.
  for (const Case& c : cases) {
    app::ProfileForm f;
    app::PasswordFields pw;
    EXPECT_EQ(app::readEditorMessage(c.text, c.busy, c.premium, f, pw), c.action) << c.text;
  }
}

TEST(EditorBridge, SaveAndPasswordCopyIntoTheControls) {
  const char* save = R"({"action":"saveProfile","profile":{"realName":"N\u00e9","nationality":"Syria",
    "aboutMe":"x\r\ny","mood":"sad","style":99,"hideFromFriends":true,
    "social":[{"enabled":true,"value":"a"},{"enabled":false,"value":"b"}]}})";
  for (bool premium : {false, true}) {
    app::ProfileForm f;
    f.mood = u"kept";
    f.style = 4;
    // The fifth social entry is absent from the message, so this text must survive: a short array
    // changes just the entries it contains.
    f.socialText[4] = u"t";
    app::PasswordFields pw;
    ASSERT_EQ(app::readEditorMessage(save, false, premium, f, pw), app::EditorAction::SaveProfile);
    EXPECT_EQ(f.texts[0], u"N\u00e9");
    EXPECT_EQ(f.texts[3], u"Syria");
    EXPECT_EQ(f.texts[6], u"");
    EXPECT_EQ(f.aboutMe, u"x\r\ny");
    EXPECT_EQ(f.mood, premium ? u"sad" : u"kept");  // a non-premium save never changes the mood
    EXPECT_EQ(f.style, 4);                          // only the picker changes the style
    EXPECT_TRUE(f.hideFromFriends);
    EXPECT_TRUE(f.socialOn[0]);
    EXPECT_EQ(f.socialText[1], u"b");
    EXPECT_EQ(f.socialText[4], u"t");
  }
  app::ProfileForm f;
  // Every field starts with a leftover "x", so a field the message does not mention shows whether
  // it was cleared. The confirmation and the code are not sent and must come back empty, not with
  // old input.
  app::PasswordFields pw{u"x", u"x", u"x", u"x"};
  ASSERT_EQ(app::readEditorMessage(R"({"action":"savePassword","currentPassword":"old","newPassword":"secret1"})",
                                   false, false, f, pw),
            app::EditorAction::SavePassword);
  EXPECT_EQ(pw.current, u"old");
  EXPECT_EQ(pw.fresh, u"secret1");
  EXPECT_EQ(pw.confirm, u"");
  EXPECT_EQ(pw.code, u"");
}

TEST(EditorBridge, ClientSize) {
  EXPECT_EQ(app::editorClientSize(1600, 1000), std::make_pair(560, 820));
  // The lower bound of 280 wins over the space passed in. From 250 by 250 the result is larger
  // than the input, so callers cannot assume that it fits.
  EXPECT_EQ(app::editorClientSize(250, 250), std::make_pair(280, 280));
}

TEST(NameStyle, PicturesAndPicker) {
  EXPECT_EQ(app::nameBackgroundPicture(0), "");
  EXPECT_EQ(app::nameBackgroundPicture(101), "");
  EXPECT_EQ(app::nameBackgroundPicture(1), "MOBILE_R1");
  EXPECT_EQ(app::nameBackgroundPicture(100), "MOBILE_R100");

  // A starting style outside 0 to 100 is pulled to the nearest end, and the result becomes the
  // baseline. That is why 250 reads as 100 yet does not count as a change.
  app::NameStylePicker high(250);
  EXPECT_EQ(high.current(), 100);
  EXPECT_FALSE(high.changed());
  app::NameStylePicker low(-3);
  EXPECT_EQ(low.current(), 0);
  // Unlike the starting value, a selection out of range is ignored and not clamped: 101 leaves the
  // choice at 0 instead of moving it to 100.
  low.select(101);
  EXPECT_EQ(low.current(), 0);
  low.select(12);
  EXPECT_TRUE(low.changed());
  EXPECT_EQ(low.current(), 12);
  // Rows are 48 pixels high, so style 12 covers 576 to 624. From above, the list scrolls just far
  // enough to show its bottom edge, 624 - 400 = 224. From below, it stops at the top edge, 576. At
  // 500 the row is already in view and nothing moves.
  EXPECT_EQ(low.scrollToShow(0, 400), 13 * 48 - 400);
  EXPECT_EQ(low.scrollToShow(1000, 400), 12 * 48);
  EXPECT_EQ(low.scrollToShow(500, 400), 500);
}

TEST(ProfileTestHooks, OnlyAgainstALocalServer) {
  EXPECT_EQ(app::readProfileTestMode("profile", false).mode, "");
  EXPECT_EQ(app::readProfileTestMode("profile", true).mode, "profile");
  // The text after "pw:" is split at its first colon and the rest is kept whole, so the new
  // password may contain colons but the old one may not. Without that second colon the mode is
  // dropped altogether.
  app::ProfileTestMode pw = app::readProfileTestMode("pw:old:new:x", true);
  EXPECT_EQ(pw.mode, "pw");
  EXPECT_EQ(pw.oldPassword, "old");
  EXPECT_EQ(pw.newPassword, "new:x");
  EXPECT_EQ(app::readProfileTestMode("pw:nocolon", true).mode, "");

  // The last argument says whether the server is local. When it is false both hooks stay off, even
  // though a file and the upload switch are given.
  app::AlbumTestHooks off = app::readAlbumTestHooks("C:\\a.jpg", "1", false);
  EXPECT_EQ(off.file, "");
  EXPECT_FALSE(off.upload);
  app::AlbumTestHooks on = app::readAlbumTestHooks("C:\\a.jpg", "1", true);
  EXPECT_EQ(on.file, "C:\\a.jpg");
  EXPECT_TRUE(on.upload);

  app::ProfileForm f;
  app::applyProfileFixture(f, 37);
  EXPECT_EQ(f.style, 37);
  EXPECT_FALSE(f.socialOn[3]);
  EXPECT_EQ(app::storeSocialLink(2, "https://youtu.be/ivra123"), "watch?v=ivra123");
  // The line has ten characters of its own and takes at most 300 from the response, so 400
  // characters are cut to 300.
  EXPECT_EQ(app::uploadOkLine(std::string(400, 'x')).size(), 10u + 300u);
}

TEST(AlbumUpload, Headers) {
  // A caption of nothing but blanks sends no caption header at all, instead of an empty one.
  EXPECT_EQ(app::albumUploadHeaders("S", "room", u"  \t"), "X-Ivra-Session-Id: S\r\nX-Ivra-Room-Key: room\r\n");
  // Blanks at the ends are trimmed, while the one inside becomes %20. Other characters are
  // percent-encoded from their UTF-8 bytes, so the first letter, U+0635, becomes %D8%B5 and the
  // header stays plain ASCII.
  EXPECT_EQ(app::albumUploadHeaders("S", "room", u" \u0635\u0648\u0631\u0629 1 "),
            "X-Ivra-Session-Id: S\r\nX-Ivra-Room-Key: room\r\nX-Ivra-Photo-Caption: %D8%B5%D9%88%D8%B1%D8%A9%201\r\n");
}

}  // namespace
