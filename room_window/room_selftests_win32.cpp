// The room self-tests: the user-row decorations against the pack glyphs, the offline room
// presentation (caption cache and build), and the reconnect and re-login logic replayed from
// recorded replies.
#include "room_window/room_selftests_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_client.h"
#include "core/protected_files_win32.h"
#include "core/settings.h"
#include "core/test_report.h"
#include "graphics/bitmap.h"
#include "login/login_protocol_win32.h"
#include "room_window/chat_selftests_win32.h"
#include "room_window/emoticon_picker_selftest_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_menu_selftests_win32.h"
#include "room_window/room_talk_win32.h"
#include "talk_floor/talk_engines.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"

namespace app {

namespace {

// Runs three offline tests of the room window, each writing its checks to a report file and
// returning 0 for success, 1 for failure and 2 when the report can't be opened. The first paints
// user rows into memory and compares their pixels with pack glyphs drawn alone. The second builds
// a window, checks how user updates treat the stored decorations, then passes the window to the
// presentation checks. The third feeds hand-made replies straight into the reply handlers of two
// windows. Its phases share those windows and build on the state left by earlier ones, so their
// order matters.
struct Rect4 {
  int left, top, right, bottom;
};

// Places inside a row painted at the origin of a 400x40 canvas. The 24-pixel boxes start every 26
// pixels, at 270, 296, 322, 348 and 374. The REG and ribbon boxes lie in the same column as the
// badge area but have their own offsets and sizes, because a glyph only matches when it is scaled
// into exactly the box that the row painter uses.
constexpr Rect4 kMicRect{270, 1, 294, 25};
constexpr Rect4 kCamRect{296, 1, 320, 25};
constexpr Rect4 kStatusRect{322, 1, 346, 25};
constexpr Rect4 kTextRect{348, 1, 372, 25};
constexpr Rect4 kBadgeArea{374, 1, 398, 25};
constexpr Rect4 kRegRect{373, 2, 397, 26};
constexpr Rect4 kRibbonRect{375, 0, 397, 31};
constexpr Rect4 kPortraitInside{14, 14, 23, 23};

// A white surface, and the colours (without alpha) of a rectangle of it.
struct Canvas : vcl::DibSurface {
  Canvas(int width, int height) : DibSurface(width, height) {
    // Opaque white everywhere, so a glyph drawn alone and a glyph in a painted row blend over the
    // same known background.
    if (ok()) std::fill_n(block().pixels, size_t(width) * size_t(height), 0xFFFFFFFFu);
  }
  std::vector<uint32_t> pixels(const Rect4& r) const {
    std::vector<uint32_t> out;
    if (!ok()) return out;
    // GDI may batch drawing calls. Flushing makes sure they have reached the bitmap's memory
    // before it is read directly.
    GdiFlush();
    const vcl::PixelBlock b = block();
    // Rows from top to bottom, right and bottom edges excluded. The top byte is masked off,
    // because GDI drawing doesn't keep alpha reliably and a difference there would not be visible.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(b.at(x, y) & 0xFFFFFFu);
    return out;
  }
};

// An empty vector means that no surface could be made. Two of those would be equal, so emptiness
// counts as a mismatch and a check can't pass without any pixels.
bool samePixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return !a.empty() && a == b; }

// The pixels of the rectangle: the glyph drawn alone scaled into it, or (no glyph) the user
// painted as the only row of the window's list.
std::vector<uint32_t> renderRowRegion(RoomWin& room, const RoomUser& user, const char* glyph, const Rect4& r) {
  // A fresh canvas for each call, so nothing from an earlier drawing can leak into the comparison.
  // A glyph missing from the pack leaves the rectangle white rather than giving an empty result.
  Canvas canvas(400, 40);
  if (!canvas.ok()) return {};
  if (glyph) {
    if (vcl::Bitmap* b = vcl::getPackBitmap(glyph))
      vcl::blendBitmapScaled(b, canvas.dc(), r.left, r.top, r.right - r.left, r.bottom - r.top, 255, false);
  } else {
    // Replaces the whole user list of the model, so that index 0 is this user. A test that needs
    // other users in the list must set them again after this call.
    room.model.users = {user};
    room.paintUserRow(canvas.dc(), RECT{0, 0, 400, 40}, 0, false);
  }
  return canvas.pixels(r);
}

FILE* openReport(const std::wstring& path) { return _wfopen(path.c_str(), L"wb"); }

int finish(const TestReport& report) {
  // The summary goes into the same file, so it has to be written before the file is closed.
  writeTestSummary(report);
  fclose(report.file);
  return report.failed ? 1 : 0;
}

}  // namespace

