/*
 * Runs the voice side of one room: it fetches a token, opens a media-server connection and moves
 * two linked state machines, one for the connection and one for the user's turn to talk. State
 * events from the client's threads are posted to the UI thread with a generation number, so those
 * of a replaced connection fall away. A talk goes from Requesting through Granted or Queued and
 * Publishing to Live, and a lost connection turns it into Recovering unless it was queued. The
 * owner must keep calling tick, which drives reconnects, deadlines and recovery. Closing is final.
 */
#include "talk_floor/talk_floor.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/json.h"
#include "base/secret_json.h"
#include "base/secure_wipe.h"
#include "core/net_private_tokens.h"
#include "talk_floor/rtp_packet.h"
#include "talk_floor/voice_log.h"

namespace app {

namespace {

constexpr int kFirstReconnectDelayMs = 2000;
constexpr int kMaxReconnectDelayMs = 30000;
constexpr int kNotConfiguredDelayMs = 60000;
constexpr int kRecoveryPendingDelayMs = 5000;
// A Granted talk must get its publish permission within this time, and a Publishing one its open
// audio track within the next; otherwise tick closes the connection.
constexpr uint32_t kPermissionWaitMs = 6000;
constexpr uint32_t kPublishWaitMs = 10000;
constexpr uint32_t kRecoveryWindowMs = 65000;
constexpr uint32_t kRecoveryRetryMs = 1500;
constexpr int64_t kActivityRepeatMs = 10000;

// A tick is due when the signed difference now - due is not negative (GetTickCount wraps).
bool due(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A posted event runs only while its talk floor lives and its connection is still the current one.
struct Guard {
  // Weak, so a closure still waiting in a queue does not keep a discarded talk floor in memory.
  std::weak_ptr<TalkFloor::Impl> record;
  net::AliveFlag alive;
  uint64_t generation = 0;
};

}  // namespace

// Must be owned by a shared_ptr, because replies and posted events reach it through
// weak_from_this. Its plain fields have no lock: the client's callbacks therefore post their state
// changes to the UI thread, and media packets use captured objects instead of this record.
struct TalkFloor::Impl : std::enable_shared_from_this<TalkFloor::Impl> {
  // A plain reference that is still called from close, which the TalkFloor destructor runs, so the
  // room must outlive the floor.
  TalkRoom& owner;
  TalkServices services;
  net::AliveFlag alive = std::make_shared<bool>(true);
  std::shared_ptr<VoiceConnection> client;
  std::shared_ptr<Speaker> playback;
  std::shared_ptr<Microphone> capture;
  ConnectionState connection = ConnectionState::Idle;
  TalkState talk = TalkState::Idle;
  // Raised by a token fetch, a lost connection and close. A reply or event carrying an older
  // number belongs to an abandoned connection and is dropped.
  uint64_t generation = 0;
  // Raised by a new request and by a release, so a late reply to a talk the user has already ended
  // no longer matches.
  int requestId = 0;
  bool isClosed = false;
  // The last publish permission reported on this connection. It may arrive before or after the
  // reply to the talk request, so both handlers check it and whichever comes second starts
  // publishing.
  bool permission = false;
  // Set once the room state has shown this user as holder during the current talk. Until then a
  // state without the user may simply be older than the grant and must not end the talk.
  bool floorSeen = false;
  bool recoverySupported = false;
  bool recoveryInFlight = false;
  // Carries a talk request over a reconnect that was made to renew expiring TURN credentials.
  bool requestAfterRejoin = false;
  // Set while a talk is being recovered and kept until audio is live or the talk is released.
  // Several drops therefore share one window: a drop at tick 0 and another at 40000, before audio
  // was live again, still end at 65000.
  std::optional<uint32_t> recoveryDeadline;
  uint32_t nextRecoveryAttempt = 0;
  std::string participantSid;
  // Belongs to the teardown of the latest lost connection. No new token is fetched until it turns
  // true, so the old connection is down before the next one starts.
  std::shared_ptr<std::atomic<bool>> teardownDone;
  bool lastActivity = false;
  int64_t lastActivityAt = 0;
  uint32_t reconnectDue = 0;
  int reconnectDelay = kFirstReconnectDelayMs;
  uint32_t talkDeadline = 0;
  uint32_t joinedAt = 0;
  uint32_t liveSince = 0;
  AutoTalkSettings autoTalk;
  bool autoTalking = false;
  bool levelTimer = false;
  TalkControls shown;
  bool controlsShown = false;

  Impl(TalkRoom& room, TalkServices s) : owner(room), services(std::move(s)) {
    playback = services.speaker;
    autoTalk = services.autoTalk;
  }

  uint32_t now() const { return services.tick(); }
  void log(const std::string& line) const {
    if (services.log)
      services.log(line);
    else
      voiceLog(line);
  }
  bool teardownPending() const { return teardownDone && !teardownDone->load(); }
  Guard guard(uint64_t gen) { return Guard{weak_from_this(), alive, gen}; }

  using Poster = std::function<void(std::function<void()>)>;

