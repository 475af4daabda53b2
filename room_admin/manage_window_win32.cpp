/*
 * Runs the room management window and keeps one registry entry per room, keyed by the room's
 * address. Opening requests a snapshot over HTTP; its reply builds the window, gives the snapshot
 * to the controller, wires the pages and shows the start page. Selecting a page updates the
 * controller first and then fills the visible panel from it. A close or an ordinary hide leads
 * through release() to releaseManageWindow, which expires the controller and queues the erasure
 * until no modal loop of the window is running. The account editor can also be opened without the
 * window, after a snapshot request of its own.
 */
#include "room_admin/manage_window_win32.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "resources/language.h"
#include "room_admin/account_editor_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/mirror_controls.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

// The debounce timer is a timer of the window's native window; the window property names the
// controller that armed it, so a timer that fires late never reaches another controller.
class ManageWindow::SearchTimer final : public ManageTimer {
 public:
  explicit SearchTimer(ManageWindow& owner) : owner_(owner) {}
  // Stopping reads the owner's form, so the timer has to be destroyed while form_ still exists;
  // ManageWindow's destructor keeps that order.
  ~SearchTimer() override { stop(); }

  void start(int ms, std::function<void()> fire) override {
    HWND hwnd = owner_.form_ ? owner_.form_->hwnd : nullptr;
    fire_ = std::move(fire);
    if (!hwnd) return;
    // The controller's address serves purely as a tag to compare with and is not followed through
    // the property.
    armed_ = HANDLE(owner_.controller_.get());
    SetPropW(hwnd, kLogSearchOwnerProp, armed_);
    // Setting a timer again under the same window and id replaces the running one, so another
    // start() begins the wait anew and the callback runs after the last of them.
    SetTimer(hwnd, kLogSearchTimerId, UINT(ms), nullptr);
  }
  void stop() override {
    HWND hwnd = owner_.form_ ? owner_.form_->hwnd : nullptr;
    if (!hwnd) return;
    KillTimer(hwnd, kLogSearchTimerId);
    // The property is removed just when it still carries this timer's tag; one set by another
    // controller stays.
    if (armed_ && GetPropW(hwnd, kLogSearchOwnerProp) == armed_) RemovePropW(hwnd, kLogSearchOwnerProp);
    armed_ = nullptr;
  }
  // WM_TIMER of the window.
  void fired() {
    HWND hwnd = owner_.form_->hwnd;
    // A Win32 timer repeats until killed, so this makes it fire once.
    KillTimer(hwnd, kLogSearchTimerId);
    // KillTimer does not take back a WM_TIMER already in the queue. After stop() the property is
    // gone, so such a late message ends here.
    if (GetPropW(hwnd, kLogSearchOwnerProp) != HANDLE(owner_.controller_.get())) return;
    if (fire_) {
      // Runs a copy, because the callback may call start() and replace fire_ while it is still
      // executing.
      auto fire = fire_;
      fire();
    }
  }

 private:
  ManageWindow& owner_;
  std::function<void()> fire_;
  HANDLE armed_ = nullptr;
};

namespace {

class NetManageHttp final : public ManageHttp {
 public:
  void get(std::string path, net::AliveFlag alive, net::ReplyCallback done) override {
    net::httpGet(path, std::move(done), std::move(alive));
  }
  void post(std::string path, std::string body, net::AliveFlag alive, net::ReplyCallback done) override {
    net::postJson(path, body, std::move(done), std::move(alive));
    // The body was taken by value, so this clears the method's own copy, and it has to come after
    // the post that reads it.
    secureWipe(body);  // an account body carries a password
  }
};

// An entry without a window stands for a first load in progress. One with a window holds it while
// it is open and also after its release, until the queued erasure runs.
struct Entry {
  std::unique_ptr<ManageWindow> window;
  std::function<void()> reconnect;
  net::AliveFlag loading;  // set while the first snapshot is on its way
};

// The map has no lock, so all its users must run on the same thread.
std::map<const RoomPort*, Entry>& manageWindows() {
  static std::map<const RoomPort*, Entry> map;
  return map;
}

constexpr int kPageLeft = 191, kPageTop = 57;
// The position in this array is the page number. The button names below, pageVisible_ and the
// cases of applyPage must keep the same order.
const char* const kPagePanels[kManagePageCount] = {"pnlGeneral", "PnlAccounts", "pnlSettings", "pnlBanned",
                                                   "pnlLog",     "pnlALog",     "pnlBackup"};
const char* const kPageButtons[kManagePageCount] = {"btnGeneral", "btnAccounts", "btnSettings", "btnBanned",
                                                    "btnlog",     "btnALog",     "btnBackup"};

}  // namespace