int mobileRowDecorationSelfTest(const std::wstring& reportPath) {
  FILE* file = openReport(reportPath);
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };

  bool allAvatars = true;
  for (int n = 0; n <= kMaxRoomAvatar; ++n) {
    vcl::Bitmap* desk = vcl::getPackBitmap("U" + std::to_string(n));
    vcl::Bitmap* mobile = vcl::getPackBitmap("MOBILE_U" + std::to_string(n));
    // Both names must exist, and the desktop picture must measure 28x28. The two names may share
    // one bitmap only if it is 28 wide; with any other mobile width the desktop name must have a
    // bitmap of its own.
    allAvatars = allAvatars && desk && mobile && desk->width == 28 && desk->height == 28 &&
                 (mobile->width == 28 || mobile != desk);
  }
  check(allAvatars, "All 55 U avatars are the mobile artwork at the desktop 28x28 size");
  vcl::ImageList* classic = vcl::findImageList("ClassicAvatars");
  // Compares pointers, not pixels: the list must hold the very bitmap that the pack lookup
  // returns, which is what sharing means here.
  check(classic && classic->count() == 45 && classic->pictures[7] == vcl::getPackBitmap("U7"),
        "Login picker, Me button and settings share the same avatar images");
  std::unique_ptr<RoomWin> room = std::make_unique<RoomWin>();
  vcl::Form avatarsHolder;
  vcl::ImageList* avatars = vcl::findImageList("Avatars");
  // When no such list is registered yet, it is loaded with the main form. The holder is declared
  // outside this statement so that a list belonging to it stays alive for the check below.
  if (!avatars && avatarsHolder.loadFromPack("TFRMMAIN", nullptr)) avatars = avatarsHolder.findImageList("Avatars");
  check(avatars && avatars->count() == 67 && avatars->pictures[5] == vcl::getPackBitmap("U5") &&
            avatars->pictures[66] == vcl::getPackBitmap("USERS"),
        "Room Avatars list follows creation order so index 66 is the USERS glyph");

  room->session.sessionId = "viewer-session";
  RoomUser u;
  u.id = "user";
  u.displayName = u"Fixture";
  // These helpers capture u by reference. Each step below changes u or the model and then renders
  // again, so the fields left over from the previous step still count.
  auto row = [&](const Rect4& r) { return renderRowRegion(*room, u, nullptr, r); };
  auto glyph = [&](const char* name, const Rect4& r) { return renderRowRegion(*room, u, name, r); };
  auto glyphCheck = [&](const char* name, const Rect4& r) { return samePixels(row(r), glyph(name, r)); };

  u.sourceFlags = "00";
  // The badge area of a user without decorations, kept as the baseline for the next two checks.
  const auto plainBadge = row(kBadgeArea);
  u.sourceFlags = "00r";
  // Asks for two things: the area differs from the plain one, and it matches the glyph. The empty
  // test is needed because a failed baseline would differ from any real rendering.
  check(!plainBadge.empty() && row(kBadgeArea) != plainBadge && glyphCheck("REG", kRegRect),
        "Protected (r) shows the blue REG check at the reference position");
  u.sourceFlags = "00";
  u.roleRank = 6;
  check(samePixels(row(kBadgeArea), plainBadge), "Room rank does not change identity badge rendering");
  u.roleRank = 0;
  u.sourceFlags = "00r\xCB\xAB";
  check(glyphCheck("ROYAL_RIBBON", kRibbonRect),
        "Royal shows the reference 22x31 crown ribbon hanging from the row top");

  u.sourceFlags = "00";
  room->model.voice.holderId = "user";
  check(glyphCheck("MIC", kMicRect), "Active microphone uses the MIC glyph");
  // The user is still the voice holder here, so both MIC and XMIC would apply. Only that overlap
  // shows which of them wins.
  u.sourceFlags = "00V";
  check(glyphCheck("XMIC", kMicRect), "Voice-muted flag takes priority and uses the XMIC glyph");
  // The holder is cleared before the user is queued, so the hand is tested without the microphone
  // state.
  room->model.voice.holderId.clear();
  room->model.voice.queue = {"user"};
  u.sourceFlags = "00";
  check(glyphCheck("HAND", kMicRect), "Queued user uses the HAND glyph");
  room->model.voice.queue.clear();

  // Each case sets flags and status and names the glyph expected in a box. T alone gives XTEXT and
  // P alone gives XPVT, while "00TP" must give the single combined glyph XTXPV in that same box.
  // With "~" the status number chooses the picture: status 2 expects S2X and status 0 expects S0X.
  const struct {
    const char* flags;
    int status;
    const char* glyph;
    Rect4 rect;
    const char* caption;
  } cases[] = {
      {"00W", 0, "XCAM", kCamRect, "Camera-muted flag renders the XCAM glyph"},
      {"01", 0, "CAM", kCamRect, "Camera source slot 1 selects the CAM glyph"},
      {"02", 0, "CAMP", kCamRect, "Camera source slot 2 selects the CAMP glyph"},
      {"00T", 0, "XTEXT", kTextRect, "Text-muted indicator uses the XTEXT glyph"},
      {"00P", 0, "XPVT", kTextRect, "Private-muted indicator uses the XPVT glyph"},
      {"00TP", 0, "XTXPV", kTextRect, "Text and private mute together use XTXPV"},
      {"00~", 2, "S2X", kStatusRect, "Speaker-muted (~) users show the X variant of their status glyph"},
      {"00~", 0, "S0X", kStatusRect, "Speaker-muted available users show S0X"},
      {"00", 6, "S6", kStatusRect, "Status 6 shows the car glyph in subitem 5"},
  };
  for (const auto& c : cases) {
    // Both fields are written for each case, so none inherits a value from the one before. The
    // last case leaves status 6 behind, which is why both are reset after the loop.
    u.sourceFlags = c.flags;
    u.status = c.status;
    check(glyphCheck(c.glyph, c.rect), c.caption);
  }
  u.sourceFlags = "00";
  u.status = 0;
  // The value is a deadline in ticks, not a flag. A minute ahead keeps it valid while the row is
  // painted.
  room->model.typingUntil["user"] = GetTickCount64() + 60000;
  check(glyphCheck("TYPING", kTextRect), "A typing user shows the TYPING glyph in subitem 4");
  room->model.typingUntil.clear();
  u.status = 7;
  u.sourceFlags = "00~";
  // The second comparison makes sure that S7X and S7 really differ in the pack. If they were the
  // same picture, the first match would say nothing about the mute overlay.
  check(glyphCheck("S7X", kStatusRect) && glyph("S7X", kStatusRect) != glyph("S7", kStatusRect),
        "Airplane status with a muted speaker shows the airplane with the mute overlay");
  u.status = 0;
  u.sourceFlags = "00";
  // The own typing: the fixture is the own user; the window's chat sends the notices (offline:
  // none reaches a server).
  room->chatBrowserAllowed = false;
  const bool built = room->buildFromForm(false) && room->chat;
  // From here the session id equals u.id, so the painted row is the user's own. Until now it was a
  // different id, which kept the own-user case out of the earlier checks.
  room->session.sessionId = "user";
  if (built) room->chat->sendTyping(true);
  check(built && glyphCheck("TYPING", kTextRect), "Our own row shows the typing glyph while we type");
  if (built) room->chat->sendTyping(false);
  check(built && room->model.typingUntil.empty(), "Clearing the composer removes our own typing glyph");
  RoomUser peer;
  peer.id = "private-peer";
  peer.displayName = u"Private peer";
  room->model.openPrivateTab(peer);
  // With a private tab current, the same sendTyping call must take that peer as its target and
  // leave typingUntil, which drives the public rows, empty.
  room->model.currentTab = "private-peer";
  if (built) room->chat->sendTyping(true);
  check(built && room->chat->typing.active && room->chat->typing.target == "private-peer" &&
            room->model.typingUntil.empty(),
        "Private typing is addressed to its peer without activating the public row indicator");
  JsonValue privateTyping;
  parseJson(R"({"type":"typing","private":true,"toUserId":"private-peer","fromUserId":"other","typing":true})",
            privateTyping);
  // Goes straight to the model as if it had been received. It has a sender and typing set to true,
  // so the private mark is what must keep the sender out of typingUntil.
  room->model.handleEvent(privateTyping, false, GetTickCount64());
  check(room->model.typingUntil.empty(), "Private typing packets never mark a Windows room user row");
  room->model.currentTab.clear();
  // Renders the idle row twice. Equal results show that painting is repeatable, so the difference
  // from the TYPING glyph comes from the glyph being absent and not from unstable drawing.
  const auto idle1 = row(kTextRect), idle2 = row(kTextRect);
  check(samePixels(idle1, idle2) && idle1 != glyph("TYPING", kTextRect),
        "The typing glyph disappears once the user stops typing");

  // Two royal members whose portraits may land at the same address: each row shows its own.
  bool portraits = true;
  for (auto [id, url, colour] :
       {std::tuple<const char*, const char*, uint32_t>{"royal-red", "/uploads/first.jpg", 0xFF0000},
        std::tuple<const char*, const char*, uint32_t>{"royal-blue", "/uploads/second.jpg", 0x0000FF}}) {
    // Each picture is allocated, painted and freed within one pass, so the second may get the
    // address of the first. Anything remembered by bitmap address alone would then show red for
    // the blue member.
    auto* picture = new vcl::Bitmap;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 64;
    // A negative height makes the rows run from top to bottom. At 64 by 64 with 32 bits a pixel
    // there is no row padding, so the 4096 pixels can be filled as one array.
    bi.bmiHeader.biHeight = -64;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    uint32_t* bits = nullptr;
    picture->handle = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    picture->width = picture->height = 64;
    if (bits)
      for (int i = 0; i < 4096; ++i) bits[i] = colour | 0xFF000000u;
    RoomUser royal;
    royal.id = id;
    royal.displayName = u"Royal member";
    royal.identityKind = "premium";
    royal.profilePhotoUrl = url;
    // The key comes from the same function that the portrait download handler uses to match users,
    // so the picture is cached where the row painter will look for it.
    const std::string key = userPictureKey(royal);
    room->portraitCache[key] = picture;
    const auto inside = renderRowRegion(*room, royal, nullptr, kPortraitInside);
    // Begins as false when nothing was rendered, so an empty region can't pass. Otherwise all 81
    // pixels of the 9x9 patch must have the fill colour.
    bool every = !inside.empty();
    for (uint32_t p : inside) every = every && p == colour;
    portraits = portraits && every;
    // The entry leaves the cache before the bitmap is freed, so the window can't paint or free it
    // again.
    room->portraitCache.erase(key);
    vcl::deleteBitmap(picture);
  }
  check(portraits, "New royal member renders their own portrait when the previous bitmap object's address is reused");

  // A picture of three rows for a reviewer.
  {
    // Three rows of 40, 48 and 40 pixels use the first 128 of the 136 lines; the rest stays white.
    // All three users are in the model at once, and each call picks one by its index.
    Canvas sheet(414, 136);
    if (sheet.ok()) {
      RoomUser a, b, c;
      a.id = "a";
      a.displayName = u"Protected";
      a.sourceFlags = "00r";
      a.avatar = 3;
      b.id = "b";
      b.displayName = u"Royal styled";
      b.sourceFlags = "00r\xCB\xAB";
      b.nameStyle = 5;
      c.id = "c";
      c.displayName = u"Royal";
      c.sourceFlags = "00r\xCB\xAB";
      room->session.username = "viewer";
      room->model.users = {a, b, c};
      room->paintUserRow(sheet.dc(), RECT{0, 0, 414, 40}, 0, false);
      room->paintUserRow(sheet.dc(), RECT{0, 40, 414, 88}, 1, false);
      room->paintUserRow(sheet.dc(), RECT{0, 88, 414, 128}, 2, false);
      // The PNG is made from the bitmap's memory, so batched drawing must be finished first.
      GdiFlush();
      vcl::saveBitmapPng(sheet.bitmap(),
                         utf8ToUtf16(utf16ToUtf8(std::u16string(reportPath.begin(), reportPath.end())) + ".rows.png"));
    }
  }
  room.reset();
  return finish(report);
}

