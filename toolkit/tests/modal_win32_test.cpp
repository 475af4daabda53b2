// Modal forms: nested loops, owners disabled or left enabled, the quit message passed outward,
// ending every modal form over a window through owner chains, and finding a running modal form.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;

// Runs modal forms over a real owner window. showModal blocks in its own message loop, so a test
// first schedules a callback with after; the loop dispatches it, and the callback checks the state
// and ends the form. A nested dialog is opened from inside such a callback, which means its
// showModal has to return before the outer callback, and so the outer form, can go on. Variables
// captured by reference stay valid because the test function is still waiting in showModal.
class Modal : public ::testing::Test {
 protected:
  void SetUp() override {
    vcltest::setUpToolkit();
    owner = std::make_unique<vcl::Form>();
    ASSERT_TRUE(owner->loadFromPack("TFRMTKBARE", nullptr));
    owner->resourceName = "TFRMROOMLIKE";
    owner->show(SW_SHOW);
    vcltest::pumpFor(20);
  }
  // The exemption is set through the window handle, so it is withdrawn while the owner window
  // still exists; the fixture's members are destroyed after TearDown.
  void TearDown() override { vcl::setOwnerStaysEnabled(owner->hwnd, false); }
  std::unique_ptr<vcl::Form> dialog(HWND ownerWindow) {
    auto d = std::make_unique<vcl::Form>();
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(d->loadFromPack("TFRMTKMODAL", ownerWindow));
    return d;
  }
  std::unique_ptr<vcl::Form> owner;
};

TEST_F(Modal, OwnerDisabledUnlessExemptAndForcedAnyway) {
  auto d = dialog(owner->hwnd);
  bool ownerEnabledInside = true;
  after(50, [&] {
    // Sampled inside the loop, because the owner is enabled again by the time showModal returns.
    ownerEnabledInside = IsWindowEnabled(owner->hwnd);
    EXPECT_EQ(vcl::modalStack().size(), 1u);
    d->endModal(7);
  });
  EXPECT_EQ(d->showModal(owner->hwnd), 7);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
  EXPECT_FALSE(IsWindowVisible(d->hwnd));
  EXPECT_TRUE(vcl::modalStack().empty());

  vcl::setOwnerStaysEnabled(owner->hwnd, true);
  EXPECT_TRUE(owner->ownerStaysEnabled);
  after(50, [&] {
    ownerEnabledInside = IsWindowEnabled(owner->hwnd);
    d->endModal(1);
  });
  d->showModal(owner->hwnd);
  EXPECT_TRUE(ownerEnabledInside);

  // The owner is still exempt from the block above, so this shows that the dialog's own flag
  // outranks the exemption.
  d->forceOwnerDisable = true;
  after(50, [&] {
    ownerEnabledInside = IsWindowEnabled(owner->hwnd);
    d->endModal(1);
  });
  d->showModal(owner->hwnd);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
}