ManageHttp& netManageHttp() {
  static NetManageHttp http;
  return http;
}

// The controller's initializer dereferences timer_, so the class has to declare timer_ before
// controller_: members are initialized in order of declaration, not in the order of this list. The
// room and the HTTP object are held by reference and must outlive the window.
ManageWindow::ManageWindow(RoomPort& room, ManageHttp& http, ManageClock clock)
    : memberRowPicture([] { return vcl::getPackBitmap("MEMBER_ROW"); }),
      room_(room),
      http_(http),
      form_(std::make_unique<vcl::Form>()),
      timer_(std::make_unique<SearchTimer>(*this)),
      controller_(std::make_unique<ManageController>(room, http, *timer_, *this, std::move(clock))) {}

ManageWindow::~ManageWindow() {
  // From here on the controller's callbacks snapshotApplied and firstReloadApplied do nothing, and
  // confirm() answers no.
  closing = true;
  // The pages and the controller go first (the controller stops the debounce timer), then the
  // controls.
  backup_.reset();
  backupFace_.reset();
  controller_.reset();
  timer_.reset();
  if (form_) {
    // Destroying the native window sends further messages; the handler must be gone by then, as it
    // uses the timer that was just deleted.
    form_->onMessage = nullptr;
    form_->destroy();
  }
}

bool ManageWindow::build(HWND owner, JsonValue snapshot) {
  if (!form_->loadFromPack("TFRMMANAGE", owner)) return false;
  // The snapshot has to be in place before buildWindow, which reads the capabilities and the
  // primary-master flag from the controller.
  controller_->setSnapshot(std::move(snapshot));
  form_->onMessage = [this](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    if (msg == WM_TIMER && wParam == kLogSearchTimerId) {
      timer_->fired();
      result = 0;
      return true;
    }
    // Any hide other than the Hide image's releases the window; the message goes on either way.
    if (msg == WM_SHOWWINDOW && wParam == 0 && !hidingByButton) release();
    return false;
  };
  // Closing may also produce a hide message; release() acts on the first of the two and ignores
  // the other.
  form_->onClose = [this] { release(); };
  buildWindow();
  return true;
}

void ManageWindow::show() {
  if (!form_->hwnd) return;
  form_->show(SW_SHOW);
  SetForegroundWindow(form_->hwnd);
}

void ManageWindow::release() {
  if (released_) return;
  // Set before the callback, so a hide or close that the callback causes cannot start a second
  // release.
  released_ = true;
  if (onRelease) onRelease();
}

void ManageWindow::buildWindow() {
  vcl::Form& f = *form_;
  f.setClientSize(912, 424);
  f.realignTree();
  f.syncNatives();
  for (const char* n : {"Label44", "Label45", "Image5", "mnuFile"})
    if (vcl::Ctl* c = f.findByName(n)) c->setVisible(false);
  if (vcl::Ctl* c = f.findByName("btnTitle")) c->setCaption(u"Ivra");
  if (vcl::Ctl* c = f.findByName("Label29")) c->setCaption(u"Ivra");
  if (vcl::Label* title = f.findLabel("lblTitle")) title->setText(tr(u"Room Manage"));
  bindDialogTitleBar(&f, "Image4", "Image3");
  // The image was hidden above and stays so until openManageWindow shows it, after the window has
  // been built.
  if (vcl::Image* hide = f.findImage("Image5")) {
    hide->hoverColor = vcl::rgb(0xDC, 0xE6, 0xF5);
    hide->onClick = [this](vcl::Ctl*) {
      // Hidden by its own image, the window stays alive and the next open shows it again.
      hidingByButton = true;
      // ShowWindow delivers WM_SHOWWINDOW before it returns, so having the flag set around this
      // one call is enough to keep the handler from releasing.
      if (form_->hwnd) ShowWindow(form_->hwnd, SW_HIDE);
      hidingByButton = false;
    };
  }
  for (const char* n : kPagePanels)
    if (vcl::Ctl* p = f.findByName(n)) p->setBounds(kPageLeft, kPageTop, p->width(), p->height());

  pageVisible_ = visiblePages(controller_->caps());
  for (int page = 0; page < kManagePageCount; ++page)
    if (vcl::Ctl* b = f.findByName(kPageButtons[page])) {
      b->setVisible(pageVisible_[page]);
      b->onClick = [this, page](vcl::Ctl*) { selectPage(page); };
    }
  // The visible buttons are stacked without gaps, 44 pixels apart from the top at 4, so the third
  // one sits at 92 whichever pages are hidden.
  const std::vector<int> stacked = stackedPageButtons(pageVisible_);
  for (size_t k = 0; k < stacked.size(); ++k)
    if (vcl::Ctl* b = f.findByName(kPageButtons[stacked[k]]))
      b->setBounds(-6, 4 + 44 * int(k), b->width(), b->height());
  if (vcl::Ctl* b = f.findByName("btnBackup")) b->setEnabled(controller_->parsed().isPrimaryMaster);
  fitPageButtonCaptions();

  wireAccountsPage();
  wireBanPage();
  wireLogPages();
  wireBackupPage();
  buildSettingsPage();
  wireSettingsValues();
  // Mirroring follows the placing and building of the pages, so that it starts from their finished
  // positions.
  if (uiLanguage == 1)
    for (const char* n : kPagePanels)
      if (vcl::Ctl* p = f.findByName(n)) vcl::mirrorControls(p);
  f.syncNatives();

  selectPage(startPage(std::getenv("IVRA_DLG_PAGE"), pageVisible_));
}