  // A closure of a media-server event, posted to the UI thread; it runs the handler only while the
  // talk floor lives and the connection is still the current one.
  template <class F>
  static void post(const Poster& poster, const Guard& g, F handler) {
    poster([g, handler = std::move(handler)]() mutable {
      if (!g.alive || !*g.alive) return;
      auto self = g.record.lock();
      // Checked when the closure runs, not when it is posted, since the connection may have been
      // replaced while the closure waited.
      if (!self || self->generation != g.generation) return;
      handler(*self);
    });
  }

  // --- connection ---

  void fetchVoiceToken() {
    // Only an Idle connection may start a fetch, which keeps two token requests from running side
    // by side. Callers that want a retry must first set Idle, as tick does.
    if (connection != ConnectionState::Idle || isClosed || teardownPending()) return;
    connection = ConnectionState::Token;
    const uint64_t gen = ++generation;
    std::string token = owner.privateToken();
    std::string body = secretObject({{"sessionId", owner.sessionId()},
                                     {"roomKey", owner.roomKey()},
                                     {"voiceRecovery", "1"},
                                     {"authToken", token}});
    secureWipe(token);
    Guard g = guard(gen);
    services.postJson(
        "/api/v1/room/voice/token", body,
        [g](const net::Reply& reply) {
          if (auto self = g.record.lock()) self->onTokenReply(reply, g.generation);
        },
        alive);
    secureWipe(body);  // the request keeps its own copy of the token
  }

  // The media server is reached over wss:, or over ws: only in a test run against a local server.
  bool acceptableVoiceUrl(const std::string& url) const {
    if (startsWith(url, "wss://")) return true;
    return startsWith(url, "ws://") && services.plainVoiceAllowed;
  }

  void onTokenReply(const net::Reply& reply, uint64_t gen) {
    // Compared with the captured number: a close or a newer fetch makes this reply worthless, and
    // connecting with it would leave two connections.
    if (gen != generation || isClosed || !*alive) return;
    if (reply.ok()) {
      const std::string url = reply.json.getString("url");
      std::string token = reply.json.getString("token");
      if (url.empty() || token.empty()) return scheduleReconnect("voice-token-unavailable");
      if (!acceptableVoiceUrl(url)) {
        log("token refused: media server address is not wss");
        return scheduleReconnect("voice-url-insecure");
      }
      recoverySupported = reply.json.getBool("voiceRecovery");
      connectVoiceRoom(url, token, gen);
      secureWipe(token);
      return;
    }
    const std::string code = reply.errorCode();
    log("token failed: " + code);
    scheduleReconnect(code);
  }

  // Puts the connection into RetryWait and lets tick start the next attempt. Ordinary failures use
  // the current delay and then double it: 2, 4, 8, 16 and then 30 seconds, until a join resets it.
  // The two server codes with a fixed delay leave that series where it is.
  void scheduleReconnect(const std::string& error) {
    int delay = reconnectDelay;
    if (error == "livekit-not-configured") {
      delay = kNotConfiguredDelayMs;
    } else if (error == "livekit-recovery-pending") {
      delay = kRecoveryPendingDelayMs;
    } else {
      reconnectDelay = std::min(reconnectDelay * 2, kMaxReconnectDelayMs);
    }
    connection = ConnectionState::RetryWait;
    reconnectDue = now() + static_cast<uint32_t>(delay);
  }

  // Opens the connection for one generation. State events are posted to the UI thread, while media
  // packets and remote video tracks are handled directly on the client's thread to avoid a trip
  // through the UI queue. The callbacks hold shared pointers to the speaker and the video sink, so
  // those stay valid for a packet that arrives during teardown.
  void connectVoiceRoom(const std::string& url, const std::string& token, uint64_t gen) {
    connection = ConnectionState::Connecting;
    client = services.newConnection();
    lk::Client::Options options;
    options.url = url;
    options.token = token;
    options.autoSubscribe = true;
    if (startsWith(url, "wss:") && services.caFile) options.caFile = services.caFile();
    if (services.video) services.video->attach(client);

    // The callbacks run on the client's threads and hold no pointer to the record itself.
    const Guard g = guard(gen);
    const Poster p = services.postToUi;
    lk::Client::Callbacks cb;
    cb.onJoined = [p, g](const std::string&, const std::string& sid, bool) {
      post(p, g, [sid](Impl& s) { s.onVoiceJoined(sid); });
    };
    cb.onDisconnected = [p, g](const std::string& reason) {
      post(p, g, [reason](Impl& s) { s.onVoiceClosed(reason); });
    };
    cb.onCanPublish = [p, g](bool can) { post(p, g, [can](Impl& s) { s.onPermission(can); }); };
    cb.onTrackOpen = [p, g](lk::Kind kind) { post(p, g, [kind](Impl& s) { s.onAudioLive(kind); }); };
    cb.onPublishError = [p, g](lk::Kind kind, const std::string& reason) {
      post(p, g, [kind, reason](Impl& s) { s.onAudioPublishError(kind, reason); });
    };
    std::shared_ptr<VideoRouteSink> video = services.video;
    cb.onRemoteTrack = [video](const std::string& mid, const std::string& identity, const std::string&, lk::Kind kind) {
      if (kind == lk::Kind::Video && video) video->onTrack(mid, identity);
    };
    auto logger = services.log;
    auto logLine = [logger](const std::string& line) {
      if (logger)
        logger(line);
      else
        voiceLog(line);
    };
    // The first received audio of each sender on this connection is logged (the latency tests
    // read it).
    std::shared_ptr<Speaker> speaker = playback;
    // Created anew per connection, so the first packet of a sender is logged again after a
    // reconnect.
    auto heard = std::make_shared<HeardSenders>();
    cb.onMedia = [speaker, video, heard, logLine](const std::string& mid, lk::Kind kind, const uint8_t* bytes,
                                                  uint32_t length) {
      const std::string key = onMediaPacket(speaker.get(), video.get(), mid, kind, bytes, length);
      if (!key.empty() && heard->first(key)) logLine("audio: first packet from " + key);
    };
    cb.onLog = [logLine](const std::string& line) { logLine("lk: " + line); };
    log("connecting to " + url);
    client->connect(options, cb);
  }

