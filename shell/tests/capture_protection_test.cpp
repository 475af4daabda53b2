// The result codes of capture protection over a scripted platform: which calls fail, what the
// window's affinity was, which version the system reports.
#include <gtest/gtest.h>

#include <optional>

#include "shell/capture_protection.h"

namespace vcl {
namespace {

// No window stands behind this value. FakePlatform ignores its HWND arguments, so the handle only
// has to differ from null, which is refused.
HWND fakeWindow() { return reinterpret_cast<HWND>(uintptr_t(0x1234)); }

// One window with an affinity and a property; each call can be made to fail.
class FakePlatform : public CapturePlatform {
 public:
  // The defaults describe a system where every call works and exclusion is supported; a test
  // changes just the members that its case is about.
  bool topLevel = true, calls = true, supported = true;
  bool failGet = false, failStore = false, failRestore = false;
  bool refuseExclusion = false, refuseMonitor = false;
  bool stuckAtNone = false;  // set succeeds but the affinity reads back 0
  uint32_t affinity = 0;
  std::optional<uintptr_t> property;
  // Counts attempts, refused ones included, so that zero proves setAffinity was not called at all.
  int sets = 0;

  bool isOwnTopLevelWindow(HWND) override { return topLevel; }
  bool hasAffinityCalls() override { return calls; }
  bool getAffinity(HWND, uint32_t* a) override {
    if (failGet) return false;
    *a = affinity;
    return true;
  }
  bool setAffinity(HWND, uint32_t a) override {
    ++sets;
    if (a == kAffinityExcludeFromCapture && refuseExclusion) return false;
    if (a == kAffinityMonitor && refuseMonitor) return false;
    // failRestore refuses any value but the two protecting ones, such as the 0 an unprotected
    // window goes back to. Switching on still works while it is set, and so does a restore to
    // kAffinityMonitor.
    if (a != kAffinityExcludeFromCapture && a != kAffinityMonitor && failRestore) return false;
    // With stuckAtNone the call reports success and changes nothing, which a caller can discover
    // only by reading the affinity back.
    if (!stuckAtNone) affinity = a;
    return true;
  }
  bool readOriginal(HWND, uintptr_t* v) override {
    if (!property) return false;
    *v = *property;
    return true;
  }
  bool storeOriginal(HWND, uintptr_t v) override {
    if (failStore) return false;
    property = v;
    return true;
  }
  void removeOriginal(HWND) override { property.reset(); }
  bool exclusionSupported() override { return supported; }
};

TEST(CaptureProtection, RefusedWindowsChangeNothing) {
  FakePlatform child;
  child.topLevel = false;  // a child window, or one of another process
  EXPECT_EQ(setCaptureProtectionWith(child, fakeWindow(), true), CaptureResult::Failed);
  // A refused window must keep both its affinity and its property, so the refusal has to come
  // before the first change.
  EXPECT_EQ(child.sets, 0);
  EXPECT_FALSE(child.property);
  FakePlatform old;
  old.calls = false;  // a system without the affinity functions
  EXPECT_EQ(setCaptureProtectionWith(old, fakeWindow(), true), CaptureResult::Failed);
  // No property is stored here, yet the result is Failed and not NothingToUndo: the missing calls
  // outweigh the empty property.
  EXPECT_EQ(setCaptureProtectionWith(old, fakeWindow(), false), CaptureResult::Failed);
  FakePlatform any;
  // Everything works on this platform, so the failure comes from the null handle alone.
  EXPECT_EQ(setCaptureProtectionWith(any, nullptr, true), CaptureResult::Failed);
}

TEST(CaptureProtection, SwitchingOnResults) {
  struct Case {
    const char* what;
    bool supported, refuseExclusion, refuseMonitor, failGet, failStore, stuckAtNone;
    CaptureResult want;
  } cases[] = {
      {"build 19041 or later", true, false, false, false, false, false, CaptureResult::Excluded},
      {"exclusion honoured only as black", false, false, false, false, false, false, CaptureResult::Protected},
      {"older build refuses exclusion", false, true, false, false, false, false, CaptureResult::Protected},
      {"both refused", true, true, true, false, false, false, CaptureResult::Failed},
      {"affinity unreadable", true, false, false, true, false, false, CaptureResult::Failed},
      {"property not stored", true, false, false, false, true, false, CaptureResult::Failed},
      {"affinity stays none", true, false, false, false, false, true, CaptureResult::Failed},
  };
  // Each row gets a fresh platform, so no affinity or property carries over. In the second row the
  // exclusion call itself succeeds; the result drops to Protected only because the system does not
  // report support for it.
  for (const Case& k : cases) {
    FakePlatform p;
    p.supported = k.supported;
    p.refuseExclusion = k.refuseExclusion;
    p.refuseMonitor = k.refuseMonitor;
    p.failGet = k.failGet;
    p.failStore = k.failStore;
    p.stuckAtNone = k.stuckAtNone;
    EXPECT_EQ(setCaptureProtectionWith(p, fakeWindow(), true), k.want) << k.what;
  }
  FakePlatform monitor;
  monitor.refuseExclusion = true;
  setCaptureProtectionWith(monitor, fakeWindow(), true);
  // The result code alone does not show what the window was left with. After the refused exclusion
  // it must have the weaker monitor affinity.
  EXPECT_EQ(monitor.affinity, kAffinityMonitor);
}

TEST(CaptureProtection, SwitchingOffRestoresTheFirstAffinity) {
  FakePlatform never;
  EXPECT_EQ(setCaptureProtectionWith(never, fakeWindow(), false), CaptureResult::NothingToUndo);
  EXPECT_EQ(never.sets, 0);

  FakePlatform p;  // affinity 0 before: stored as 1, restored to 0, result 0
  EXPECT_EQ(setCaptureProtectionWith(p, fakeWindow(), true), CaptureResult::Excluded);
  // Stored one higher because GetPropW returns null for a missing property, so a plain 0 could not
  // be told from none.
  EXPECT_EQ(p.property, uintptr_t(1));
  EXPECT_EQ(setCaptureProtectionWith(p, fakeWindow(), true), CaptureResult::Excluded);
  EXPECT_EQ(p.property, uintptr_t(1));  // the second switch-on keeps the first value
  // NothingToUndo also reports a successful restore to affinity 0: the result describes the state
  // the window ends in. Here one switch-off undoes two switch-ons, since they are not counted.
  EXPECT_EQ(setCaptureProtectionWith(p, fakeWindow(), false), CaptureResult::NothingToUndo);
  EXPECT_EQ(p.affinity, kAffinityNone);
  EXPECT_FALSE(p.property);
  EXPECT_EQ(setCaptureProtectionWith(p, fakeWindow(), false), CaptureResult::NothingToUndo);

  FakePlatform monitored;  // a window the system already kept at "monitor"
  monitored.affinity = kAffinityMonitor;
  EXPECT_EQ(setCaptureProtectionWith(monitored, fakeWindow(), true), CaptureResult::Excluded);
  // The restored affinity is monitor, so the window is still protected and the result says so.
  EXPECT_EQ(setCaptureProtectionWith(monitored, fakeWindow(), false), CaptureResult::Protected);
  EXPECT_EQ(monitored.affinity, kAffinityMonitor);

  FakePlatform stuck;
  setCaptureProtectionWith(stuck, fakeWindow(), true);
  // Set after switching on, so that only the way back fails: the stored value 1 restores to 0,
  // which failRestore refuses.
  stuck.failRestore = true;
  EXPECT_EQ(setCaptureProtectionWith(stuck, fakeWindow(), false), CaptureResult::Failed);
  EXPECT_EQ(stuck.property, uintptr_t(1));  // kept for another try
}

// Build 19041 is the threshold within major version 10. A higher major version passes whatever its
// build, as 11 with build 0 shows, and a lower one fails.
TEST(CaptureProtection, ExclusionSupportedVersions) {
  struct Case {
    unsigned major, build;
    bool want;
  } cases[] = {{10, 19040, false}, {10, 19041, true}, {10, 22631, true},
               {6, 9600, false},   {11, 0, true},     {10, 0, false}};
  for (const Case& k : cases) EXPECT_EQ(exclusionSupportedFor(k.major, k.build), k.want) << k.major << "." << k.build;
}

}  // namespace
}  // namespace vcl
