/*
 * Checks the room window's menus, font tools, roster and voice display by driving real toolkit
 * controls and reading back what they show. The owner-draw check builds its own small menu and
 * reports in a string, while the font tools check builds a whole room and writes a report file.
 * The two presentation checks work on a room their caller has built: they put fixture users or
 * JSON snapshots into its model, run the same handlers the window uses, then compare controls,
 * model and pixels. They share that room's session, capabilities and user list, so blocks put back
 * or clear what they change. The voice and roster blocks build on the snapshots before them, so
 * their order matters.
 */
#include "room_window/room_menu_selftests_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "login/room_info.h"
#include "resources/language.h"
#include "room_chat/chat_composer.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/emoji_resource_checks_win32.h"
#include "room_chat/font_tools.h"
#include "room_state/room_menus.h"
#include "room_state/room_user.h"
#include "room_state/user_list.h"
#include "room_window/font_panel_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_menus_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/scroll_ctl.h"
#include "toolkit/tab_set.h"

namespace app {

namespace {

// Asks the toolkit for an item's size as Windows would through WM_MEASUREITEM. The width is
// returned and the height comes back through the reference.
UINT measure(vcl::MenuDrawData* data, UINT& height) {
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_MENU;
  mis.itemData = ULONG_PTR(data);
  vcl::measureMenuItem(&mis);
  height = mis.itemHeight;
  return mis.itemWidth;
}

// Draws one item into a 160 x 28 row and samples it at half height near the right end, where the
// row's background is expected and not its caption. The DC needs a colour bitmap of at least that
// size selected.
COLORREF drawnPixel(vcl::MenuDrawData* data, HDC dc, bool selected) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_MENU;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = selected ? ODS_SELECTED : 0;
  dis.hDC = dc;
  dis.rcItem = RECT{0, 0, 160, 28};
  dis.itemData = ULONG_PTR(data);
  vcl::drawMenuItem(&dis);
  return GetPixel(dc, 145, 14);
}

}  // namespace

// Builds a menu of a room item, a separator and an item without handler names. The first two must
// get draw data, and the third must stay a regular system item. Returns the result and fills text
// with the measured values, also on failure.
bool runOwnerDrawMenuSelfTest(std::string& text) {
  auto form = std::make_unique<vcl::Form>();
  form->name = "TFRMMAIN";
  form->resourceName = "TFRMMAIN";
  form->Color = 0x6E32A0;
  auto menu = std::make_unique<vcl::PopupMenu>();
  menu->ownerForm = form.get();
  vcl::MenuItem* room = menu->addItem(u"Room item", -1, nullptr);
  room->onDrawItemName = "MenuDrawItem";
  room->onMeasureItemName = "MenuItem1MeasureItem";
  vcl::MenuItem* separator = menu->addSeparator();
  separator->separator = true;
  separator->onDrawItemName = "MenuDrawItem";
  separator->onMeasureItemName = "MenuItem1MeasureItem";
  menu->addItem(u"System profile action", -1, nullptr);

  auto build = std::make_unique<vcl::MenuBuild>();
  HMENU native = build->buildMenu(*menu, GetDesktopWindow());
  // From here on ok is only ever narrowed, so one failure sticks while the later measurements
  // still reach the text.
  bool ok = native != nullptr && build->drawData.size() == 2;
  auto ownerDrawn = [&](UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // Asks for the item type alone, by position, since the items here are told apart by their
    // place: 0 is the room item and 2 the plain one.
    info.fMask = MIIM_FTYPE;
    return GetMenuItemInfoW(native, position, TRUE, &info) && (info.fType & MFT_OWNERDRAW) != 0;
  };
  ok = ok && ownerDrawn(0) && !ownerDrawn(2);

  UINT rowHeight = 0, rowWidth = 0, separatorHeight = 0;
  COLORREF selectedPixel = 0;
  HDC screen = GetDC(nullptr);
  HDC dc = screen ? CreateCompatibleDC(screen) : nullptr;
  // Made from the screen DC on purpose: a bitmap compatible with a fresh memory DC would be
  // monochrome, and the colour comparisons below would fail.
  HBITMAP bitmap = screen ? CreateCompatibleBitmap(screen, 160, 28) : nullptr;
  HGDIOBJ old = dc && bitmap ? SelectObject(dc, bitmap) : nullptr;
  if (build->drawData.size() == 2) {
    vcl::MenuDrawData* roomData = build->drawData[0].get();
    rowWidth = measure(roomData, rowHeight);
    ok = ok && rowHeight == 28 && rowWidth > 30;
    // Without its measure handler name the same row must come out 30 pixels narrower, for instance
    // 90 instead of 120. The name is put back before drawing so the item is whole again.
    room->onMeasureItemName.clear();
    UINT ignored = 0;
    const UINT plainWidth = measure(roomData, ignored);
    ok = ok && plainWidth + 30 == rowWidth;
    room->onMeasureItemName = "MenuItem1MeasureItem";
    measure(build->drawData[1].get(), separatorHeight);
    ok = ok && separatorHeight == 3;
    if (dc && bitmap) {
      selectedPixel = drawnPixel(roomData, dc, true);
      // A selected row must take the highlight colour worked out for the owner form, and an
      // unselected one the system's menu colour.
      ok = ok && selectedPixel == vcl::menuHighlightColor(form.get());
      ok = ok && drawnPixel(roomData, dc, false) == GetSysColor(COLOR_MENU);
    } else {
      ok = false;
    }
  }
  LOGFONTW lf{};
  // Checks that the menu font is 10 points at the DC's own resolution: at 96 dots per inch the
  // expected height is -13, the negative sign meaning character height.
  const bool fontRead = dc && GetObjectW(vcl::menuItemFont(10), sizeof lf, &lf) != 0;
  ok = ok && fontRead && std::wstring(lf.lfFaceName) == L"Tahoma" &&
       lf.lfHeight == -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);

  text = std::string(ok ? "PASS" : "FAIL") + " native-system-item=regular room-row=" + std::to_string(rowHeight) +
         " separator=" + std::to_string(separatorHeight) + " room-width=" + std::to_string(rowWidth) +
         " font=Tahoma10pt selection=" + std::to_string(unsigned(selectedPixel));

  // The bitmap is deselected first because GDI does not delete one that is still selected into a
  // DC. The native menu goes before build, whose draw data its items refer to, and the menu and
  // its owner form go last.
  if (old) SelectObject(dc, old);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (screen) ReleaseDC(nullptr, screen);
  if (native) DestroyMenu(native);
  build.reset();
  menu.reset();
  form.reset();
  return ok;
}