  // Senders whose audio arrived on one connection (any thread).
  struct HeardSenders {
    std::mutex mutex;
    std::set<std::string> keys;
    bool first(const std::string& key) {
      std::lock_guard lock(mutex);
      // insert reports whether the key was new, which makes test and record one step under the
      // lock.
      return keys.insert(key).second;
    }
  };

  // The sender key of an audio packet that went to the speaker; empty for anything else.
  static std::string onMediaPacket(Speaker* speaker, VideoRouteSink* video, const std::string& mid, lk::Kind kind,
                                   const uint8_t* bytes, uint32_t length) {
    if (kind == lk::Kind::Video) {
      if (video) video->onRtp(mid, bytes, length);
      return {};
    }
    // Without a speaker, or for a packet the parser refuses, nothing is pushed and the empty key
    // keeps the caller from logging a sender.
    if (kind != lk::Kind::Audio || !speaker) return {};
    RtpPacketView rtp;
    if (!parseRtpPacket(bytes, length, rtp)) return {};
    std::string key = rtpSenderKey(mid, rtp.ssrc);
    speaker->push(key, rtp.sequence, bytes + rtp.payloadOffset, rtp.payloadLength);
    return key;
  }

  // Marks the connection usable and resets the reconnect delay. A talk that was Recovering may
  // send its recover request at the next tick, without waiting out an earlier retry time.
  void onVoiceJoined(const std::string& sid) {
    participantSid = sid;
    log("joined sid=" + sid + " generation=" + std::to_string(generation));
    connection = ConnectionState::Joined;
    reconnectDelay = kFirstReconnectDelayMs;
    joinedAt = now();
    if (talk == TalkState::Recovering) nextRecoveryAttempt = now();
    if (requestAfterRejoin) {
      requestAfterRejoin = false;
      // Passes false so that the credential check is skipped; with true, credentials that look
      // short-lived right after joining would close the connection again and could repeat that
      // without end. A talk that is no longer Idle is left alone, since requestTalk would release
      // it.
      if (talk == TalkState::Idle) requestTalk(false);
    }
  }

  // Handles a loss reported by the client as well as one decided here, such as a timeout or
  // expiring credentials. With no client it does nothing, so a second report of the same loss is
  // harmless. A talk in progress is kept for recovery, and the microphone is stopped until
  // publishing starts again.
  void onVoiceClosed(const std::string& reason) {
    if (!client || isClosed) return;
    log("closed sid=" + participantSid + " reason=" + reason);
    // Raised before the teardown starts, so events that the old client still sends while
    // disconnecting are dropped.
    ++generation;
    std::shared_ptr<VoiceConnection> old = std::move(client);
    client.reset();
    if (services.video) services.video->detach();
    teardownDone = std::make_shared<std::atomic<bool>>(false);
    startVoiceTeardown(std::move(old), nullptr, teardownDone);
    permission = false;
    recoveryInFlight = false;
    // This reason moves to Closed rather than RetryWait, so tick does not reconnect by itself;
    // otherwise two clients with one identity could keep pushing each other out. A later talk
    // request may connect again.
    if (reason.compare(0, 15, "server-leave:2:") == 0) {
      connection = ConnectionState::Closed;
      requestAfterRejoin = false;
      releaseTalk(nullptr, "duplicate-identity");
      return;
    }
    if (talk != TalkState::Idle) {
      // A queued talk holds no floor yet, so it stays Queued through the reconnect; the other
      // active states have something to recover.
      if (talk != TalkState::Queued) {
        if (!recoveryDeadline) recoveryDeadline = now() + kRecoveryWindowMs;
        talk = TalkState::Recovering;
      }
      reportActivity(false);
      dropCapture();
      updateTalkButton();
    }
    scheduleReconnect("closed");
  }

  // Disconnects and stops the engines in a background job, so the UI thread does not wait for
  // them. Takes over the references it is given. With neither engine there is no job, and done is
  // set at once.
  void startVoiceTeardown(std::shared_ptr<VoiceConnection> connection, std::shared_ptr<Speaker> speaker,
                          std::shared_ptr<std::atomic<bool>> done) {
    if (!connection && !speaker) {
      if (done) done->store(true);
      return;
    }
    std::atomic<int>& counter = pendingVoiceTeardowns();
    // Counted before the job is started, so an exit drain cannot see zero while a teardown is
    // about to begin.
    counter.fetch_add(1);
    auto work = [connection = std::move(connection), speaker = std::move(speaker), done = std::move(done),
                 &counter]() mutable {
      if (connection) connection->disconnect();
      if (speaker) speaker->stop();
      // The references go before the flag and the counter change, so if these were the last ones,
      // the destructors have finished by the time others are told.
      connection.reset();
      speaker.reset();
      if (done) done->store(true);
      counter.fetch_sub(1);
    };
    if (services.runDetached)
      services.runDetached(std::move(work));
    else
      std::thread(std::move(work)).detach();
  }

