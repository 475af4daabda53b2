// The chat view under Wine: it starts its browser only once it has rows to show, so a window
// whose conversation is still empty starts none.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "room/chat_view_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"

namespace {

TEST(ChatViewBrowser, StartsOnlyWithRowsToShow) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  ASSERT_NE(vcl::findAsset("H:CHAT", nullptr), nullptr);
  auto form = std::make_unique<vcl::Form>();
  form->initBlank(u"Chat view", 320, 240, vcl::FormBorderStyle::Single, {});
  app::ChatView* view = app::addChatView(form.get(), 0, 0, 320, 240);
  ASSERT_TRUE(form->createWindow(nullptr));
  form->realignTree();
  form->realizeTree();

  std::vector<app::ChatMsg> rows;
  view->setMessages(&rows);
  view->relayout();
  view->refresh(false);
  EXPECT_EQ(view->browser, nullptr) << "an empty conversation starts no browser";

  app::ChatMsg row;
  row.senderName = u"Sender";
  row.body = u"Hello";
  rows.push_back(row);
  view->refresh(false);
  EXPECT_NE(view->browser, nullptr) << "the first row to show starts it";
  EXPECT_TRUE(view->pageLoading);

  view->setMessages(nullptr);
  form.reset();
}

}  // namespace