namespace {

// Runs the click handler of the named control of form; a missing control or handler fails.
void clickControl(const TestReport& report, vcl::Form* form, const char* name) {
  // A click that finds its handler adds no check of its own; the caller checks the effect. If
  // form, control or handler is missing, the control's name becomes the caption of a failed check.
  vcl::Ctl* c = form ? form->findByName(name) : nullptr;
  if (c && c->onClick) {
    c->onClick(c);
    return;
  }
  testCheckNoFlush(report, false, name);
}

// Reads the font from the edit's window, not from the settings, so it proves that a style change
// reached the control. A missing window or font gives false whatever styles are asked for.
bool fontIs(HWND edit, bool bold, bool italic, bool underline) {
  LOGFONTW lf{};
  HFONT f = edit ? HFONT(SendMessageW(edit, WM_GETFONT, 0, 0)) : nullptr;
  if (!f || !GetObjectW(f, sizeof lf, &lf)) return false;
  return (lf.lfWeight >= FW_BOLD) == bold && (lf.lfItalic != 0) == italic && (lf.lfUnderline != 0) == underline;
}

// The shared toolbar pictures of the room form.
vcl::ImageList* sharedToolbarList() {
  // The list is looked up under two form names and then without one, and the first hit wins.
  if (vcl::ImageList* l = vcl::findImageList("FrmMain.txtbarIL")) return l;
  if (vcl::ImageList* l = vcl::findImageList("TFRMMAIN.txtbarIL")) return l;
  return vcl::findImageList("txtbarIL");
}

}  // namespace