  // --- audio ---

  void applyAudioSettings() {
    const TalkAudioSettings s = owner.audioSettings();
    if (playback) playback->setVolume(std::clamp(s.outputVolume, 0, 200));
    if (capture) capture->setInput(std::clamp(s.inputVolume, 0, 100), inputBoostPercent(s.inputBoost), s.musicMode);
  }

  // The first frame that goes out of each capture is logged (the latency benchmark reads it).
  MicrophoneSink frameSink() {
    // Weak, so a running microphone does not prolong the life of a connection; once it is gone,
    // frames are dropped. The sink stays bound to this one connection, which is why a reconnect
    // needs a new capture.
    std::weak_ptr<VoiceConnection> weak = client;
    auto sent = std::make_shared<std::atomic<bool>>(false);
    auto logger = services.log;
    return [weak, sent, logger](const uint8_t* data, size_t bytes, int samples) {
      auto c = weak.lock();
      // exchange is reached only after a successful send, so a refused frame does not use up the
      // one log line.
      if (!c || !c->sendAudio(data, bytes, static_cast<uint32_t>(samples)) || sent->exchange(true)) return;
      if (logger)
        logger("audio: first frame sent");
      else
        voiceLog("audio: first frame sent");
    };
  }

  // Opens the microphone unless one is already open. On failure it leaves capture empty and has
  // shown the error, so callers need only stop or release.
  bool ensureCapture() {
    if (capture) return true;
    capture = services.newMicrophone();
    if (!capture) {
      owner.showSendError("microphone-open-failed");
      return false;
    }
    const TalkAudioSettings s = owner.audioSettings();
    capture->setInput(std::clamp(s.inputVolume, 0, 100), inputBoostPercent(s.inputBoost), s.musicMode);
    // The engine index is one below the setting: setting 0 becomes -1 and setting 1 becomes 0. The
    // volume is set beforehand so that the first frame already has it.
    if (!capture->start(frameSink(), s.inputDevice - 1)) {
      std::string error = capture->lastError();
      capture->stop();
      capture.reset();
      owner.showSendError(error.empty() ? "microphone-open-failed" : error);
      return false;
    }
    return true;
  }

  void dropCapture() {
    if (!capture) return;
    capture->stop();
    capture.reset();
  }

  // Restarts the running engines on the devices now chosen. Speaker and microphone are
  // independent: an idle microphone stays closed, and a failure to reopen an active one ends the
  // talk.
  void switchDevices() {
    if (isClosed) return;
    const TalkAudioSettings s = owner.audioSettings();
    if (playback) {
      playback->stop();
      playback->start(s.outputDevice - 1);
      log("playback: started");
      playback->setVolume(std::clamp(s.outputVolume, 0, 200));
    }
    if (capture) {
      capture->stop();
      capture->setInput(std::clamp(s.inputVolume, 0, 100), inputBoostPercent(s.inputBoost), s.musicMode);
      if (!capture->start(frameSink(), s.inputDevice - 1)) {
        // Read before releaseTalk, which drops the capture and its error text with it.
        std::string error = capture->lastError();
        releaseTalk("client-device-error", "device-switch");
        owner.showSendError(error.empty() ? "microphone-open-failed" : error);
      }
    }
  }

  // --- talk ---

  void requestTalk(bool turnCheck) {
    if (isClosed) return;
    // The talk button is a toggle: a press during any talk state, even while queued or recovering,
    // releases the talk.
    if (talk != TalkState::Idle) return releaseTalk("client-button", "user");
    if (!owner.voiceOpen() || !owner.maySendVoice()) return owner.showVoiceNotAllowed();
    if (connection == ConnectionState::Joined && client) {
      // Closing now, before the floor is requested, gives the next connection fresh credentials.
      // The request is remembered and sent after the rejoin.
      if (turnCheck && client->turnCredentialsExpiring()) {
        requestAfterRejoin = true;
        onVoiceClosed("turn-credentials-near-expiry-before-publish");
        return;
      }
      // The microphone is opened before the server is asked, so a device that fails never takes
      // the floor from others.
      if (!ensureCapture()) return;
      talk = TalkState::Requesting;
      floorSeen = false;
      const int id = ++requestId;
      log("talk: requesting");
      updateTalkButton();
      const std::string body = jsonObject({{"sessionId", owner.sessionId()}});
      std::string tone = services.entryToneForUpload ? services.entryToneForUpload() : std::string();
      std::weak_ptr<Impl> weak = weak_from_this();
      // With a tone the request body is the WAV itself, so the session and token travel in
      // headers. The JSON body is kept in the reply handler for the fallback without a tone.
      if (!tone.empty()) {
        net::RequestOptions options;
        options.contentType = "audio/wav";
        std::string token = owner.privateToken();
        options.extraHeaders = net::privateTokenHeaders(owner.sessionId(), token);
        secureWipe(token);
        services.httpRequest(
            "POST", "/api/v1/room/voice/request-with-tone", tone, options,
            [weak, id, body](const net::Reply& reply) {
              if (auto self = weak.lock()) self->onToneRequestReply(reply, id, body);
            },
            alive);
        secureWipe(options.extraHeaders);
      } else {
        services.postJson(
            "/api/v1/room/voice/request", body,
            [weak, id](const net::Reply& reply) {
              if (auto self = weak.lock()) self->onRequestReply(reply, id);
            },
            alive);
      }
      return;
    }
    // Starts a connection if none is under way, but the press itself is not remembered: the user
    // sees the error and has to press again. In RetryWait the scheduled attempt is left to tick.
    if (connection == ConnectionState::Closed || (connection == ConnectionState::Idle && !teardownPending())) {
      connection = ConnectionState::Idle;
      fetchVoiceToken();
    }
    owner.showSendError("voice-not-connected");
  }