void ManageWindow::fitPageButtonCaptions() {
  // A caption longer than its button (Arabic) is drawn a size or two smaller rather than cut.
  for (const char* n : kPageButtons) {
    vcl::GlossyBtn* b = form_->findGlossyBtn(n);
    if (!b) continue;
    const vcl::Font font = b->effectiveFont();
    // The picture takes room just when the button has one. With a width of 180, an ImageOffset of
    // 10 and a picture part of 30, the caption is left 130 pixels.
    const int picture = b->images && b->ImageIdx >= 0 ? b->images->Width + b->ImageSpacing : 0;
    // The button starts 6 pixels left of its panel, so its visible part is narrower.
    const int available = b->width() - 2 * b->ImageOffset - picture;
    // The font's height may be negative, so sizes are compared as positive numbers and negated
    // again when put back into a font.
    const int formHeight = std::abs(font.height);
    const int height = fittingFontHeight(formHeight, 10, available, [&](int h) {
      vcl::Font sized = font;
      sized.height = -h;
      return vcl::measureText(b->Caption, sized.handle()).width;
    });
    if (height == formHeight) continue;
    b->ownFont = true;
    // Starts from the effective font and changes its height alone, so the face and style stay as
    // they were.
    b->Font = font;
    b->Font.height = -height;
    b->invalidate();
  }
}

void ManageWindow::selectPage(int page) {
  if (page < 0 || page >= kManagePageCount) return;
  if (backup_) backup_->closeEditor(true);
  // The controller must switch first, because applyPage asks it for the current page.
  controller_->selectPage(page);
  for (int i = 0; i < kManagePageCount; ++i) {
    if (vcl::Ctl* p = form_->findByName(kPagePanels[i])) p->setVisible(i == page);
    if (vcl::GlossyBtn* b = form_->findGlossyBtn(kPageButtons[i])) {
      b->Down = i == page;
      b->invalidate();
    }
  }
  if (vcl::Ctl* p = form_->findByName(kPagePanels[page])) p->bringToFront();
  applyPage();
  form_->syncNatives();
}

// Refills the current page alone. The others may hold older data until selectPage shows them and
// calls this again.
void ManageWindow::applyPage() {
  switch (controller_->currentPage()) {
    case 0: applyGeneralPage(); break;
    case 1: applyAccountsPage(); break;
    case 2: applySettingsPage(); break;
    case 3: applyBanLists(); break;
    case 4: applyExitLogPage(); break;
    case 5: applyAdminLogPage(); break;
    case 6: applyBackupPage(); break;
    default: break;
  }
}

void ManageWindow::snapshotApplied() {
  // A released window lives on until its queued erasure, so a reply can still arrive in between.
  if (closing) return;
  applyPage();
}

void ManageWindow::firstReloadApplied() {
  if (!closing) runPendingPreviewPage(*form_, true);
}