// Runs the font tools on a room built without entering it. Returns 2 when the run could not start,
// 1 when a check failed and 0 when all passed.
int fontToolsSelfTest(const std::wstring& reportPath) {
  const wchar_t* dataDir = _wgetenv(L"IVRA_DATA_DIR");
  // The run saves and reloads settings several times, so it starts only when a data folder is
  // named in the environment.
  if (!dataDir || !*dataDir) return 2;
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };
  // Copied before the room exists, because the clicks below write through to the application's
  // settings; the copy is put back and saved at the end.
  const Settings saved = app::settings;
  {
    auto room = std::make_unique<RoomWin>();
    room->session.sessionId = "font-tools";
    room->session.role = "member";
    const bool built = room->buildFromForm(false);
    check(built && room->fontPanel, "Load font control resources");
    if (built && room->fontPanel) {
      vcl::Form* form = room->form.get();
      FontPanel& tools = *room->fontPanel;
      HWND composer = room->composer ? room->composer->hwnd : nullptr;

      // White is stored the way an earlier choice would have left it; applying the font must turn
      // it into 0, both in the setting and on the composer.
      room->settings.msgColor = 0xFFFFFF;
      tools.applyComposerFont();
      check(room->settings.msgColor == 0 && room->composer->Font.color == 0,
            "Previously saved white text cannot remain invisible");
      check(!isReadableTextColor(0xF7F7F7) && isReadableTextColor(0x696F20),
            "Near-white is blocked while the room's green remains usable");

      ChatView* chatView = room->chat ? room->chat->view : nullptr;
      room->settings.chatFont = u"Courier New";
      tools.applyComposerFont();
      check(chatView && chatView->fontFace == u"Courier New" && room->composer->Font.name == u"Courier New",
            "Chat rows and composer take the chosen font face");
      room->settings.chatFont.clear();
      tools.applyComposerFont();
      check(chatView && chatView->fontFace == u"Tahoma", "An empty font face falls back to Tahoma");

      // Here -1 stands for no colour chosen. The expected colour is read from the composer's
      // parent, so the check holds whatever colour the form resource uses.
      room->settings.msgColor = -1;
      tools.applyComposerFont();
      const vcl::Ctl* composerParent = room->composer->parent;
      check(composerParent && room->composer->Font.color == composerParent->effectiveFont().color,
            "An unset message colour gives the composer its inherited colour");
      vcl::Ctl* bar = form->findByName("txtBar");
      // Two lines of text make the bar height depend on both line count and font size. The height
      // at 10 points is read before the size goes to 20, since the same bar is laid out again.
      room->composer->setText(u"first line\r\nsecond line");
      room->settings.chatFontSize = 10;
      tools.applyComposerFont();
      const int smallBar = bar ? bar->height() : 0;
      room->settings.chatFontSize = 20;
      tools.applyComposerFont();
      check(bar && room->composer->lineCount() == 2 && smallBar == composerBarHeight(2, 10) &&
                bar->height() == composerBarHeight(2, 20),
            "A new message font size lays the composer bar out again");
      // Empties the composer and returns to 10 points, so the size checks below do not start from
      // the two-line layout.
      room->composer->setText(u"");
      room->settings.chatFontSize = 10;
      tools.applyComposerFont();

      room->settings.chatFontSize = 10;
      // The size is set in the room's settings but read from the application's, so each click must
      // also carry the new value over. From 10 one step gives 8, and the next must stay at 8.
      clickControl(report, form, "btnFS3");
      check(app::settings.chatFontSize == 8, "Smaller uses two-point step");
      clickControl(report, form, "btnFS3");
      check(app::settings.chatFontSize == 8, "Smaller stops at eight-point minimum");
      // Starts one step below the upper end: 28 becomes 30, and a further click must leave it
      // there.
      room->settings.chatFontSize = 28;
      clickControl(report, form, "btnFS1");
      check(app::settings.chatFontSize == 30, "Larger reaches thirty-point maximum");
      clickControl(report, form, "btnFS1");
      check(app::settings.chatFontSize == 30, "Larger stops at thirty points");
      clickControl(report, form, "btnFS2");
      check(app::settings.chatFontSize == 10, "Reset restores ten points");
      LOGFONTW lf{};
      HFONT f = composer ? HFONT(SendMessageW(composer, WM_GETFONT, 0, 0)) : nullptr;
      // The expected height is worked out at a fixed 96 dots per inch: 10 points give -13.
      check(f && GetObjectW(f, sizeof lf, &lf) && lf.lfHeight == -MulDiv(10, 96, 72),
            "Composer receives the selected point size");

      // All three styles start off, so one click each must turn them all on. The second click on
      // bold then shows that a toggle leaves the other two alone.
      room->settings.msgBold = room->settings.msgItalic = room->settings.msgUnderline = false;
      clickControl(report, form, "btnBold");
      clickControl(report, form, "btnItalic");
      clickControl(report, form, "btnUnderLine");
      check(fontIs(composer, true, true, true), "Three formatting toggles update composer independently");
      clickControl(report, form, "btnBold");
      check(!app::settings.msgBold && app::settings.msgItalic && app::settings.msgUnderline,
            "Turning bold off preserves italic and underline");

      // Opens the panel. The strip inside it has a visibility of its own, which btn2 switches,
      // while toggle() shows and hides the panel as a whole.
      tools.toggle();
      vcl::Ctl* strip = form->findByName("xpnl1");
      vcl::Panel* panel = form->findPanel("Panel6");
      check(strip && panel && strip->Visible && panel->Visible && !panel->ShowCaption,
            "Font panel opens without development caption");
      // The strip's right and bottom edges, its offset plus its size, must lie within the panel;
      // otherwise the last button would be cut off.
      check(strip && panel && panel->width() >= strip->left() + strip->width() &&
                panel->height() >= strip->top() + strip->height(),
            "Entire font strip fits without clipping the increase button");
      clickControl(report, form, "btn2");
      check(strip && !strip->Visible, "Font toolbar button closes its strip");
      clickControl(report, form, "btn2");
      check(strip && strip->Visible, "Font toolbar button reopens its strip");

      tools.toggle();
      check(panel && !panel->Visible, "Selecting Font Settings again dismisses its panel");
      // Opened once more so that Escape has something to close. A true result means the form's key
      // handler used the key up, so it goes no further.
      tools.toggle();
      const bool consumed = form->onFormKeyDown && form->onFormKeyDown(VK_ESCAPE);
      check(consumed && panel && !panel->Visible, "Escape dismisses font tools without leaving the room");

      app::settings.chatFontSize = 30;
      app::saveSettings();
      // Memory is set to a different size between saving and loading, so the 30 read back can only
      // have come from the store.
      app::settings.chatFontSize = 10;
      app::loadSettings();
      check(app::settings.chatFontSize == 30, "Maximum persists across settings reload");

      // The settings window edits a draft with the same three buttons; its form is loaded alone
      // (the room form stands in when this build's pack has no settings form).
      auto settingsForm = std::make_unique<vcl::Form>();
      const bool settingsLoaded =
          settingsForm->loadFromPack("TFRMPROFILE", nullptr) || settingsForm->loadFromPack("TFRMMAIN", nullptr);
      check(settingsLoaded, "Load settings font controls");
      const bool underline = app::settings.msgUnderline;
      int draft = 10, changes = 0;
      // The draft is changed through a reference and each change is counted. The clicks below
      // trace as 10 to 8, then 10 and 12, then the reset to 10, which makes four changes.
      wireFontSizeButtons([&changes] { ++changes; }, settingsForm.get(), draft);
      clickControl(report, settingsForm.get(), "btnFS3");
      check(draft == 8 && changes == 1, "Settings smaller changes draft size instead of hiding its button");
      clickControl(report, settingsForm.get(), "btnFS1");
      clickControl(report, settingsForm.get(), "btnFS1");
      check(draft == 12 && app::settings.msgUnderline == underline,
            "Settings larger changes size rather than underline");
      clickControl(report, settingsForm.get(), "btnFS2");
      check(draft == 10 && changes == 4, "Settings reset restores ten points rather than italic");
      // The draft has gone through several sizes by now, yet the 30 reloaded above must still
      // stand, since nothing has confirmed the draft.
      check(app::settings.chatFontSize == 30, "Settings size preview does not change saved size before confirmation");

      // The line break and the equals sign are characters that could upset a store made of name
      // and value lines.
      const std::vector<std::u16string> texts = {u"سطر أول\nسطر ثانٍ", u"literal=field"};
      app::settings.savedTexts = texts;
      app::settings.recentEmoji = {326, 209};
      app::settings.lobbyFeaturedOnly = true;
      app::saveSettings();
      app::settings.recentEmoji.clear();
      app::settings.lobbyFeaturedOnly = false;
      // Loaded twice on purpose: a load that added to the list instead of replacing it would leave
      // the texts doubled.
      app::loadSettings();
      app::loadSettings();
      check(app::settings.savedTexts == texts,
            "Saved text preserves multiline content across repeated reloads without duplication");
      check(app::settings.recentEmoji == std::vector<int>{326, 209} && app::settings.lobbyFeaturedOnly,
            "Fifth-group recents and featured-room preference survive restart");

      {
        // The second room needs no form; it just holds settings of its own, which saving the first
        // room must not touch.
        auto second = std::make_unique<RoomWin>();
        second->settings = app::settings;
        const int secondVolume = second->settings.outputVolume;
        second->settings.rejectPrivate = false;
        // Picks a volume sure to differ from the second room's: 8 if that is 7, otherwise 7.
        room->settings.outputVolume = secondVolume == 7 ? 8 : 7;
        room->settings.rejectPrivate = true;
        room->saveSettings();
        check(second->settings.outputVolume == secondVolume &&
                  second->settings.rejectPrivate != room->settings.rejectPrivate,
              "Live room audio and private-message preferences remain independent after another room saves");
      }

      auto countGdi = [] { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); };
      bool packHasToolbarList = false;
      {
        // One form is loaded and dropped before the baseline is counted, so objects created once
        // on first use are not mistaken for a leak. It also tells whether the pack has the toolbar
        // list at all.
        auto third = std::make_unique<vcl::Form>();
        if (third->loadFromPack("TFRMMAIN", nullptr))
          if (vcl::ImageList* l = third->findImageList("txtbarIL")) {
            packHasToolbarList = true;
            // Asks for the native handle so that the native list is really created; loading the
            // form alone might not do it.
            l->handle();
          }
      }
      const DWORD before = countGdi();
      bool everyRound = true;
      for (int i = 0; i < 8; ++i) {
        auto again = std::make_unique<vcl::Form>();
        const bool loaded = again->loadFromPack("TFRMMAIN", nullptr);
        if (vcl::ImageList* l = loaded ? again->findImageList("txtbarIL") : nullptr) l->handle();
        // The form is destroyed before the shared list is looked up, so the list has to work
        // without the form it was loaded with.
        again.reset();
        vcl::ImageList* shared = sharedToolbarList();
        everyRound = everyRound && loaded && shared && shared->count() > 33 && shared->handle() != nullptr;
      }
      check(packHasToolbarList && everyRound,
            "Shared font glyphs remain valid after their source room closes repeatedly");
      // Eight rounds that each left one object behind would add 8, above the margin of 4, which
      // leaves room for small unrelated changes.
      check(countGdi() <= before + 4, "Repeated room resource creation releases native image-list handles");
      settingsForm.reset();
    }
    room.reset();
  }
  // Put back after the room is gone, so anything written during its teardown is replaced, in
  // memory and in the store.
  app::settings = saved;
  app::saveSettings();
  writeTestSummary(report);
  fclose(file);
  return failed ? 1 : 0;
}