  // Falls back to the plain request when the server answers 404 or 422 or reports the tone as
  // unavailable, so a tone problem does not cost the user the talk. The same id is used again, so
  // a release in between cancels the fallback too.
  void onToneRequestReply(const net::Reply& reply, int id, const std::string& body) {
    if (!*alive || id != requestId || talk != TalkState::Requesting) return;
    if (reply.status == 404 || reply.status == 422 || reply.errorCode() == "entry-tone-unavailable") {
      std::weak_ptr<Impl> weak = weak_from_this();
      services.postJson(
          "/api/v1/room/voice/request", body,
          [weak, id](const net::Reply& r) {
            if (auto self = weak.lock()) self->onRequestReply(r, id);
          },
          alive);
      return;
    }
    onRequestReply(reply, id);
  }

  // Moves a Requesting talk to Granted or Queued, or ends it. A grant alone does not start audio:
  // the media server must also have given publish permission.
  void onRequestReply(const net::Reply& reply, int id) {
    if (!*alive || id != requestId || talk != TalkState::Requesting) return;
    if (reply.ok()) {
      const bool queued = reply.json.getBool("queued");
      log(queued ? "talk: queued" : "talk: granted");
      owner.pollState();
      talk = queued ? TalkState::Queued : TalkState::Granted;
      // Also set for a queued talk, where tick ignores it; queueing may last longer, and
      // startPublishing sets a new deadline.
      talkDeadline = now() + kPermissionWaitMs;
      if (permission) startPublishing();
      updateTalkButton();
      return;
    }
    const std::string code = reply.errorCode();
    log("talk: request failed " + code);
    // An answer below 500 is a definite refusal and ends the talk. After a transport failure or a
    // server error the floor may have been granted unseen, so the connection is closed and the
    // talk goes into recovery instead.
    if (reply.transportOk && reply.status > 0 && reply.status < 500) {
      releaseTalk(nullptr, "request-rejected");
      if (reply.status == 401)
        owner.reconnectNow();
      else if (code == "voice-not-allowed" || code == "microphone-closed")
        owner.showVoiceNotAllowed();
      else
        owner.showSendError(code);
      return;
    }
    onVoiceClosed("voice-request-transport");
  }

  // Begins sending once both grant and permission are there. It can be reached after a reconnect,
  // when the microphone was dropped, so the capture is opened again if needed. The talk counts as
  // Live only when the client reports the open audio track.
  void startPublishing() {
    if (!client || connection != ConnectionState::Joined) return;
    if (!ensureCapture()) return releaseTalk("client-device-error", "capture-start");
    // Publishing on credentials about to expire could break off mid-talk; since the talk is
    // active, closing here leads to recovery rather than release.
    if (client->turnCredentialsExpiring()) return onVoiceClosed("turn-credentials-near-expiry-during-grant");
    talk = TalkState::Publishing;
    talkDeadline = now() + kPublishWaitMs;
    log("talk: publishing");
    if (!client->publishAudio()) onVoiceClosed("publisher-not-available");
  }

  // A grant starts a waiting talk; while it is Idle, Requesting or Recovering it is only
  // remembered. A revocation ends a talk that is already sending, with no release request, since
  // the server took the right away itself.
  void onPermission(bool granted) {
    log(std::string("permission ") + (granted ? "granted" : "revoked"));
    permission = granted;
    if (granted && (talk == TalkState::Queued || talk == TalkState::Granted)) {
      startPublishing();
      updateTalkButton();
    } else if (!granted && (talk == TalkState::Publishing || talk == TalkState::Live)) {
      releaseTalk(nullptr, "server-permission-revoked");
    }
  }

  void onAudioLive(lk::Kind kind) {
    if (kind != lk::Kind::Audio || talk != TalkState::Publishing) return;
    talk = TalkState::Live;
    // Audio is flowing again, so a later drop gets a full recovery window of its own.
    recoveryDeadline.reset();
    liveSince = now();
    log("talk: live");
    updateTalkButton();
  }

