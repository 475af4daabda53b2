/*
 * Runs the three kinds of vote window: the owner's composer, a received vote and a published
 * result. The composer sends the vote, turns into a live tally once the server confirms it, and
 * its second send publishes the result; a received vote sends one answer back to the owner. A
 * window is constructed empty, gets its form from one of the build calls and is then shown.
 * Replies and deferred calls may come after it is gone, so they are tied to alive flags, and
 * closing just hides the form and asks for the window to be dropped later.
 */
#include "social/vote_window_win32.h"

#include <windows.h>

#include <cstdlib>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "social/vote_look_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"

namespace app {

namespace {

constexpr unsigned kSnapshotTimer = 7301;
constexpr char kVotePath[] = "/api/v1/room/vote";

std::u16string named(const char* name, std::u16string_view fallback) {
  std::u16string t = resourceString(name);
  return t.empty() ? std::u16string(fallback) : t;
}

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

// Test hook, only against a local test server: IVRA_VOTE_SNAPSHOT_DIR names a folder that gets a
// picture of each vote window as it shows (vote_received, vote_result) and of the own window as
// answers are counted (vote_tally).
void VoteWin::pictureForTest(const char* name) {
  wchar_t dir[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"IVRA_VOTE_SNAPSHOT_DIR", dir, MAX_PATH);
  // The call returns 0 when the variable is unset and the needed size when the buffer is too
  // small; 32 characters are kept back for the file name.
  if (n == 0 || n >= MAX_PATH - 32 || !net::baseIsLoopback() || !form_) return;
  const bool ok = form_->snapshot(fromWide(dir) + u"\\" + utf8ToUtf16(name) + u".png");
  roomTestLog(std::string("vote-picture ") + name + (ok ? " ok" : " failed"));
}

VoteWin::VoteWin(RoomWin& room, Kind kind, std::function<void(VoteWin*)> dropLater)
    : room_(room), kind_(kind), dropLater_(std::move(dropLater)) {}

// The flags are cleared first, so that a deferred call or a reply that still holds this window's
// pointer finds it dead. The timer and the form go after that.
VoteWin::~VoteWin() {
  *alivePosted_ = false;
  *aliveRequests_ = false;
  if (form_ && form_->hwnd) KillTimer(form_->hwnd, kSnapshotTimer);
  if (form_) form_->destroy();
}

void VoteWin::bindCommon() {
  vcl::Form* f = form_.get();
  auto drag = [f](vcl::Ctl*, int, int, vcl::MouseButton button) {
    if (button == vcl::MouseButton::Left) f->beginDragMove();
  };
  for (const char* n : {"pnlTT", "lblTitle", "Image3"})
    if (vcl::Ctl* c = f->findByName(n)) c->onMouseDown = drag;
  if (vcl::Image* x = f->findImage("Image2")) {
    x->hoverColor = vcl::rgb(255, 205, 195);
    x->onClick = [this](vcl::Ctl*) { close(); };
  }
  if (vcl::Ctl* icon = f->findByName("Image3")) icon->onDblClick = [this](vcl::Ctl*) { close(); };
  f->onFormKeyDown = [this](int key) {
    if (key != VK_ESCAPE) return false;
    close();
    return true;
  };
  // Returning false keeps the toolkit from closing the form itself; close() hides it and leaves
  // its destruction to the destructor.
  f->onCloseQuery = [this] {
    close();
    return false;
  };
}

bool VoteWin::loadComposeForm() {
  form_ = std::make_unique<vcl::Form>();
  if (!room_.form || !form_->loadFromPack("TFRMSENDVOTE", room_.form->hwnd)) return false;
  // Comes before the edits are filled or limited, because framing makes their native windows
  // again.
  dressVoteForm(room_, *form_, uiLanguage == 1);
  bindCommon();
  questionEdit_ = form_->findEdit("txtMessage");
  options_ = {form_->findEdit("txto1"), form_->findEdit("txtO2"), form_->findEdit("txtO3")};
  const char* bars[] = {"barA", "barB", "barC"};
  const char* panels[] = {"P1", "P2", "P3"};
  for (int i = 0; i < 3; ++i) {
    bars_[size_t(i)] = form_->findProgressMarquee(bars[i]);
    if (bars_[size_t(i)]) {
      bars_[size_t(i)]->Position = 0;
      bars_[size_t(i)]->Max = 1;
    }
    countPanels_[size_t(i)] = form_->findByName(panels[i]);
  }
  adminsOnly_ = form_->findCheckBox("CheckBox2");
  ok_ = form_->findGlossyBtn("btnOK");
  cancel_ = form_->findGlossyBtn("btnCancel");
  by_ = form_->findByName("lblBy");
  if (questionEdit_) questionEdit_->MaxLength = int(kVoteQuestionMax);
  for (vcl::Edit* e : options_)
    if (e) e->MaxLength = int(kVoteOptionMax);
  // The bars, count panels, CheckBox2 and lblBy may be missing and are tested before use; without
  // the controls named here the build fails.
  return questionEdit_ && options_[0] && options_[1] && options_[2] && ok_ && cancel_;
}

VoteTexts VoteWin::texts() const {
  auto text = [](vcl::Edit* e) { return e ? utf16ToUtf8(e->text()) : std::string(); };
  return {text(questionEdit_), text(options_[0]), text(options_[1]), text(options_[2])};
}

void VoteWin::updateOk() {
  // Follows the texts just while composing. In the tally the same button sends the result, and
  // while a request runs it stays disabled.
  if (kind_ == Own && !tally_.counting() && !sending_ && ok_) ok_->setEnabled(voteTextsValid(texts()));
}

bool VoteWin::buildCompose() {
  if (!loadComposeForm()) return false;
  if (by_) by_->setVisible(false);
  ok_->setEnabled(false);
  ok_->onClick = [this](vcl::Ctl*) { send(); };
  cancel_->onClick = [this](vcl::Ctl*) { close(); };
  questionEdit_->onChange = [this](vcl::Ctl*) {
    fitVoteMemo(questionEdit_);
    updateOk();
  };
  questionEdit_->onKeyDown = [this](vcl::Ctl*, int key) {
    if (key == VK_RETURN) {
      if (options_[0] && options_[0]->hwnd) SetFocus(options_[0]->hwnd);
      return true;
    }
    if (key == VK_ESCAPE) {
      close();
      return true;
    }
    return false;
  };
  // The question is one paragraph: typed line breaks are dropped.
  questionEdit_->onKeyPress = [](vcl::Ctl*, wchar_t ch) { return ch == L'\r' || ch == L'\n'; };
  for (vcl::Edit* e : options_) {
    e->onChange = [this](vcl::Ctl*) { updateOk(); };
    e->onKeyDown = [this](vcl::Ctl*, int key) {
      if (key == VK_RETURN) {
        // send() checks the texts itself, so Enter does nothing while the button would be
        // disabled.
        send();
        return true;
      }
      if (key == VK_ESCAPE) {
        close();
        return true;
      }
      return false;
    };
  }
  form_->onMessage = [this](unsigned msg, vcl::WParam w, vcl::LParam, vcl::LResult& result) {
    if (msg != WM_TIMER || w != kSnapshotTimer) return false;
    // A window timer repeats until killed, and this one is to fire once. By then the tally is
    // running, so send() publishes the result when the variable asks for it.
    KillTimer(form_->hwnd, kSnapshotTimer);
    if (!environment("IVRA_VOTE_AUTORESULT").empty()) send();
    result = 0;
    return true;
  };
  return true;
}

VoteTexts sampleVoteTexts(bool arabic) {
  if (arabic) return {"هل أعجبتك النسخة الجديدة من البرنامج", "نعم رائعة", "لست متأكدا بعد", "لا"};
  return {"Do you like the new desktop version?", "Yes, it is great", "Not sure yet", "No"};
}

void VoteWin::fillSample(bool arabic) {
  if (!questionEdit_) return;
  const VoteTexts t = sampleVoteTexts(arabic);
  questionEdit_->setText(utf8ToUtf16(t.question));
  options_[0]->setText(utf8ToUtf16(t.option1));
  options_[1]->setText(utf8ToUtf16(t.option2));
  options_[2]->setText(utf8ToUtf16(t.option3));
  updateOk();
}

bool VoteWin::buildReceived(const RoomUser& sender, const std::vector<std::string>& fields, const std::string& voteId) {
  if (fields.size() != 5) return false;
  form_ = std::make_unique<vcl::Form>();
  if (!room_.form || !form_->loadFromPack("TFRMGOTVOTE", room_.form->hwnd)) return false;
  dressVoteForm(room_, *form_, uiLanguage == 1);
  bindCommon();
  vcl::Edit* q = form_->findEdit("mmoQ");
  ok_ = form_->findGlossyBtn("btnOK");
  cancel_ = form_->findGlossyBtn("btnCancel");
  choices_ = {form_->findCheckBox("chkA1"), form_->findCheckBox("chkA2"), form_->findCheckBox("chkA3")};
  by_ = form_->findByName("lblBy");
  // Nothing is filled in before this check, so the lines below use the question, the buttons and
  // the choices without testing them.
  if (!q || !ok_ || !cancel_ || !choices_[0] || !choices_[1] || !choices_[2]) return false;
  // These go into the answer: the recipient, the vote it belongs to and the question it was given
  // for.
  ownerId_ = sender.id;
  voteId_ = voteId;
  question_ = fields[1];
  const std::u16string title = named("Vote_rsVoteFrom", u"Vote from ") + sender.displayName;
  form_->Caption = title;
  if (form_->hwnd) SetWindowTextW(form_->hwnd, reinterpret_cast<const wchar_t*>(title.c_str()));
  if (vcl::Ctl* t = form_->findByName("lblTitle")) t->setCaption(title);
  q->setText(utf8ToUtf16Repaired(fields[1]));
  q->setReadOnly(true);
  fitVoteMemo(q);
  if (by_) by_->setCaption(named("UnitMain_rsRequestBy", u"Requested by : ") + sender.displayName);
  ok_->setEnabled(false);
  for (int i = 0; i < 3; ++i) {
    choices_[size_t(i)]->setCaption(utf8ToUtf16Repaired(fields[size_t(2 + i)]));
    choices_[size_t(i)]->onCheckChanged = [this, i](vcl::Ctl*) {
      // A box losing its check changes nothing, so selected_ holds the option checked last.
      if (!choices_[size_t(i)]->checked) return;
      selected_ = i;
      if (!sending_) ok_->setEnabled(true);
    };
  }
  ok_->onClick = [this](vcl::Ctl*) { sendAnswer(); };
  cancel_->onClick = [this](vcl::Ctl*) { close(); };
  roomTestLog("vote-received " + fields[1]);

  // Test runs: IVRA_VOTE_AUTOANSWER picks an option and answers.
  const std::string answer = environment("IVRA_VOTE_AUTOANSWER");
  if (!answer.empty() && net::baseIsLoopback()) {
    // A or anything sorting before it picks the first option, B the second, the rest the third.
    const int pick = answer[0] <= 'A' ? 0 : answer[0] == 'B' ? 1 : 2;
    // The call may run after the window is gone. It holds a weak pointer to the flag and gives up
    // when the flag is gone or cleared, before it touches the window.
    std::weak_ptr<bool> alive = alivePosted_;
    room_.deferCall([this, alive, pick] {
      auto a = alive.lock();
      if (!a || !*a || closed_) return;
      choices_[size_t(pick)]->setChecked(true, true);
      selected_ = pick;
      sendAnswer();
    });
  }
  return true;
}

bool VoteWin::buildResult(const RoomUser& sender, const std::vector<std::string>& fields,
                          const std::array<int, 3>& counts) {
  if (fields.size() != 8 || !loadComposeForm()) return false;
  ownerId_ = sender.id;
  questionEdit_->setText(utf8ToUtf16Repaired(fields[1]));
  fitVoteMemo(questionEdit_);
  // Options are fields 2, 4 and 6; the numbers between them come in through counts.
  for (int i = 0; i < 3; ++i) options_[size_t(i)]->setText(utf8ToUtf16Repaired(fields[size_t(2 + 2 * i)]));
  // updateTally reads these for a result window, so they must be set before it runs.
  resultCounts_ = counts;
  questionEdit_->setReadOnly(true);
  for (vcl::Edit* e : options_) e->setReadOnly(true);
  for (int i = 0; i < 3; ++i) {
    if (bars_[size_t(i)]) bars_[size_t(i)]->setVisible(true);
    if (countPanels_[size_t(i)]) countPanels_[size_t(i)]->setVisible(true);
  }
  updateTally();
  ok_->setVisible(false);
  if (adminsOnly_) adminsOnly_->setVisible(false);
  if (by_) {
    by_->setCaption(named("UnitMain_rsRequestBy", u"Requested by : ") + sender.displayName);
    by_->setVisible(true);
  }
  const std::u16string title = named("UnitMain_rsVoteResult", u"Vote Result");
  form_->Caption = title;
  if (form_->hwnd) SetWindowTextW(form_->hwnd, reinterpret_cast<const wchar_t*>(title.c_str()));
  if (vcl::Ctl* t = form_->findByName("lblTitle")) t->setCaption(title);
  cancel_->setCaption(named("UnitMain_rsOK", u"OK"));
  // Send's place is free once it is hidden, so Cancel moves there and serves as OK.
  cancel_->place(ok_->left(), cancel_->top(), cancel_->width(), cancel_->height());
  cancel_->onClick = [this](vcl::Ctl*) { close(); };
  roomTestLog("vote-result " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
              std::to_string(counts[2]));
  return true;
}

void VoteWin::applyTheme() {
  if (form_ && !closed_) recolourVoteForm(room_, *form_);
}

void VoteWin::show() {
  if (!form_ || closed_) return;
  hookPreviewPage(*form_, false);  // a dialog preview run pictures the window once shown
  if (room_.form && room_.form->hwnd) form_->centerOver(room_.form->hwnd);
  form_->show(SW_SHOW);
  if (kind_ == Own && !tally_.counting() && questionEdit_ && questionEdit_->hwnd) SetFocus(questionEdit_->hwnd);
  if (kind_ == Received) pictureForTest("vote_received");
  if (kind_ == Result) pictureForTest("vote_result");
}

void VoteWin::bringToFront() {
  if (closed_ || !form_ || !form_->hwnd) return;
  if (IsIconic(form_->hwnd)) ShowWindow(form_->hwnd, SW_RESTORE);
  SetWindowPos(form_->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(form_->hwnd);
}

void VoteWin::close() {
  if (closed_) return;
  // Set before hiding, so a nested or second call returns at once and the callback runs once.
  // Dropping is left for later, because close() is called from the window's own handlers.
  closed_ = true;
  if (form_) form_->hide();
  if (dropLater_) dropLater_(this);
}

void VoteWin::showError(const std::u16string& text) {
  // The message may let other events run, and one of them could drop the window; this pointer
  // keeps it until the message returns.
  std::shared_ptr<VoteWin> keep = shared_from_this();
  room_.showMessage(text, {}, form_ ? form_->hwnd : nullptr);
}

void VoteWin::sendPacket(const std::string& packet, const std::string& recipient,
                         std::function<void(const ReplyView&)> done) {
  // jsonQuote encodes each value. With no recipient the packet goes out without toUserId, as votes
  // and results do; an answer names the owner.
  std::string body = "{\"sessionId\":" + jsonQuote(room_.session.sessionId) + ",\"packet\":" + jsonQuote(packet);
  if (!recipient.empty()) body += ",\"toUserId\":" + jsonQuote(recipient);
  // An answer names the vote it answers, so a late answer cannot count for a newer vote.
  if (!voteId_.empty()) body += ",\"voteId\":" + jsonQuote(voteId_);
  if (!recipient.empty() && !question_.empty()) body += ",\"question\":" + jsonQuote(question_);
  body += "}";
  // done captures the window's pointer, so the alive flag goes with the request; the destructor
  // clears it.
  net::postJson(
      kVotePath, body,
      [done = std::move(done)](const net::Reply& reply) {
        ReplyView v;
        v.ok = reply.ok();
        v.status = reply.status;
        v.error = reply.errorCode();
        v.voteId = reply.json.getString("voteId");
        done(v);
      },
      aliveRequests_);
}

void VoteWin::send() {
  // One button, two steps: the first send publishes the vote, the next one, while the tally
  // counts, the result with the same texts and the counts so far.
  if (sending_ || closed_ || kind_ != Own) return;
  const VoteTexts t = texts();
  if (!voteTextsValid(t)) return;
  std::string packet;
  const bool composing = !tally_.counting();
  if (composing) {
    // Checked just for a new vote; in the tally the edits are read-only, so the texts have passed
    // already.
    for (const std::string* field : {&t.question, &t.option1, &t.option2, &t.option3}) {
      const std::string bad = firstDisallowedVoteChar(*field);
      if (!bad.empty()) {
        showError(utf8ToUtf16(bad) + named("UnitLogin_rsXChr", u" This Character is not allowed"));
        return;
      }
    }
    packet = votePacket(room_.session.sessionId, adminsOnly_ && adminsOnly_->checked, t);
  } else {
    packet = resultPacket(room_.session.sessionId, t, tally_.counts());
  }
  // Blocks a second Enter or click until the reply is here.
  sending_ = true;
  ok_->setEnabled(false);
  sendPacket(packet, "", [this, composing](const ReplyView& r) {
    sending_ = false;
    if (r.status == 401) {
      ok_->setEnabled(true);
      room_.reconnectNow();
      return;
    }
    if (!r.ok) {
      ok_->setEnabled(true);
      showError(errorText(r.error));
      return;
    }
    if (composing) {
      roomTestLog("vote-sent");
      // Counting starts only here, with the vote id from the reply, which the tally compares with
      // the id an answer names.
      enterTallyMode(r.voteId);
    } else {
      roomTestLog("vote-result-sent");
      close();
      room_.port().addNotice("", tr(u"Vote result has been sent"), NoticeStyle::Information, ChatKind::LocalNotice);
    }
  });
}

void VoteWin::enterTallyMode(const std::string& voteId) {
  tally_.start(voteId);
  // Locked so that the result repeats the question and options that were voted on.
  questionEdit_->setReadOnly(true);
  for (vcl::Edit* e : options_) e->setReadOnly(true);
  if (adminsOnly_) adminsOnly_->setEnabled(false);
  for (int i = 0; i < 3; ++i) {
    if (bars_[size_t(i)]) bars_[size_t(i)]->setVisible(true);
    if (countPanels_[size_t(i)]) countPanels_[size_t(i)]->setVisible(true);
  }
  updateTally();
  ok_->setCaption(tr(u"Send Result"));
  ok_->setEnabled(true);
  if (!environment("IVRA_VOTE_AUTOSEND").empty() && net::baseIsLoopback() && form_->hwnd) {
    const std::string ms = environment("IVRA_VOTE_SNAP_MS");
    // atoi gives 0 for text that is no number, so "abc" and negative values fall back to 6000,
    // while "1500" is taken.
    const int interval = ms.empty() ? 6000 : std::atoi(ms.c_str());
    form_->setTimer(kSnapshotTimer, unsigned(interval > 0 ? interval : 6000));
  }
}

void VoteWin::onAnswer(const std::string& senderId, const std::string& text, const std::string& voteId) {
  if (closed_ || kind_ != Own) return;
  // The tally refuses repeated voters, malformed packets and answers naming another vote; the bars
  // are redrawn for counted answers only.
  if (!tally_.onAnswer(senderId, text, voteId)) return;
  updateTally();
  const auto& c = tally_.counts();
  roomTestLog("vote-tally " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]));
  pictureForTest("vote_tally");
}

void VoteWin::updateTally() {
  // A result window has no running tally and shows the counts it was given. With counts 7, 3 and 1
  // the bars get Max 11, with a single answer Max 1 so that its bar is full.
  const std::array<int, 3>& c = kind_ == Result ? resultCounts_ : tally_.counts();
  const int total = c[0] + c[1] + c[2];
  const int scale = total >= 2 ? total : 1;
  for (int i = 0; i < 3; ++i) {
    if (bars_[size_t(i)]) {
      bars_[size_t(i)]->Max = scale;
      bars_[size_t(i)]->Position = c[size_t(i)];
      bars_[size_t(i)]->invalidate();
    }
    if (countPanels_[size_t(i)]) countPanels_[size_t(i)]->setCaption(utf8ToUtf16(std::to_string(c[size_t(i)])));
  }
}

void VoteWin::sendAnswer() {
  if (sending_ || closed_) return;
  // Without a choice this acts as closing; the option index must be 0 to 2 for answerPacket to
  // give a packet.
  if (selected_ < 0) {
    close();
    return;
  }
  sending_ = true;
  ok_->setEnabled(false);
  sendPacket(answerPacket(selected_), ownerId_, [this](const ReplyView& r) {
    sending_ = false;
    if (r.status == 401) {
      ok_->setEnabled(true);
      room_.reconnectNow();
      return;
    }
    if (r.ok) {
      roomTestLog(std::string("vote-answered ") + char('A' + selected_));
      close();
      return;
    }
    showError(errorText(r.error));
    // These two errors concern the vote itself and not the sending, so the window closes; after
    // another error the answer can be sent again.
    if (r.error == "vote-not-active" || r.error == "vote-question-mismatch")
      close();
    else
      ok_->setEnabled(true);
  });
}

}  // namespace app