int roomPresentationTest(const std::wstring& reportPath, const RoomSelfTestPhases& more) {
  FILE* file = openReport(reportPath);
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  // The test changes process-wide settings. They are copied here and put back after the inner
  // block, when the window that ran under the changed values is already destroyed.
  const Settings saved = app::settings;
  app::settings.soundAlerts = false;
  app::settings.noAdminNotices = false;
  app::settings.chatFontSize = 18;
  {
    RoomWin room;
    room.session.sessionId = "presentation-session";
    room.session.username = "Viewer<Name>";
    room.session.role = "member";
    room.session.roomName = u"Presentation fixture";
    const bool built = room.buildFromForm(false);
    RoomUser caption;
    caption.id = "caption-fixture";
    caption.profileMood = u"حالة ملكية";
    caption.identityKind = "premium";
    caption.nameStyle = 2;
    // The decorations map remembers a user's look by id. parseRoomUser receives a pointer to it,
    // so a packet that leaves out fields can still give a fully decorated user.
    room.model.decorations[caption.id] = caption;

    JsonValue partial;
    parseJson(R"({"id":"caption-fixture","username":"Royal","role":"member"})", partial);
    // This packet has no profileMood at all. A missing field means unchanged, so the caption must
    // come from the map.
    const RoomUser kept = parseRoomUser(partial, &room.model.decorations);
    testCheckNoFlush(report, kept.profileMood == caption.profileMood,
                     "Partial reconnect/user updates preserve a Royal caption instead of erasing it");
    JsonValue cleared;
    parseJson(
        R"({"id":"caption-fixture","username":"Royal","role":"member","profileMood":"","identity":null,"nameStyle":0})",
        cleared);
    // Here the fields are present but empty, null or zero, which means cleared. A field's
    // presence, not its value, makes the difference from the packet above.
    const RoomUser first = parseRoomUser(cleared, &room.model.decorations);
    RoomUser second = first;
    // Parses again through the same map to see that the old look doesn't come back from it on the
    // next packet. If the first parse kept the caption, second stays a plain copy and the check
    // fails on the first condition anyway.
    if (first.profileMood.empty()) second = parseRoomUser(cleared, &room.model.decorations);
    testCheckNoFlush(report, first.profileMood.empty() && second.identityKind.empty(),
                     "An explicit empty caption or removed profile still clears the old Royal appearance");
    testCheckNoFlush(report, built, "Room presentation builds offline from resources");
    // The further checks need a complete window, so a failed build is reported once above and they
    // are skipped. The optional phase runs last, on the window as the others left it.
    if (built) {
      roomMenuPresentationChecks(room, report);
      roomRosterPresentationChecks(room, report);
      pickerPresentationChecks(report, room);
      runChatPresentationChecks(room, report);
      if (more) more(room, report, reportPath);
    }
  }
  app::settings = saved;
  return finish(report);
}