  void onAudioPublishError(lk::Kind kind, const std::string& reason) {
    if (kind == lk::Kind::Audio && (talk == TalkState::Publishing || talk == TalkState::Live)) onVoiceClosed(reason);
  }

  // Compares the room's holder and duplex list with this session. Losing a floor that was seen
  // before ends the talk locally. An empty session id never counts as holding.
  void onFloorState(const std::string& holderId, const std::vector<std::string>& duplex) {
    if (isClosed) return;
    const std::string self = owner.sessionId();
    const bool holding =
        !self.empty() && (holderId == self || std::find(duplex.begin(), duplex.end(), self) != duplex.end());
    if (holding && talk != TalkState::Idle) floorSeen = true;
    const bool holdingState = talk == TalkState::Granted || talk == TalkState::Publishing || talk == TalkState::Live ||
                              talk == TalkState::Recovering;
    if (holdingState && floorSeen && !holding) {
      log("talk: floor lost");
      releaseTalk(nullptr, "server-floor-lost");
    } else if (talk == TalkState::Queued && holding && !permission && connection == ConnectionState::Joined &&
               recoverySupported) {
      // The room says the queued user now has the floor, but no publish permission came on this
      // connection, for example after a rejoin while queued. The recover request asks the server
      // to restore it.
      talk = TalkState::Recovering;
      recoveryDeadline = now() + kRecoveryWindowMs;
      nextRecoveryAttempt = now();
      updateTalkButton();
    }
  }

  // Makes one recovery attempt when joined, due and not already waiting for a reply; tick calls it
  // repeatedly. Without server support, the talk goes on if the permission is there and is
  // released otherwise.
  void recoverTalk() {
    if (connection != ConnectionState::Joined || recoveryInFlight || isClosed || !due(now(), nextRecoveryAttempt))
      return;
    if (recoverySupported) {
      recoveryInFlight = true;
      std::string token = owner.privateToken();
      // The current participantSid names the new connection, so the server can tie the existing
      // floor to it.
      std::string body = secretObject(
          {{"sessionId", owner.sessionId()}, {"authToken", token}, {"participantSid", participantSid}});
      secureWipe(token);
      const Guard g = guard(generation);
      const int id = requestId;
      services.postJson(
          "/api/v1/room/voice/recover", body,
          [g, id](const net::Reply& reply) {
            if (auto self = g.record.lock()) self->onRecoverReply(reply, g.generation, id);
          },
          alive);
      secureWipe(body);
    } else if (permission) {
      startPublishing();
    } else {
      releaseTalk(nullptr, "server-does-not-support-recovery");
    }
  }

  // Success returns the talk to Granted, from where it follows the same path as a fresh grant. A
  // refusal with 400, 401 or 403 ends it; other failures are tried again after a pause until the
  // recovery deadline.
  void onRecoverReply(const net::Reply& reply, uint64_t gen, int id) {
    if (!*alive || gen != generation || id != requestId || talk != TalkState::Recovering) return;
    // Cleared only after the checks above: a stale reply must not unlock a second request while
    // the current one is still open. Loss and release clear the flag themselves.
    recoveryInFlight = false;
    if (reply.ok()) {
      log("talk: lease-recovered sid=" + participantSid);
      talk = TalkState::Granted;
      talkDeadline = now() + kPermissionWaitMs;
      if (permission) startPublishing();
      updateTalkButton();
      return;
    }
    const std::string code = reply.errorCode();
    if (reply.status == 401 || reply.status == 403 || reply.status == 400) {
      releaseTalk(nullptr, "recovery-refused: " + code);
      return;
    }
    log("talk: recovery-pending " + code);
    nextRecoveryAttempt = now() + kRecoveryRetryMs;
  }

  // Ends the talk from any state and returns to Idle. A null serverReason means that no release
  // request is sent, as when the server refused or ended the talk; logReason goes to the log only.
  // The connection stays open for the next talk.
  void releaseTalk(const char* serverReason, const std::string& logReason) {
    reportActivity(false);
    // Kept because talk is Idle by the time the release request and the log line are decided; a
    // release while Idle sends and logs nothing.
    const TalkState previous = talk;
    ++requestId;
    talk = TalkState::Idle;
    floorSeen = false;
    recoveryDeadline.reset();
    recoveryInFlight = false;
    dropCapture();
    if (client) client->unpublishAudio();
    if (serverReason && previous != TalkState::Idle) {
      const std::string body = jsonObject({{"sessionId", owner.sessionId()}, {"reason", serverReason}});
      std::weak_ptr<Impl> weak = weak_from_this();
      services.postJson(
          "/api/v1/room/voice/release", body,
          [weak](const net::Reply&) {
            auto self = weak.lock();
            if (self && !self->isClosed && *self->alive) self->owner.pollState();
          },
          alive);
    }
    if (previous != TalkState::Idle)
      log("talk: released sid=" + participantSid + " reason=" + logReason +
          " request=" + (serverReason ? serverReason : "none"));
    updateTalkButton();
  }