namespace {

// Null when either the menu or the item is missing; items in submenus are the concern of
// findMenuItem.
vcl::MenuItem* menuItem(vcl::Form& form, const char* menu, const char* item) {
  vcl::PopupMenu* m = form.findPopupMenu(menu);
  return m ? vcl::findMenuItem(m->items, item) : nullptr;
}

// Reads the flag last set by the popup handlers, so run the handler first. A missing item counts
// as hidden.
bool shown(vcl::Form& form, const char* menu, const char* item) {
  vcl::MenuItem* i = menuItem(form, menu, item);
  return i && i->Visible;
}

// The position of the named item in the list that holds it, with that list.
int positionIn(std::vector<std::unique_ptr<vcl::MenuItem>>& items, const std::string& name,
               std::vector<std::unique_ptr<vcl::MenuItem>>** list) {
  // Searches depth first. The index counts within the list that holds the item, not over the whole
  // menu: the second entry of a submenu gives 1, with list pointing to that submenu. On -1 list is
  // left as it was.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->name == name) {
      *list = &items;
      return int(i);
    }
    if (int inner = positionIn(items[i]->items, name, list); inner >= 0) return inner;
  }
  return -1;
}

}  // namespace

// Needs a room whose form and menus are built; without them it records one failure and stops.
// Role, capabilities and identity kind are put back afterwards, while the user list and selection
// are left empty.
void roomMenuPresentationChecks(RoomWin& room, const TestReport& report) {
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };
  if (!room.form || !room.menus) {
    check(false, "Room menus are wired");
    return;
  }
  vcl::Form& form = *room.form;
  RoomMenus& menus = *room.menus;

  // My Account right after My friends, by the own identity kind.
  {
    vcl::PopupMenu* options = form.findPopupMenu("OptionsMenu");
    std::vector<std::unique_ptr<vcl::MenuItem>>*friendsList = nullptr, *accountList = nullptr;
    const int friendsAt = options ? positionIn(options->items, "IvraFriends", &friendsList) : -1;
    const int accountAt = options ? positionIn(options->items, "IvraCustomerAccount", &accountList) : -1;
    const std::string kept = room.session.identityKind;
    // The item's visibility is worked out when the menu pops up, so the popup handler has to run
    // after each change of kind.
    auto accountShownFor = [&](const char* kind) {
      room.session.identityKind = kind;
      menus.onOptionsMenuPopup();
      return shown(form, "OptionsMenu", "IvraCustomerAccount");
    };
    // Comparing the two lists as well as the positions rules out neighbouring numbers that belong
    // to different submenus.
    const bool follows =
        options && options->onPopup && friendsAt >= 0 && accountAt == friendsAt + 1 && friendsList == accountList;
    // The three popups run one after the other and their results are kept, so the real kind can go
    // back before anything is reported.
    const bool empty = accountShownFor(""), protectedKind = accountShownFor("protected"),
               premium = accountShownFor("premium");
    room.session.identityKind = kept;
    check(follows && !empty && protectedKind && premium,
          "My Account follows My Friends and is visible only for protected or royal profiles");
  }

  // The user menu by the window's capabilities and the target's rank.
  {
    const std::string keptRole = room.session.role;
    const MenuCapabilities keptCaps = room.model.caps;
    // An admin outranks the member below, yet kick and mute are switched off and device ban is on.
    // An item that followed rank alone would therefore show up wrongly.
    room.session.role = "admin";
    room.model.caps.received = true;
    room.model.caps.canKick = false;
    room.model.caps.canDeviceBan = true;
    room.model.caps.canMute = false;
    RoomUser target;
    target.id = "menu-target";
    target.username = "Target";
    target.displayName = u"Target";
    target.role = "member";
    room.model.users = {target};
    // The popup handler works on the selected user, so the fixture has to be selected as well as
    // listed.
    room.model.selectedUserId = target.id;
    // Runs the popup again for each question, so changes to capabilities or target between the
    // checks take effect.
    auto showing = [&](const char* item) {
      menus.onUserMenuPopup();
      return shown(form, "ULMenu", item);
    };
    check(!showing("mnuKick") && showing("BanMachine1") && !showing("Silent1") && !showing("UnMuteUser1"),
          "Moderator menu honors individual server capabilities and hides unmute for an unmuted target");
    // Device ban is still granted here, so if the item disappears it is because of the equal rank.
    room.model.users[0].role = "admin";
    check(!showing("BanMachine1") && !showing("SendWarning1"), "Same-rank users expose no ban or warning actions");
    // The target now ranks above the admin and its flags make it count as muted. Lifting the mute
    // must be offered and a new mute must not.
    room.model.users[0].role = "root";
    room.model.users[0].sourceFlags = "VPWT";
    room.model.caps.canMute = true;
    check(showing("UnMuteUser1") && !showing("Silent1"),
          "Authorized unmute remains available for a muted higher Root without allowing a new mute");
    // Nothing but this permission changes, so the item can vanish for no other reason.
    room.model.caps.canMute = false;
    check(!showing("UnMuteUser1"), "Restoring a mute still requires the actor permission");
    room.session.role = keptRole;
    room.model.caps = keptCaps;
    room.model.users.clear();
    room.model.selectedUserId.clear();
  }

  // The status items added in code: their own captions and their own pictures.
  {
    vcl::MenuItem* car = menuItem(form, "OptionsMenu", "IvraStatusCar");
    vcl::MenuItem* airplane = menuItem(form, "OptionsMenu", "IvraStatusAirplane");
    vcl::ImageList* icons = form.findImageList("ILMenuX");
    check(airplane && airplane->caption == u"\u0628\u0637\u064A\u0627\u0631\u0629",
          "Airplane status preserves the exact mobile label");
    // Both indexes are checked against the list's count here, and distinct stands first in the
    // next check, so the pictures are not indexed out of range.
    const bool distinct = car && airplane && icons && car->ImageIndex != airplane->ImageIndex && car->ImageIndex >= 0 &&
                          car->ImageIndex < icons->count() && airplane->ImageIndex >= 0 &&
                          airplane->ImageIndex < icons->count();
    // These compare pointers, not pixels, and so count on getPackBitmap returning the same bitmap
    // for a name each time.
    check(distinct && icons->pictures[size_t(car->ImageIndex)] == vcl::getPackBitmap("S6") &&
              icons->pictures[size_t(airplane->ImageIndex)] == vcl::getPackBitmap("S7"),
          "Car status keeps the S6 car glyph; airplane has its own glyph");
  }
}