namespace {

// A reply that did arrive over the network. jsonOk follows from the body, so an HTML page gives
// false even with a normal status. A default net::Reply is used in the tests below for the
// opposite case, where the transport itself failed.
net::Reply fixtureReply(int status, const std::string& body) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = parseJson(body, r.json);
  return r;
}

// A new talk floor for the window in the room's talk part, which the test adds (its floor never
// connects against the dead address).
void testMakeTalkFloor(RoomWin& room) {
  if (!room.talk) room.features.add(std::make_unique<RoomTalk>(room));
  // Tests room.talk again because it is not assigned here: adding the part is what has to set it.
  if (room.talk) room.talk->startFloor();
}

// Closes the windows' talk floors and waits for their media teardowns.
void closeTalkFloors(std::initializer_list<RoomWin*> rooms) {
  // Closes all the floors first and then waits once for their teardowns. Null windows and windows
  // without a talk part are skipped, so it can be called with a partly prepared set.
  for (RoomWin* room : rooms)
    if (room && room->talk) room->talk->closeTalkFloor();
  drainMediaTeardowns();
}

}  // namespace

int roomReconnectSelfTest(const std::wstring& reportPath, const ReconnectSelfTestPhases& more) {
  FILE* file = openReport(reportPath);
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheck(report, pass, caption); };
  net::init();
  net::setBaseUrl("http://127.0.0.1:9");  // nothing answers: every request fails in transport

  auto r1 = std::make_unique<RoomWin>();
  // These values come back in the re-login phase, where the body built from them must match field
  // for field. Changing one here means changing the expected body there as well.
  r1->session.sessionId = "reconnect-fixture-session-1";
  r1->session.roomKey = "RKTEST";
  r1->session.username = "Reconnect fixture";
  r1->session.clientId = "fixture-device";
  r1->session.roomSecret = "Lake-Meadow";
  r1->session.nameSecret = "Tree-Canyon";
  r1->session.loginMode = LoginMode::Registered;
  const bool built = r1->buildFromForm(false);
  check(built, "Room and reconnect panel build offline");
  // Later phases use the composer without testing it, so the test ends here with 1 when it is
  // missing. The window is destroyed before the network is shut down, as at the regular end.
  if (!built || !r1->composer) {
    fclose(file);
    r1.reset();
    net::shutdown();
    return 1;
  }

  // Public typing marks.
  auto replay = [&](RoomWin& room, const char* text) {
    JsonValue event;
    parseJson(text, event);
    room.model.handleEvent(event, false, GetTickCount64());
  };
  replay(*r1, R"({"type":"typing","typing":true,"fromUserId":"mobile-typing"})");
  {
    const uint64_t now = GetTickCount64();
    // The deadline must lie in the future but at most 8000 ms from now. A longer one would leave
    // the mark standing too long after a lost stop packet.
    auto it = r1->model.typingUntil.find("mobile-typing");
    check(it != r1->model.typingUntil.end() && it->second > now && it->second <= now + 8000,
          "A public typing packet creates a short-lived indicator");
  }
  replay(*r1, R"({"type":"typing","typing":false,"fromUserId":"mobile-typing"})");
  check(!r1->model.typingUntil.count("mobile-typing"), "An idle packet clears the sender's row immediately");
  replay(*r1, R"({"type":"typing","typing":true,"fromUserId":"mobile-typing"})");
  // Moves the deadline one millisecond into the past instead of waiting for it to run out. The
  // housekeeping call is then what has to remove the entry.
  r1->model.typingUntil["mobile-typing"] = GetTickCount64() - 1;
  r1->onHousekeepingTick();
  check(!r1->model.typingUntil.count("mobile-typing"),
        "Window timer removes a stale indicator when a stop packet is lost");

  // No local flood lock: eight texts queue one after another while one is in flight.
  r1->session.sendText = r1->session.sendPublic = true;
  // Marks a send as being in flight, so the texts stay in the queue and can be counted there.
  r1->chat->queue.setSending(true, GetTickCount64());
  bool allQueued = true;
  // The send stands before && on purpose. With allQueued first, one refusal would skip the
  // remaining sends and the count of eight would mean nothing.
  for (int i = 0; i < 8; ++i)
    allQueued = r1->chat->sendChatMessage(u"Offline burst " + utf8ToUtf16(std::to_string(i)), "", false) && allQueued;
  check(allQueued && r1->chat->queue.queued().size() == 8 && r1->pnlNoFlood && !r1->pnlNoFlood->Visible,
        "Consecutive messages never invoke the removed local Anti-Flood banner or its five-message lock");
  // The queue is emptied before the in-flight mark is dropped, so no test text is waiting when
  // sending becomes possible again.
  r1->chat->queue.clear();
  r1->chat->queue.setSending(false);

  // The composer holds 350 characters outside the Basic Multilingual Plane, and they go as one text.
  if (r1->composer->hwnd) {
    std::u16string wide;
    // This character takes two UTF-16 units, so 350 of them make 700. A limit counted in units
    // would cut the text after 175 characters.
    for (int i = 0; i < 350; ++i) wide += u"\U0001F642";
    r1->composer->setText(u"");
    const std::wstring typed(wide.begin(), wide.end());
    // Inserts through the edit control's own message, as entered text would be, and then compares
    // the composer's whole content with what was sent.
    SendMessageW(r1->composer->hwnd, EM_REPLACESEL, 0, LPARAM(typed.c_str()));
    check(r1->composer->text() == wide, "Native composer holds 350 supplementary Unicode characters");
    r1->chat->queue.setSending(true, GetTickCount64());
    const bool queued = r1->chat->sendComposerText();
    check(queued && r1->chat->queue.queued().size() == 1, "Public composer accepts the exact 350-character boundary");
    r1->chat->queue.clear();
    r1->chat->queue.setSending(false);
  }

  // The composer's counter: shown for more than one line, a line break counting once.
  r1->composer->setText(u"line1\r\nline2");
  r1->chat->layoutComposer();
  vcl::Ctl* counter = r1->form->findByName("IvraComposerCounter");
  check(counter && counter->Visible && counter->Caption == u"11/350", "Expanded composer shows the exact character count");
  r1->composer->setText(u"Unsent private draft");
  r1->chat->layoutComposer();
  check(counter && !counter->Visible, "Single-line composer hides the counter");

  // A peer who leaves keeps the private tab, its text and a read-only state.
  {
    RoomUser peer;
    peer.id = "departing-peer";
    peer.username = "Departing peer";
    peer.displayName = u"Departing peer";
    r1->model.users.push_back(peer);
    PrivateTab* tab = r1->model.openPrivateTab(peer);
    ChatMsg row;
    row.body = u"Text stays after room departure";
    if (tab) r1->model.addChatMessage(tab->key, row);
    // The peer's tab is the current one and a first state counts as received, so the delta below
    // reaches a room that is already running.
    r1->model.currentTab = "departing-peer";
    r1->model.haveSnapshot = true;
    const bool notices = r1->settings.roomNotices;
    // Switched off for just this one reply, to show that the leave notice still gets its row in
    // public chat. The earlier value is put back right after it.
    r1->settings.roomNotices = false;
    r1->onStateReply(fixtureReply(200, R"({"ok":true,"delta":true,"events":[{"type":"presence","action":"left",)"
                                       R"("user":{"id":"departing-peer","username":"Departing peer"}}],"cursor":3})"));
    r1->settings.roomNotices = notices;
    const auto& rows = r1->model.publicRows;
    check(!rows.empty() && rows.back().body.find(u"Departing peer") != std::u16string::npos,
          "Disabling room sounds keeps the leave notice in public chat");
    // Looks the tab up again by its key, since handling the reply may have changed the list of
    // tabs. It must still be current, carry both marks for a departed peer and keep its last row.
    tab = r1->model.findPrivateTab("departing-peer");
    check(tab && r1->model.currentTab == "departing-peer" && tab->peerGone && tab->detached && !tab->rows.empty() &&
              tab->rows.back().body == u"Text stays after room departure",
          "A peer leaving the room keeps the same private tab, text, and read-only state");
    // Goes through the port, so the features are told and the model is changed in the same way as
    // for the other subsystems.
    r1->port().closeConversation("departing-peer", true);
    check(!r1->model.findPrivateTab("departing-peer") && r1->model.currentTab.empty(),
          "Explicit close removes the retained private tab");
    // Back to the state before the first snapshot, so later phases don't inherit the snapshot mark
    // or the cursor of 3.
    r1->model.haveSnapshot = false;
    r1->model.cursor = 0;
  }

  // Two logins in one room: the speaker mute belongs to each. Each has its talk floor (against the
  // dead address it never connects) and its voice enabled, so a re-login builds a new floor.
  r1->composer->setText(u"Unsent private draft");
  ChatMsg kept;
  kept.body = u"Retained history";
  r1->model.addChatMessage("", kept);
  r1->model.welcomeShown = true;
  // Taken after the retained row is added. Three later checks compare with this number to show
  // that neither the re-login nor the following states add or lose history.
  const size_t publicRows = r1->model.publicRows.size();
  r1->loop.entered = true;
  testMakeTalkFloor(*r1);
  // Mutes the first window only. The second gets its own floor and stays as built, so a mute
  // shared by room would show up in the check that follows.
  if (r1->talk && r1->talk->floor()) r1->talk->floor()->toggleSpeakerMute();
  auto r2 = std::make_unique<RoomWin>();
  r2->session.sessionId = "reconnect-fixture-session-r2";
  r2->session.roomKey = r1->session.roomKey;
  r2->session.username = "Second name";
  if (!r2->buildFromForm(false)) {
    fclose(file);
    // The first window already has a running floor here, so it must be closed and its teardown
    // awaited before the windows and then the network go away.
    closeTalkFloors({r1.get()});
    r2.reset();
    r1.reset();
    net::shutdown();
    return 1;
  }
  r2->model.welcomeShown = true;
  r2->loop.entered = true;
  testMakeTalkFloor(*r2);
  check(r1->speakerMuted && !r2->speakerMuted, "Speaker mute belongs to each login even in the same room");

  // A long transport outage.
  for (int i = 0; i < 305; ++i) r1->onStateReply(net::Reply());
  check(!r1->loop.ended && r1->loop.reconnecting && r1->loop.failureCount == 305,
        "A prolonged transport outage keeps retrying instead of ending the room");
  check(r1->pnlReconnect && r1->pnlReconnect->Visible && r1->reconnectMarquee && r1->reconnectMarquee->Visible,
        "Reconnect strip and marquee are visible during outage");
  check(r1->lblAttempts && r1->lblAttempts->Caption == u"305",
        "Reconnect count remains exact beyond the old 300 reference");
  {
    // Joins position and phase into one number, so a change in either counts as movement even if
    // the position happens to be the same.
    const int before = r1->reconnectMarquee ? r1->reconnectMarquee->Position + r1->reconnectMarquee->phase * 1000 : 0;
    // Delivers the timer message directly, so this check depends neither on waiting nor on a real
    // timer.
    if (r1->form->hwnd) SendMessageW(r1->form->hwnd, WM_TIMER, kReconnectTimer, 0);
    const int after = r1->reconnectMarquee ? r1->reconnectMarquee->Position + r1->reconnectMarquee->phase * 1000 : 0;
    check(r1->reconnectMarquee && r1->reconnectMarquee->running && before != after,
          "Reconnect animation timer advances the red strip");
  }
  // Statuses that can pass by themselves must not end the session, even with a well-formed error
  // body. The 403 after them carries HTML, so it doesn't parse as JSON and can't be taken for the
  // server's own refusal.
  for (int status : {408, 425, 429, 502}) r1->onStateReply(fixtureReply(status, R"({"ok":false,"error":"temporary"})"));
  r1->onStateReply(fixtureReply(403, "<html>temporary gateway page</html>"));
  check(!r1->loop.ended && r1->loop.reconnecting,
        "Timeout, throttling and gateway pages never expel an existing session");
  {
    const int before = r1->reconnectMarquee ? r1->reconnectMarquee->Position + r1->reconnectMarquee->phase * 1000 : 0;
    const uint64_t until = GetTickCount64() + 220;
    // Real timer messages arrive only while the thread pumps its queue, so a plain sleep of 220 ms
    // would show no movement. The short sleep keeps the loop from using a whole processor.
    while (GetTickCount64() < until) {
      vcl::pumpPendingMessages();
      Sleep(5);
    }
    const int after = r1->reconnectMarquee ? r1->reconnectMarquee->Position + r1->reconnectMarquee->phase * 1000 : 0;
    check(before != after, "Real window timer keeps reconnect animation moving while network requests are pending");
  }
  r1->form->snapshot(std::u16string(reportPath.begin(), reportPath.end()) + u".reconnecting.png");
  // The body says that the session is unknown and has no "ended" object. That combination asks for
  // a new login; the same status and error with such an object ends the session in the last phase.
  r1->onStateReply(fixtureReply(401, R"({"ok":false,"error":"room-session-expired"})"));
  check(!r1->loop.ended && r1->loop.reloginPending && r1->loop.reconnecting,
        "Unknown session after server restart requests fresh login");

  // The re-login body: this window's credentials, whatever the global settings say now.
  {
    const Settings kept = app::settings;
    // The global settings now name another device, user and login mode. If the body took any of
    // them from there instead of from the session, the comparisons below would fail.
    app::settings.clientId = "other-global-device";
    app::settings.username = u"Another window";
    app::settings.loginMode = LoginMode::Guest;
    // A stale saved record of the same name and room, with other secrets.
    wchar_t dataDir[8] = {};
    // Only asks whether the variable has a value. When the path is longer than 8 characters the
    // function returns the size it needs, which is also above zero, so the small buffer is enough.
    const bool isolated = GetEnvironmentVariableW(L"IVRA_DATA_DIR", dataDir, 8) > 0;
    bool stored = false;
    // The conflicting record is stored only when the data directory is redirected, so that a run
    // with the user's own data doesn't overwrite a saved login.
    if (isolated) {
      SavedLogin stale;
      stale.username = u"Reconnect fixture";
      stale.roomKey = "RKTEST";
      stale.mode = 2;
      stale.roomSecret = u"Stale-Room";
      stale.nameSecret = u"Stale-Name";
      stored = storeSavedLogin(stale);
    }
    const std::string body = r1->loop.buildReloginBody();
    JsonValue parsed;
    const bool ok = parseJson(body, parsed);
    check(ok && parsed.getString("roomKey") == "RKTEST" && parsed.getString("username") == "Reconnect fixture" &&
              parsed.getString("clientId") == "fixture-device",
          "Reconnect preserves current room, exact username and device identity");
    // Compares the whole body as text with what the normal login builder makes from the same
    // values, so an extra field or another order would show as well.
    check(body == buildLoginBody("RKTEST", "Reconnect fixture", LoginMode::Registered, r1->session.avatar,
                                 "fixture-device", "Lake-Meadow", "Tree-Canyon", ""),
          "Reconnect uses the existing registered-name and room-password login contract");
    check(ok && parsed.getString("password") == "Lake-Meadow" && parsed.getString("password2") == "Tree-Canyon" &&
              parsed.getNumber("mode") == 2,
          "Other windows and a stale same-name saved record cannot replace this session's submitted secrets or mode");
    // Removes the record only if this test stored it, then puts the global settings back for the
    // phases that follow.
    if (stored) forgetSavedLogin("RKTEST", u"Reconnect fixture");
    app::settings = kept;
  }

  // Re-login replies.
  r1->onReloginReply(net::Reply());
  check(r1->loop.reloginPending && !r1->loop.ended, "Failed relogin remains retryable");
  r1->onReloginReply(fixtureReply(503, R"({"ok":false,"error":"unavailable"})"));
  check(r1->loop.reloginPending && !r1->loop.ended, "Server maintenance remains retryable");
  for (int status : {408, 425, 429}) r1->onReloginReply(fixtureReply(status, R"({"ok":false,"error":"temporary"})"));
  r1->onReloginReply(fixtureReply(403, "<html>captive portal</html>"));
  check(r1->loop.reloginPending && !r1->loop.ended && r1->loop.modalDepth == 0,
        "Relogin survives transient HTTP failures without showing a blocking login alert");
  // The first successful answer. It brings a new session id and drops the snapshot mark, so the
  // next full state counts as a first one; the draft and the chat rows stay untouched.
  r1->onReloginReply(fixtureReply(200, R"({"ok":true,"sessionId":"reconnect-fixture-session-2","role":"member"})"));
  check(r1->session.sessionId == "reconnect-fixture-session-2" && !r1->loop.reloginPending && !r1->model.haveSnapshot,
        "Successful relogin replaces the expired session and resets the event cursor");
  check(r1->composer->text() == u"Unsent private draft" && r1->model.publicRows.size() == publicRows,
        "Reconnect preserves unsent text and existing history");
  // The poll that the re-login sent is in flight (and fails against port 9); its reply would be
  // for the new id. A reply carrying the old id is dropped without effect.
  r1->onPollReply(fixtureReply(200, R"({"ok":true,"delta":false,"users":[{"id":"stale","username":"Stale"}]})"),
                  "reconnect-fixture-session-1");
  check(r1->model.findUser("stale") == nullptr, "A state reply sent under the expired session is dropped");
  // The snapshot mark is unset, so the event in this first state is old history: it adds no row,
  // while the cursor still moves to 9.
  r1->onStateReply(fixtureReply(
      200, R"({"ok":true,"session":{"role":"member"},"room":{"settings":{}},"users":[],)"
           R"("events":[{"type":"message","text":"Historical replay"}],"cursor":9})"));
  check(!r1->loop.reconnecting && r1->model.haveSnapshot && r1->model.cursor == 9 &&
            r1->model.publicRows.size() == publicRows,
        "Fresh state hides reconnect strip and skips duplicate history");

  // R2: an expired session, a new one, and a first state of its own.
  r2->onStateReply(fixtureReply(401, R"({"ok":false,"error":"room-session-expired"})"));
  r2->onReloginReply(fixtureReply(200, R"({"ok":true,"sessionId":"reconnect-fixture-session-r2b","role":"member"})"));
  r2->onStateReply(
      fixtureReply(200, R"({"ok":true,"session":{"role":"member"},"room":{"settings":{}},"users":[],"cursor":9})"));
  // Looks at the mute flag, the button and a living floor together, since a new floor could start
  // unmuted while the button still showed the old state.
  check(r1->speakerMuted && r1->btnMute && r1->btnMute->Down && r1->talk && r1->talk->floor(),
        "Mute and its button survive recreating voice after relogin");
  check(r2->session.sessionId == "reconnect-fixture-session-r2b" && !r2->speakerMuted,
        "The second login keeps its independently unmuted state after relogin");
  check(r2->model.haveSnapshot && !r2->loop.reconnecting && r1->session.sessionId == "reconnect-fixture-session-2",
        "A second window's re-login replaces only its own session");

  // A light delta keeps the microphone and its queue.
  r1->model.voice.holderId = "retained-speaker";
  r1->model.voice.queue.push_back("queued-speaker");
  r1->model.voice.unlimited = true;
  r1->onStateReply(fixtureReply(
      200, R"({"ok":true,"delta":true,"events":[],"cursor":10,"stateTag":"fixture-digest","pollWaitMs":15000})"));
  const auto& queue = r1->model.voice.queue;
  check(r1->model.cursor == 10 && r1->model.voice.holderId == "retained-speaker" && r1->model.voice.unlimited &&
            std::find(queue.begin(), queue.end(), "queued-speaker") != queue.end(),
        "An unchanged lightweight state keeps the active microphone and queue without rebuilding roster state");
  check(r1->model.publicRows.size() == publicRows && r1->loop.stateTag == "fixture-digest",
        "Delta state advances only its cursor and digest without duplicating history");

  // The subsystems' phases need R1 still in its room.
  if (more) more(*r1, report, reportPath);

  // A kick that arrives as the end of the session: its text, no re-login.
  r1->onStateReply(fixtureReply(
      401, R"({"ok":false,"error":"room-session-expired","ended":{"action":"kick","origin":"server","by":"rami"}})"));
  check(r1->loop.ended && !r1->loop.reloginPending && r1->model.endReason == u"You were kicked from the room by rami",
        "A kick ends the session with the kicker's name and no silent re-login");

  // Tear-down: the talk floors close and their media teardowns finish before the summary.
  closeTalkFloors({r1.get(), r2.get()});
  writeTestSummary(report);
  fclose(file);
  r2.reset();
  r1.reset();
  vcl::pumpPendingMessages();
  net::shutdown();
  return failed ? 1 : 0;
}

}  // namespace app