  // Tells the server whether this user is sending sound. A change is reported at once, an
  // unchanged active state again after 10 seconds, and an unchanged inactive one not at all, so
  // calling it with false is cheap.
  void reportActivity(bool active) {
    const int64_t t = services.nowMs();
    if (active == lastActivity) {
      if (!active) return;
      if (t - lastActivityAt < kActivityRepeatMs) return;
    }
    lastActivity = active;
    // Stored before the session check, so a change made without a session counts as reported and
    // is not made up for later.
    lastActivityAt = t;
    const std::string session = owner.sessionId();
    if (session.empty()) return;
    const std::string body =
        "{\"sessionId\":" + jsonQuote(session) + ",\"active\":" + (active ? "true" : "false") + "}";
    services.postJson(
        "/api/v1/room/voice/activity", body, [](const net::Reply&) {}, alive);
  }

  // The regular heartbeat of the floor. Steps may change the state for the ones after them: a
  // timeout below moves the talk to Recovering, and the recovery branch sees that in the same
  // tick.
  void tick() {
    reportActivity(!isClosed && talk == TalkState::Live && capture);
    updateTalkButton();
    const uint32_t t = now();
    // Waits for the old teardown as well as the delay; fetchVoiceToken would otherwise return
    // early and leave the connection Idle with no retry scheduled.
    if (connection == ConnectionState::RetryWait && !isClosed && !teardownPending() && due(t, reconnectDue)) {
      connection = ConnectionState::Idle;
      fetchVoiceToken();
    }
    if ((talk == TalkState::Granted || talk == TalkState::Publishing) && due(t, talkDeadline)) {
      onVoiceClosed(talk == TalkState::Granted ? "permission-timeout" : "publisher-missing-ready");
    }
    if (talk == TalkState::Recovering) {
      // The deadline comes before another attempt, so a server that keeps answering pending cannot
      // hold the talk in Recovering forever.
      if (recoveryDeadline && due(t, *recoveryDeadline)) {
        releaseTalk(nullptr, "recovery-deadline");
        owner.showSendError("voice-publish-failed");
      } else {
        recoverTalk();
      }
    }
    if (talk != TalkState::Idle && capture) {
      // A device can fail after a successful start, and polling its error is how the floor learns
      // of that. The text is copied first because the release destroys the capture.
      const std::string error = capture->lastError();
      if (!error.empty()) {
        log("talk: microphone error " + error);
        releaseTalk(talk == TalkState::Requesting ? nullptr : "client-device-error", error);
        owner.showSendError(error);
      }
    }
    runAutoTalk();
  }

  // Starts and stops talks by itself for test runs, counting seconds from the join and from the
  // moment audio went live. A negative startSecond switches it off, and a stopSecond of 0 or less
  // leaves the talk running.
  void runAutoTalk() {
    if (autoTalk.startSecond < 0 || connection != ConnectionState::Joined || isClosed) return;
    const uint32_t t = now();
    if (!autoTalking) {
      if (talk == TalkState::Idle && t - joinedAt >= static_cast<uint32_t>(autoTalk.startSecond) * 1000u) {
        autoTalking = true;
        log("auto-talk start");
        requestTalk(true);
      }
      return;
    }
    if (autoTalk.stopSecond > 0 && talk == TalkState::Live &&
        t - liveSince >= static_cast<uint32_t>(autoTalk.stopSecond) * 1000u) {
      log("auto-talk stop");
      releaseTalk("client-button", "auto-talk-stop");
      if (--autoTalk.repeatCount > 0) {
        autoTalking = false;
        // The next start is again measured from the join: a stop 42 s after it with a pause of 5
        // gives 47.
        autoTalk.startSecond = static_cast<int>((t - joinedAt) / 1000) + autoTalk.pauseSeconds;
      } else {
        autoTalk.startSecond = -1;
      }
    }
  }

  void updateLevelMeter() {
    TalkControls c = controls();
    const bool visible = c.levelVisible;
    // The owner's timer is switched only on a change, so repeated calls do not restart it.
    if (visible != levelTimer) {
      levelTimer = visible;
      owner.setLevelTimer(visible);
    }
    show(c);
  }

  TalkControls controls() const {
    TalkControls c;
    c.talking = talk != TalkState::Idle;
    c.speakerMuted = owner.speakerMuted();
    // Rounds up in steps of five to 20 bars, so level 1 already shows one bar and 100 shows 20.
    c.level = capture ? std::clamp((capture->level() + 4) / 5, 0, 20) : 0;
    c.levelVisible = talk == TalkState::Live && capture;
    return c;
  }

  void show(const TalkControls& c) {
    // Skips the owner when nothing visible has changed, since this runs on each tick.
    // controlsShown lets the first call through even if the state equals the defaults.
    if (controlsShown && c.talking == shown.talking && c.speakerMuted == shown.speakerMuted &&
        c.levelVisible == shown.levelVisible && c.level == shown.level)
      return;
    shown = c;
    controlsShown = true;
    owner.showTalkControls(c);
  }

  void updateTalkButton() {
    if (isClosed) return;
    updateLevelMeter();
  }

  // --- life ---

  void start() {
    if (isClosed) return;
    const TalkAudioSettings s = owner.audioSettings();
    if (playback) {
      // Muted state is set before the speaker starts, so a muted room does not sound for a moment.
      playback->setMuted(owner.speakerMuted());
      playback->start(s.outputDevice - 1);
      log("playback: started");  // a recording of the speaker (voice test mode) begins here
    }
    applyAudioSettings();
    updateTalkButton();
    fetchVoiceToken();
  }