namespace {

// The parser's result is dropped, so a typing error in a fixture shows up as odd check failures
// later on; keep the JSON valid.
JsonValue parsed(const std::string& text) {
  JsonValue v;
  parseJson(text, v);
  return v;
}

// Takes the path of a server snapshot: first the model, then applyChanges() to carry it to the
// controls. Checks that read captions or visibility need both steps.
void applyFixture(RoomWin& room, const std::string& text) {
  room.model.applySnapshot(parsed(text), false, GetTickCount64());
  room.applyChanges();
}

// Ids in the order the model holds them, so that one comparison checks both who is listed and in
// what order.
std::vector<std::string> userIds(const RoomWin& room) {
  std::vector<std::string> ids;
  for (const RoomUser& u : room.model.users) ids.push_back(u.id);
  return ids;
}

// Fills just the four fields the checks depend on; callers set identity kind, rank or style on top
// of the defaults.
RoomUser target(const std::string& id, const std::u16string& name, const std::string& role) {
  RoomUser u;
  u.id = id;
  u.username = utf16ToUtf8(name);
  u.displayName = name;
  u.role = role;
  return u;
}

// The right end of user row 0 painted alone for a user of the identity kind and rank: columns 290
// to 319 of a 320 x 40 row, as 0xRRGGBB values; empty when the bitmap cannot be made.
std::vector<uint32_t> userRowEdge(RoomWin& room, const std::string& identityKind, int rank) {
  RoomUser u = target("identity", u"Identity", "guest");
  u.identityKind = identityKind;
  u.roleRank = rank;
  // Replaces the room's users, and the list is cleared at the end, so callers must not expect
  // their own users to survive a call.
  room.model.users = {u};
  std::vector<uint32_t> out;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 320;
  // A negative height makes the bitmap top-down, so pixel x of row y is at y * 320 + x; column 290
  // of row 1 is element 610.
  bi.bmiHeader.biHeight = -40;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT r{0, 0, 320, 40};
    // Painted white first so that pixels the row does not touch are equal from one call to the
    // next.
    FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    room.paintUserRow(dc, r, 0, false);
    // GDI may still hold drawing calls in its batch, so it is flushed before the bitmap memory is
    // read directly.
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    // Collects 40 rows of 30 columns, 1200 values, and masks off the unused top byte so that it
    // cannot make equal colours differ.
    for (int y = 0; y < 40; ++y)
      for (int x = 290; x < 320; ++x) out.push_back(pixels[y * 320 + x] & 0xFFFFFF);
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (screen) ReleaseDC(nullptr, screen);
  room.model.users.clear();
  return out;
}

// One speaker with 120 seconds left and one guest waiting. Name and title differ so that mixing up
// their controls would be noticed.
constexpr char kS1[] =
    R"({"room":{"name":"Fixture","settings":{"welcome":"Welcome fixture","title":"Independent title"}},
  "users":[{"id":"speaker","username":"Speaker","role":"member"},{"id":"queued","username":"Queued","role":"guest"}],
  "voice":{"holderId":"speaker","holderName":"Speaker","remainingSeconds":120,"open":true,"available":true,
  "queue":[{"id":"queued"}],"duplex":[]},"cursor":1})";

