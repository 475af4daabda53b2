// The download window's progress and the texts of both languages.
#include <gtest/gtest.h>

#include "base/text.h"
#include "update/update_progress.h"
#include "update/update_texts.h"

namespace {

TEST(UpdateProgress, ShowsBytesAndPercentage) {
  const uint32_t mib = 1048576;
  struct Case {
    uint32_t received, total;
    int percent;
    const char* text;
    bool complete;
  };
  // The percentage is cut down while the MiB figures are rounded, so one byte short of 20 MiB
  // reads 99% beside 20.0. At 134217728 bytes, times 100 is 13421772800, which needs more than 32
  // bits. A total of 0 must give 0% and not complete, without a division.
  const Case cases[] = {
      {0, 20 * mib, 0, "0%   \xC2\xB7   0.0 / 20.0 MiB", false},
      {5 * mib, 20 * mib, 25, "25%   \xC2\xB7   5.0 / 20.0 MiB", false},
      {20 * mib - 1, 20 * mib, 99, "99%   \xC2\xB7   20.0 / 20.0 MiB", false},  // rounded text, not yet complete
      {20 * mib, 20 * mib, 100, "100%   \xC2\xB7   20.0 / 20.0 MiB", true},
      {30 * mib, 20 * mib, 100, "100%   \xC2\xB7   20.0 / 20.0 MiB", true},      // capped at the size
      {134217728, 134217728, 100, "100%   \xC2\xB7   128.0 / 128.0 MiB", true},  // no overflow in x100
      {1, 3, 33, "33%   \xC2\xB7   0.0 / 0.0 MiB", false},
      {5, 0, 0, "0%   \xC2\xB7   0.0 / 0.0 MiB", false},
  };
  for (const Case& c : cases) {
    app::UpdateProgress p = app::updateProgress(c.received, c.total);
    EXPECT_EQ(p.percent, c.percent) << c.received << "/" << c.total;
    // The expected texts are UTF-8 bytes, so the UTF-16 result is converted before the comparison.
    EXPECT_EQ(app::utf16ToUtf8(p.text), c.text) << c.received << "/" << c.total;
    EXPECT_EQ(p.complete, c.complete) << c.received << "/" << c.total;
  }
}

TEST(UpdateTexts, EveryTextInBothLanguages) {
  // Walks the enum by number, so a text is covered only while its value lies between PromptCaption
  // and WindowFailed.
  for (int t = int(app::UpdateText::PromptCaption); t <= int(app::UpdateText::WindowFailed); ++t) {
    auto which = app::UpdateText(t);
    EXPECT_FALSE(app::updateText(which, 0).empty()) << t;
    EXPECT_FALSE(app::updateText(which, 1).empty()) << t;
    // Only the message box of a failed window has no Arabic form; any language but 1 is English.
    if (which != app::UpdateText::WindowFailed) {
      EXPECT_NE(app::updateText(which, 0), app::updateText(which, 1)) << t;
    }
    // Language 2 stands for an unknown language and must give the same text as 0.
    EXPECT_EQ(app::updateText(which, 2), app::updateText(which, 0)) << t;
  }
  EXPECT_EQ(app::updatePromptMessage(u"1.0.44", false, 0),
            u"Ivra 1.0.44 is available. Download the update from the official Ivra website to continue.");
  for (int language : {0, 1})
    for (bool installable : {false, true}) {
      std::u16string m = app::updatePromptMessage(u"1.0.44", installable, language);
      EXPECT_NE(m.find(u"1.0.44"), std::u16string::npos);
      // Compares two truths, so it checks both ways: an installable update has a blank line in its
      // message, and one that is not installable has none.
      EXPECT_EQ(m.find(u"\n\n") != std::u16string::npos, installable) << language;
    }
}

}  // namespace