int ManageWindow::runModal(const std::function<int()>& run) {
  ++modalDepth_;
  const int result = room_.runModal(run);
  // Only the outermost loop hands over the erasure: a release at depth 2 waits through 2 to 1 and
  // is posted on 1 to 0. It is posted, not called, because this method and its callers are still
  // using the window; the exchange empties the slot so it runs once.
  if (--modalDepth_ == 0 && eraseAfterModal_) net::postToUi(std::exchange(eraseAfterModal_, nullptr));
  return result;
}

void ManageWindow::eraseWhenIdle(std::function<void()> erase) {
  if (modalDepth_ > 0)
    eraseAfterModal_ = std::move(erase);
  else
    net::postToUi(std::move(erase));
}

void ManageWindow::showMessage(std::u16string text) {
  if (messageHook) {
    messageHook(text);
    return;
  }
  runModal([&] {
    vcl::showMessageDialog(form_->hwnd, text);
    return 0;
  });
}

bool ManageWindow::confirm(std::u16string text) {
  // A hooked answer passes the same closing checks as the real dialog.
  if (confirmHook) return confirmHook(text) && !room_.closing() && !closing;
  const bool yes = runModal([&] { return vcl::confirmYesNo(form_->hwnd, text) ? 1 : 0; }) == 1;
  // A leave or a release while the question was open: no action follows.
  return yes && !room_.closing() && !closing;
}

void ManageWindow::showToast(std::u16string text) { vcl::showToast(text); }

// A window already hidden would get no hide message, so in that case it is released directly.
void ManageWindow::hideForExpiredSession() {
  // Hiding releases the window, and the release reconnects the room.
  if (form_->hwnd && IsWindowVisible(form_->hwnd))
    form_->endModal(0);
  else
    release();
}

// ---- The registry ----

ManageWindow* findManageWindow(const RoomPort& room) {
  // Gives null while the first load is running. The window returned may already be released and
  // waiting for erasure, which its closing flag tells.
  auto& map = manageWindows();
  auto it = map.find(&room);
  return it == map.end() ? nullptr : it->second.window.get();
}

void releaseManageWindow(RoomPort& room) {
  auto& map = manageWindows();
  auto it = map.find(&room);
  if (it == map.end() || !it->second.window || it->second.window->closing) return;
  ManageWindow& w = *it->second.window;
  w.closing = true;
  // Read before expire() changes the controller, as the decision to reconnect below depends on it.
  const bool expired = w.controller().sessionExpired();
  w.controller().expire();
  const RoomPort* key = &room;
  ManageWindow* which = &w;
  // Never destroyed inside the event that released it, nor inside one of its modal loops.
  w.eraseWhenIdle([key, which] {
    auto& m = manageWindows();
    // By the time this runs the room may have a new window under the same key. Both captured
    // pointers are just compared, not followed, and an entry with another window is left alone.
    auto found = m.find(key);
    if (found != m.end() && found->second.window.get() == which) m.erase(found);
  });
  // The entry can still be read here because its erasure has merely been queued.
  if (expired && !room.closing() && it->second.reconnect) it->second.reconnect();
}

void closeManageWindow(RoomPort& room) {
  auto& map = manageWindows();
  auto it = map.find(&room);
  if (it == map.end()) return;
  // This flag went out with the first request as its alive flag, so expiring it gives up that
  // load.
  if (it->second.loading) app::expireAliveFlag(it->second.loading);
  if (ManageWindow* w = it->second.window.get()) {
    // The erasure comes later, so the window is hidden now rather than left on screen until then.
    if (!w->closing && w->form().hwnd) {
      w->hidingByButton = true;  // the release below is the one
      ShowWindow(w->form().hwnd, SW_HIDE);
      w->hidingByButton = false;
    }
    releaseManageWindow(room);
  } else {
    // With no window there is no event or modal loop to wait for, and the entry can go at once.
    map.erase(it);
  }
}