TEST_F(Modal, CloseBoxReturnsTheCurrentResultAndCloseQueryCanRefuse) {
  auto d = dialog(owner->hwnd);
  int queries = 0;
  // Refuses the first query and allows the second.
  d->onCloseQuery = [&] { return ++queries > 1; };
  after(50, [&] {
    // Sent and not posted, so the close request has been fully handled when the next line checks
    // that the loop still runs.
    SendMessageW(d->hwnd, WM_CLOSE, 0, 0);  // refused: still running
    EXPECT_TRUE(d->modalRunning);
    d->modalResult = 3;
    PostMessageW(d->hwnd, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(d->showModal(owner->hwnd), 3);
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(IsWindow(d->hwnd));  // a modal form is hidden, not destroyed
  auto plain = dialog(owner->hwnd);
  after(50, [&] { PostMessageW(plain->hwnd, WM_CLOSE, 0, 0); });
  // Nothing set a result on this form, so the close box returns 0.
  EXPECT_EQ(plain->showModal(owner->hwnd), 0);
  vcl::Form windowless;
  // Without a window there is nothing to run, and the call returns 0 at once instead of entering a
  // loop.
  EXPECT_EQ(windowless.showModal(owner->hwnd), 0);
}

TEST_F(Modal, NestedLoopsReturnInReverseOrderAndFindSkipsHiddenForms) {
  auto outer = dialog(owner->hwnd);
  auto inner = dialog(outer->hwnd);
  std::vector<std::string> order;
  bool outerDisabled = false;
  after(50, [&] {
    EXPECT_EQ(vcl::findModalForm("TFRMTKMODAL", owner->hwnd), outer.get());
    EXPECT_EQ(vcl::findModalForm("TFRMTKMODAL", nullptr), outer.get());
    EXPECT_EQ(vcl::findModalForm("TFRMOTHER", nullptr), nullptr);
    // Scheduled before the inner showModal below, so it fires inside the inner loop with both
    // forms on the stack.
    after(50, [&] {
      outerDisabled = !IsWindowEnabled(outer->hwnd);
      EXPECT_EQ(vcl::modalStack().size(), 2u);
      EXPECT_EQ(vcl::findModalForm("TFRMTKMODAL", outer->hwnd), inner.get());
      ShowWindow(inner->hwnd, SW_HIDE);  // hidden: not found any more
      EXPECT_EQ(vcl::findModalForm("TFRMTKMODAL", outer->hwnd), nullptr);
      inner->endModal(2);
    });
    order.push_back("inner " + std::to_string(inner->showModal(outer->hwnd)));
    // Reached after the inner loop has returned, which fixes the order of the log: "inner 2", then
    // "outer 1".
    outer->endModal(1);
  });
  order.push_back("outer " + std::to_string(outer->showModal(owner->hwnd)));
  EXPECT_EQ(order, (std::vector<std::string>{"inner 2", "outer 1"}));
  EXPECT_TRUE(outerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
  EXPECT_TRUE(IsWindowEnabled(outer->hwnd));
}

TEST_F(Modal, QuitEndsEveryLoopWithTheSameCode) {
  auto outer = dialog(owner->hwnd);
  auto inner = dialog(outer->hwnd);
  int innerResult = -1;
  after(50, [&] {
    // Fires in the inner loop. That loop consumes the quit, returns 0 and posts it again with the
    // same code, so the outer loop ends as well.
    after(50, [&] { PostQuitMessage(42); });
    innerResult = inner->showModal(outer->hwnd);
  });
  outer->showModal(owner->hwnd);
  EXPECT_EQ(innerResult, 0);
  MSG msg{};
  // The outer loop reposts too. Taking the message out here checks the code and keeps it from
  // ending the loops of later tests.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // reposted for the outer loop
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
}

TEST_F(Modal, PumpingDispatchesWhatIsQueuedAndKeepsTheQuit) {
  int seen = 0;
  owner->onMessage = [&](UINT msg, WPARAM, LPARAM, LRESULT&) {
    if (msg == WM_APP + 5) ++seen;
    // False lets the form go on with its normal handling of the message.
    return false;
  };
  PostMessageW(owner->hwnd, WM_APP + 5, 0, 0);
  PostMessageW(owner->hwnd, WM_APP + 5, 0, 0);
  vcl::pumpPendingMessages();
  EXPECT_EQ(seen, 2);
  PostQuitMessage(3);
  vcl::pumpPendingMessages();
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // left for the loop that ends on it
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Modal, RunMessageLoopEndsOnQuit) {
  after(20, [] { PostQuitMessage(5); });
  vcl::runMessageLoop();
  SUCCEED();
}

TEST_F(Modal, ClosingModalsFollowsOwnerChainsUpToSixteenWindows) {
  vcl::setOwnerStaysEnabled(owner->hwnd, true);
  auto first = dialog(owner->hwnd);
  auto second = dialog(first->hwnd);
  // A chain of 17 owned windows under the room-like window: a modal form over the last is too far.
  std::vector<std::unique_ptr<vcl::Form>> chain;
  HWND last = owner->hwnd;
  // Each dialog is owned by the one before it, so 16 of them lie between the owner and the distant
  // form. Going up from the distant form, the owner is the 17th window, one step beyond the limit;
  // second reaches it in two steps.
  for (int i = 0; i < 16; ++i) {
    chain.push_back(dialog(last));
    last = chain.back()->hwnd;
  }
  auto distant = dialog(last);
  int firstResult = -1, secondResult = -1, distantResult = -1;
  after(50, [&] {      // in the first dialog
    after(50, [&] {    // in the second
      after(50, [&] {  // in the distant one
        // Ends first and second, but their showModal calls sit below the distant one on the call
        // stack and can return only after it does.
        vcl::closeModalsOwnedBy(owner->hwnd);
        EXPECT_TRUE(distant->modalRunning);
        // The distant form was not ended, so the test ends it itself to let the whole stack
        // unwind.
        after(50, [&] { distant->endModal(9); });
      });
      distantResult = distant->showModal(last);
    });
    secondResult = second->showModal(first->hwnd);
  });
  // A result set beforehand must not come back: the forms closed over the owner return 0.
  first->modalResult = 5;
  firstResult = first->showModal(owner->hwnd);
  EXPECT_EQ(distantResult, 9);
  EXPECT_EQ(secondResult, 0);
  EXPECT_EQ(firstResult, 0);
}

TEST_F(Modal, NoOwnerAndNoActiveWindowDisablesNothing) {
  auto d = std::make_unique<vcl::Form>();
  ASSERT_TRUE(d->loadFromPack("TFRMTKMODAL", nullptr));
  SetActiveWindow(nullptr);
  // Neither null nor a real window, so a callback that did not run would fail the check below.
  HWND seenOwner = reinterpret_cast<HWND>(1);
  after(50, [&] {
    seenOwner = d->modalOwner;
    d->endModal(4);
  });
  EXPECT_EQ(d->showModal(nullptr), 4);
  EXPECT_TRUE(seenOwner == nullptr || seenOwner == owner->hwnd);  // the thread's active window, if any
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
}

}  // namespace