  // Ends the floor for good; further calls return at once. The inactive report goes out first,
  // while the room still counts as alive, and then the flags and the generation cut off replies
  // and posted events still to come.
  void close() {
    if (isClosed) return;
    reportActivity(false);
    isClosed = true;
    *alive = false;
    ++generation;
    const std::string session = owner.sessionId();
    if (talk != TalkState::Idle && !session.empty()) {
      // Sent with an empty liveness flag in place of the floor's own, which is already false here.
      services.postJson("/api/v1/room/voice/release",
                        jsonObject({{"sessionId", session}, {"reason", "client-room-close"}}), [](const net::Reply&) {},
                        {});
    }
    talk = TalkState::Idle;
    dropCapture();
    std::shared_ptr<VoiceConnection> old = std::move(client);
    client.reset();
    if (services.video) services.video->detach();
    if (levelTimer) {
      levelTimer = false;
      owner.setLevelTimer(false);
    }
    // The speaker is handed over too, so it stops in the background. No done flag is needed, as no
    // reconnect follows; the exit drain still counts the job.
    startVoiceTeardown(std::move(old), playback, nullptr);
  }

  void toggleSpeakerMute() {
    const bool muted = !owner.speakerMuted();
    owner.setSpeakerMuted(muted);
    if (playback) playback->setMuted(muted);
    updateTalkButton();
  }
};

TalkFloor::TalkFloor(TalkRoom& room, TalkServices services)
    : impl_(std::make_shared<Impl>(room, std::move(services))) {}

// Closes in case the owner did not; after an explicit close this does nothing.
TalkFloor::~TalkFloor() { impl_->close(); }

void TalkFloor::start() { impl_->start(); }
void TalkFloor::close() { impl_->close(); }
void TalkFloor::toggleSpeakerMute() { impl_->toggleSpeakerMute(); }
void TalkFloor::applyAudioSettings() { impl_->applyAudioSettings(); }
void TalkFloor::switchDevices() { impl_->switchDevices(); }
void TalkFloor::requestTalk(bool turnCheck) { impl_->requestTalk(turnCheck); }
void TalkFloor::tick() { impl_->tick(); }
void TalkFloor::onFloorState(const std::string& holderId, const std::vector<std::string>& duplexIds) {
  impl_->onFloorState(holderId, duplexIds);
}
void TalkFloor::updateLevelMeter() {
  if (!impl_->isClosed) impl_->updateLevelMeter();
}
ConnectionState TalkFloor::connectionState() const { return impl_->connection; }
TalkState TalkFloor::talkState() const { return impl_->talk; }
uint64_t TalkFloor::generation() const { return impl_->generation; }
int TalkFloor::requestId() const { return impl_->requestId; }
int TalkFloor::reconnectDelayMs() const { return impl_->reconnectDelay; }
bool TalkFloor::closed() const { return impl_->isClosed; }

// Maps settings from 1000 to 8000 onto 0 to 100 and clamps the rest: 4500 gives (450000 - 100000)
// / 7000 = 50. The wider type keeps the multiplication from overflowing.
int inputBoostPercent(int boostSetting) {
  const long long v = (static_cast<long long>(boostSetting) * 100 - 100000) / 7000;
  return static_cast<int>(std::clamp<long long>(v, 0, 100));
}

std::atomic<int>& pendingVoiceTeardowns() {
  // Never deleted, so a detached teardown can still count down while static objects are being
  // destroyed.
  static std::atomic<int>* const counter = new std::atomic<int>(0);
  return *counter;
}

std::atomic<int>& pendingCameraTeardowns() {
  static std::atomic<int>* const counter = new std::atomic<int>(0);
  return *counter;
}

// Waits for the two counters one after the other, each with its own allowance, so the defaults of
// 60 steps of 50 ms can add up to about 6 seconds. Both are read again at the end, which catches a
// teardown begun during the second wait.
bool drainTeardowns(int steps, int stepMs) {
  for (std::atomic<int>* counter : {&pendingVoiceTeardowns(), &pendingCameraTeardowns()}) {
    for (int i = 0; i < steps && counter->load() > 0; ++i) ivra::sleepMs(stepMs);
  }
  return pendingVoiceTeardowns().load() <= 0 && pendingCameraTeardowns().load() <= 0;
}

AutoTalkSettings parseAutoTalkSettings(bool voiceTestMode, const char* autoTalk, const char* autoRepeat) {
  AutoTalkSettings s;
  if (!voiceTestMode) return s;
  // Takes a pair only when both numbers parse: "5,20" sets both, while "5" alone, a null or a text
  // longer than 63 characters leaves the defaults.
  auto pair = [](const char* text, int& a, int& b) {
    if (text == nullptr || std::char_traits<char>::length(text) > 63) return;
    int x = 0, y = 0;
    if (std::sscanf(text, "%d,%d", &x, &y) == 2) {
      a = x;
      b = y;
    }
  };
  pair(autoTalk, s.startSecond, s.stopSecond);
  pair(autoRepeat, s.repeatCount, s.pauseSeconds);
  return s;
}

}  // namespace app