// A talk floor's services that reach nothing: requests fail at once, nothing is posted or run later.
TalkServices offlineTalkServices() {
  TalkServices s;
  // The callback runs inside the call with a default reply, so code under test must cope with an
  // answer that arrives before postJson returns.
  s.postJson = [](const std::string&, const std::string&, net::ReplyCallback callback, net::AliveFlag) {
    if (callback) callback(net::Reply{});
  };
  s.httpRequest = [](const char*, const std::string&, const std::string&, const net::RequestOptions&,
                     net::ReplyCallback callback, net::AliveFlag) {
    if (callback) callback(net::Reply{});
  };
  s.postToUi = [](std::function<void()>) {};
  s.tick = [] { return uint32_t(GetTickCount()); };
  s.nowMs = [] { return int64_t(GetTickCount64()); };
  // Work runs inline on the caller's thread, so it is finished when the call returns and cannot
  // outlast the short-lived floor that started it.
  s.runDetached = [](std::function<void()> work) { work(); };
  s.log = [](const std::string&) {};
  return s;
}

}  // namespace

// Runs blocks on a room its caller has built, and does nothing if there is no form. Early blocks
// set the user list directly, the later ones send snapshots whose effects carry over from one to
// the next.
void roomRosterPresentationChecks(RoomWin& room, const TestReport& report) {
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };
  if (!room.form) return;
  vcl::Form& form = *room.form;

  // The room catalogue's classification.
  {
    RoomInfo info;
    // The numbers come as strings and must be read as numbers. Access mode 1 alone would mark the
    // room as featured, as the next case shows, so the explicit false has to win.
    bool ok = parseRoomEntry(parsed(R"({"rkey":"RK77","name":"Room","nat":"1","users":"8","accessMode":"1",
        "featured":false,"category":"1x"})"),
                             info);
    check(ok && info.nat == 1 && info.users == 8 && !info.featured && info.category == "1x",
          "Explicit ordinary classification takes precedence over legacy access mode");
    // A fresh RoomInfo for each case, so a field the parser leaves alone cannot pass on a value
    // from the case before.
    info = RoomInfo();
    ok = parseRoomEntry(parsed(R"({"rkey":"RK78","name":"Room","accessMode":"1"})"), info);
    check(ok && info.featured, "A legacy catalog without a featured field retains its access-mode fallback");
    info = RoomInfo();
    ok = parseRoomEntry(parsed(R"({"rkey":"RK79","name":"Room","accessMode":"-1","featured":true})"), info);
    check(ok && info.loginMode == 2 && info.featured, "Featured classification preserves the special room access mode");
  }

  // The corner logo in the title strip.
  {
    vcl::Image* logo = form.findImage("Image9");
    vcl::Panel* strip = room.pnlTT;
    check(logo && logo->picture && logo->width() == 31 && logo->height() == 31 && strip &&
              strip->height() >= logo->top() + 31,
          "Room corner logo fits the title strip instead of being clipped at 110 pixels");
  }

  // Role codes of parsed users.
  {
    // The role text says master but the code is 5, and the rank must follow the code. In the next
    // case the code is null, so the rank comes from the role and black is replaced by the member
    // colour.
    const RoomUser pink = parseRoomUser(parsed(R"({"id":"pink","username":"Pink","role":"master","roleCode":5})"));
    check(pink.roleRank == 5, "Pink-master code remains separate from red master");
    const RoomUser member = parseRoomUser(
        parsed(R"({"id":"member","username":"Member","role":"member","roleCode":null,"color":"#000000"})"));
    check(member.roleRank == 1 && member.color == 0xDB3C91,
          "Member rank survives null legacy role codes and keeps its purple name");
  }

  // Row heights of the user list.
  if (room.userList) {
    RoomUser styled = target("styled", u"Styled", "member");
    styled.identityKind = "premium";
    styled.nameStyle = 1;
    room.model.users = {styled, target("plain", u"Plain", "member")};
    room.refreshUserList();
    // The styled row is 48 high and the plain one 40, so the second starts at 48 and the list ends
    // at 88. Position 47 still hits row 0, 48 hits row 1, and 88 is past the end and gives -1.
    const vcl::Rect first = room.userList->rowRect(0, 0, 0), second = room.userList->rowRect(1, 0, 0);
    check(first.height() == 48 && second.height() == 40 && second.top == 48 && room.userList->indexAt(47) == 0 &&
              room.userList->indexAt(48) == 1 && room.userList->indexAt(88) == -1,
          "Styled and compact row heights preserve paint and click boundaries");
    // The list is refreshed after clearing too, so it does not keep row heights for users that are
    // gone.
    room.model.users.clear();
    room.refreshUserList();
  }

  emojiResourcePresentationChecks(report);

  // The airplane status picture.
  {
    vcl::Bitmap* airplane = vcl::getPackBitmap("S7");
    check(airplane && airplane->width == 24 && airplane->height == 24,
          "Supplied airplane artwork is cropped to a status-sized circular badge");
  }

  // The public tab and the users pane.
  {
    // The order of the conditions matters: the count is tested before picture 66 is read.
    const bool tab = room.tabs && !room.tabs->tabs.empty() &&
                     room.tabs->tabs[0].caption == resourceString("UnitMain_rsAll") &&
                     room.tabs->tabs[0].imageIndex == 66 && room.tabs->images && room.tabs->images->count() > 66 &&
                     room.tabs->images->pictures[66] == vcl::getPackBitmap("USERS");
    check(tab, "Public tab is the rsAll caption with the USERS glyph");
    check(room.pnlUsers && room.pnlUsers->width() == 414, "Users pane uses the width of 414 pixels");
  }

  // Identity badges at the row's right end: by identity kind, never by room rank.
  {
    // Each kind is painted at two ranks. Equal edges within a kind show that rank has no
    // influence, and different edges between kinds show that the badge is drawn.
    const auto e0 = userRowEdge(room, "", 0), e1 = userRowEdge(room, "", 1);
    const auto p0 = userRowEdge(room, "protected", 0), p1 = userRowEdge(room, "protected", 1);
    const auto r0 = userRowEdge(room, "premium", 0), r6 = userRowEdge(room, "premium", 6);
    // Empty results would also compare equal, so the first edge must hold pixels for the
    // comparison to mean anything.
    check(!e0.empty() && e0 == e1, "Room membership alone does not invent a protected-file badge");
    check(p0 != e0 && p0 == p1, "Protected-file badge appears for guests independently of room membership");
    check(r0 != e0 && r0 != p0 && r0 == r6, "Premium crown uses distinct resource independently of room rank");
  }

  // The voice snapshot: title controls, holder and queue.
  {
    applyFixture(room, kS1);
    check(room.model.room.name == u"Fixture" && room.model.room.title == u"Independent title" && room.btnRoomName &&
              room.btnRoomName->Caption == u"Fixture" && room.lblTitle &&
              room.lblTitle->Caption == u"Independent title",
          "Room name and configured title populate their separate controls");
    check(room.model.voice.holderId == "speaker" && room.model.voice.inQueue("queued"),
          "Speaker and queued hand remain distinct states");
    // The server lists the waiting guest second, but the model must move it to the front because
    // it is in the queue.
    applyFixture(room, R"({"room":{"settings":{}},"users":[{"id":"plain","username":"Plain","role":"guest"},
        {"id":"queued","username":"Queued","role":"guest"}],"voice":{"available":true,"queue":[{"id":"queued"}],
        "duplex":[]},"cursor":2})");
    check(!room.model.users.empty() && room.model.users[0].id == "queued",
          "A microphone requester moves before ordinary users");
    // The same users with an empty queue. The guest stays first only because of the snapshot
    // before, so these two must stay in this order.
    applyFixture(room, R"({"room":{"settings":{}},"users":[{"id":"plain","username":"Plain","role":"guest"},
        {"id":"queued","username":"Queued","role":"guest"}],"voice":{"available":true,"queue":[],"duplex":[]},
        "cursor":3})");
    check(!room.model.users.empty() && room.model.users[0].id == "queued" && !room.model.voice.inQueue("queued"),
          "Cancelling a microphone request retains display position without retaining a raised hand");
    // Brings back the active speaker, which the controls below need and the last two snapshots had
    // removed.
    applyFixture(room, kS1);
    // Same parent, left edge and width mean that the speaker's name sits exactly where the level
    // meter does.
    check(room.voiceMarquee && room.btnUserName && room.btnTalking &&
              room.btnUserName->parent == room.voiceMarquee->parent &&
              room.btnUserName->left() == room.voiceMarquee->left() &&
              room.btnUserName->width() == room.voiceMarquee->width() && room.pnlReconnect &&
              !room.pnlReconnect->Visible,
          "Remote speaker/time occupies the local meter toolbar slot without an extra chat strip");
    check(room.btnUserName && room.btnTalking && room.btnUserName->Visible && room.btnTalking->Visible,
          "Active microphone reveals speaker and remaining-time controls");
  }

  // Moderation rights by rank.
  {
    // Session and capabilities are copied because the cases below overwrite role, name and flags
    // in place.
    const Session keptSession = room.session;
    const MenuCapabilities keptCaps = room.model.caps;
    room.session.role = "root";
    // The user name matters as well as the role: a master called MASTER ranks above other masters
    // but below root.
    RoomUser primary = target("primary", u"MASTER", "master");
    check(canWarn(room.session, &primary) && canKick(room.session, &primary),
          "Root may warn, kick, ban or stop primary MASTER");
    primary.role = "root";
    check(!canWarn(room.session, &primary) && !canKick(room.session, &primary),
          "Root cannot impose moderation on an equal Root");
    // The target is still an equal root, whom the actor could not warn or kick a moment ago, yet
    // the mute may be lifted: this right does not depend on rank.
    room.model.caps.received = room.model.caps.canMute = true;
    room.model.caps.actorFlags.clear();
    check(canUnmute(room.model.caps, &primary),
          "Unstop click authorization permits restoring Root regardless of target rank");
    // canMute stays true, so the refusal comes from the actor's flags alone.
    room.model.caps.actorFlags = "b";
    check(!canUnmute(room.model.caps, &primary), "Unstop requires its own permission");
    room.model.caps = keptCaps;
    room.session.username = "MASTER";
    room.session.role = "master";
    RoomUser ordinary = target("ordinary-master", u"Ordinary", "master");
    check(canKick(room.session, &ordinary) && canWarn(room.session, &ordinary),
          "Primary MASTER may kick, stop, ban and warn an ordinary or girl Master");
    // The role stays master and just the name changes, which is enough to lose the rights over
    // another master.
    room.session.username = "Ordinary Master";
    check(!canKick(room.session, &ordinary) && !canWarn(room.session, &ordinary),
          "An ordinary Master cannot impose actions on an equal Master");
    room.session.username = "MASTER";
    ordinary.role = "root";
    check(!canKick(room.session, &ordinary) && !canWarn(room.session, &ordinary),
          "Primary MASTER never imposes actions or warnings on Root");
    room.session = keptSession;
    // The voice state still comes from the last snapshot, whose holder is "speaker". Giving the
    // session that id makes the own user the one transmitting, and the label must go.
    room.session.sessionId = "speaker";
    room.updateTalkPanel();
    check(room.btnUserName && room.btnTalking && !room.btnUserName->Visible && !room.btnTalking->Visible,
          "Speaker/time label is not shown to the transmitting user");
    room.session = keptSession;
    room.updateTalkPanel();
  }

  // The roster order around the microphone queue.
  {
    // The server's order is root, z, a, speaker. With the speaker first and the queue next in its
    // own order, the expected result is speaker, z, a, root.
    const char* users = R"("users":[{"id":"root","username":"Root","role":"root"},
        {"id":"z","username":"First queued","role":"guest"},{"id":"a","username":"Second queued","role":"guest"},
        {"id":"speaker","username":"Speaker","role":"guest"}])";
    applyFixture(room, std::string("{") + users +
                           R"(,"voice":{"holderId":"speaker","holderName":"Speaker","available":true,
        "queue":[{"id":"z"},{"id":"a"}],"duplex":[]},"cursor":4})");
    check(userIds(room) == std::vector<std::string>{"speaker", "z", "a", "root"},
          "Speaker precedes higher ranks and waiting users retain microphone queue order");
    // The floor and the queue are now empty, yet speaker and z must stay in front of root:
    // promotion outlasts its cause while the users stay.
    applyFixture(room, std::string("{") + users + R"(,"voice":{"available":true,"queue":[],"duplex":[]},"cursor":5})");
    const auto released = userIds(room);
    check(released.size() == 4 && released[0] == "speaker" && released[1] == "z",
          "Releasing the microphone retains promoted names instead of restoring the old rank order");
    // New ids that were never near the microphone, so no earlier promotion applies and the guest
    // must stay ahead of the root, as sent.
    applyFixture(room, R"({"users":[{"id":"first","username":"Earlier guest","role":"guest"},
        {"id":"second","username":"Later root","role":"root"}],"voice":{"available":true,"queue":[],"duplex":[]},
        "cursor":6})");
    check(userIds(room) == std::vector<std::string>{"first", "second"},
          "Outside the mic list, desktop preserves exactly the mobile/server order");
  }

  // Voice that becomes unavailable.
  {
    // The snapshot has no voice part at all, which must empty holder, queue, duplex and remaining
    // time instead of keeping the old values.
    applyFixture(room, R"({"users":[],"cursor":2})");
    const VoiceState& v = room.model.voice;
    check(v.holderId.empty() && v.holderName.empty() && v.queue.empty() && v.duplex.empty() && v.remainingSeconds == 0,
          "Unavailable voice snapshot clears stale speaker and queue presentation");
    check(room.btnUserName && room.btnTalking && !room.btnUserName->Visible && !room.btnTalking->Visible,
          "Stale speaker and timer are hidden after voice is unavailable");

    // An idle floor that was never started (no server is reached) puts its own caption back.
    vcl::GlossyBtn* talkButton = form.findGlossyBtn("btnTalk");
    // A wrong caption is put on first, so finding the right one afterwards proves that the floor
    // set it.
    if (talkButton) talkButton->setCaption(u"stale");
    // The toggle below can change the room's mute state, so it is kept and put back after the
    // floor is gone.
    const bool muted = room.speakerMuted;
    {
      RoomTalk talk(room, offlineTalkServices);
      // The floor refers to talk, so it is declared after it and destroyed before it. It is never
      // started; the toggle alone must bring the caption back.
      TalkFloor floor(talk, offlineTalkServices());
      floor.toggleSpeakerMute();
    }
    room.speakerMuted = muted;
    check(talkButton && talkButton->Caption == resourceString("UnitMain_rsTalk"),
          "Idle voice UI restores the original Talk caption after state transitions");
  }
}

}  // namespace app