void openAccountEditor(RoomPort& room, HWND owner, int mode, std::u16string selectedName, std::string selectedId,
                       std::function<void()> reconnect, RoomDialogRunner runDialog, ManageHttp& http) {
  if (room.closing()) return;
  RoomPort* roomPtr = &room;
  net::AliveFlag roomAlive = room.aliveToken();
  http.get(manageSnapshotPath(room.session().sessionId, 1, 1, u""), roomAlive,
           [roomPtr, roomAlive, owner, mode, name = std::move(selectedName), id = std::move(selectedId),
            reconnect = std::move(reconnect), runDialog = std::move(runDialog), &http](const net::Reply& reply) {
             // The room is reached through a raw pointer, so its alive flag has to be tested
             // before the pointer is used.
             if (!roomAlive || !*roomAlive) return;
             RoomPort& r = *roomPtr;
             if (r.closing()) return;
             if (!reply.ok()) {
               // Status 401 means the session is no longer accepted, so the room reconnects
               // instead of showing an error.
               if (reply.status == 401) {
                 if (reconnect) reconnect();
               } else {
                 r.showSendError(reply.errorCode());
               }
               return;
             }
             const AccountEditorEntry entry = accountEditorEntry(reply.json, mode, name);
             if (!entry.error.empty()) {
               r.showSendError(entry.error);
               return;
             }
             bool expired = false;
             AccountEditorOptions options;
             options.http = &http;
             options.runDialog = runDialog;
             // The account id is passed on in mode 0 alone; other modes get an empty one. The
             // editor reports a lost session through expired.
             runAccountEditor(owner, r, entry.caps, entry.account, name, expired, mode == 0 ? id : std::string(),
                              options);
             // The room may have been left while the editor ran; its part is still alive here.
             if (roomAlive && *roomAlive && !r.closing() && expired && reconnect) reconnect();
           });
}

void openManageWindow(RoomPort& room, HWND owner, std::function<void()> reconnect,
                      std::function<void(vcl::Form&)> recolour, RoomDialogRunner runDialog, ManageHttp& http) {
  if (room.closing()) return;
  auto& map = manageWindows();
  if (auto it = map.find(&room); it != map.end()) {
    ManageWindow* w = it->second.window.get();
    if (w && !w->closing && w->form().hwnd) {
      w->show();
      w->controller().reload();
      return;
    }
    if (!w && it->second.loading && *it->second.loading) return;  // the first load is on its way
  }
  net::AliveFlag loading = std::make_shared<bool>(true);
  Entry& pending = map[&room];
  // If a released window is still waiting in this entry, its reconnect callback stays untouched,
  // since that window may need it.
  if (!pending.window) {
    pending.loading = loading;
    pending.reconnect = reconnect;
  }
  net::AliveFlag roomAlive = room.aliveToken();
  RoomPort* roomPtr = &room;
  http.get(manageSnapshotPath(room.session().sessionId, 1, 1, u""), loading,
           [roomPtr, roomAlive, owner, reconnect, recolour, runDialog, &http](const net::Reply& reply) {
             if (roomAlive && !*roomAlive) return;
             RoomPort& r = *roomPtr;
             auto& m = manageWindows();
             // The entry is looked up again, because it may have been erased or given a window
             // while the request was running.
             auto it = m.find(&r);
             if (it != m.end() && !it->second.window) it->second.loading.reset();
             if (r.closing()) return;
             if (!reply.ok()) {
               // Dropping the pending entry lets the next open send a new request; an entry that
               // holds a window is kept.
               if (it != m.end() && !it->second.window) m.erase(it);
               if (reply.status == 401) {
                 if (reconnect) reconnect();
               } else {
                 r.showSendError(reply.errorCode());
               }
               return;
             }
             if (it != m.end() && it->second.window && !it->second.window->closing) return;  // an earlier open won
             // A released window whose modal still runs is replaced only once it is gone.
             if (it != m.end() && it->second.window && it->second.window->modalDepth() > 0) return;
             // The window stays local until it has been built, so a failed build destroys it
             // without touching the registry's window.
             auto w = std::make_unique<ManageWindow>(r, http);
             if (!w->build(owner, reply.json)) {
               if (it != m.end() && !it->second.window) m.erase(it);
               return;
             }
             if (recolour) recolour(w->form());
             if (vcl::Image* hide = w->form().findImage("Image5")) hide->setVisible(true);
             // Release goes through the registry, which defers the destruction; the window must
             // not delete itself inside its own event.
             w->onRelease = [roomPtr] { releaseManageWindow(*roomPtr); };
             w->runDialog = runDialog;
             // A dialog preview pictures the window once shown (hidden, not ended: it is modeless).
             hookPreviewPage(w->form(), false);
             Entry& e = m[&r];
             // The erasure queued for a replaced window later finds a different pointer here and
             // does nothing.
             e.window = std::move(w);  // a window stored before under this room is destroyed
             e.reconnect = reconnect;
             e.window->show();
           });
}

}  // namespace app
