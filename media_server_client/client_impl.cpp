// lk::Client::Impl, connection side: the worker and its queue, the signalling socket, the join,
// participants, keep-alive, leave and request responses, and the close.
#include "media_server_client/client_impl.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "media_server_client/lk_util.h"

namespace lk {

namespace {

// Runs one signalling connection on its own worker thread. The worker takes queued tasks one at a
// time and looks after the pings between them; the socket's error, close and message callbacks
// post to that queue. Incoming bytes reach onSignalMessage, which passes each known field to its
// handler, and the join sets the ICE servers and ping times that the later steps rely on. start()
// comes first, then openSignalling() on the worker. close() takes effect once: it stops the queue,
// ends the worker and then releases the tracks, peer connections and socket.
int32_t secondsToMs(int32_t seconds) {
  int64_t ms = int64_t(seconds) * 1000;
  return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

}  // namespace

Client::Impl::Impl(Options o, Callbacks c) : options(std::move(o)), cb(std::move(c)) {}

Client::Impl::~Impl() {
  close();
  // Destroying a std::thread that is still joinable would end the process.
  if (worker.joinable()) worker.detach();
}

int64_t Client::Impl::nowMsDefault() { return nowMs(); }

void Client::Impl::start() {
  // Needs an Impl already owned by a shared_ptr, otherwise this throws; that is why it is not done
  // in the constructor.
  std::shared_ptr<Impl> self = shared_from_this();
  // The worker keeps its connection alive until its loop ends; close() ends the loop.
  worker = std::thread([self] { self->run(); });
}

void Client::Impl::post(Task task) {
  // Declared outside the lock's scope, so a refused task is destroyed after taskMutex is released.
  // Its captures may run destructors that need the same mutex.
  Task dropped;
  {
    std::lock_guard<std::mutex> l(taskMutex);
    if (stop)
      dropped = std::move(task);
    else
      tasks.push_back(std::move(task));
  }
  taskWake.notify_one();
}

bool Client::Impl::runOneTask() {
  Task task;
  {
    std::lock_guard<std::mutex> l(taskMutex);
    if (stop || tasks.empty()) return false;
    // Moved out under the lock but run after it is released, so a task can post further tasks
    // without blocking itself.
    task = std::move(tasks.front());
    tasks.pop_front();
  }
  // An exception that left the thread's function would end the process; here it costs one task and
  // the loop goes on.
  try {
    task();
  } catch (const std::exception& e) {
    log(std::string("error: ") + e.what());
  }
  return true;
}

void Client::Impl::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> l(taskMutex);
      int64_t wait = 500;
      // Time left until the next ping, held between 1 and 500 ms: a ping due in 120 ms gives 120,
      // an overdue one gives 1.
      if (joined && nextPingMs != 0) wait = std::clamp<int64_t>(nextPingMs - now(), 1, 500);
      // Queued work runs at once; otherwise sleep until a post, the next ping or 500 ms.
      if (tasks.empty() && !stop) taskWake.wait_for(l, std::chrono::milliseconds(wait));
      // Tasks still waiting at this point are not run.
      if (stop) break;
    }
    runOneTask();
    // Called after each round, with or without a task, so a full queue does not hold back the
    // pings.
    keepAlive();
  }
}

void Client::Impl::log(const std::string& line) {
  if (closed || !cb.onLog) return;
  cb.onLog(line);
}

void Client::Impl::reportDisconnect(const std::string& reason) {
  // The first reason wins: when "ws-error" is followed by "ws-closed", the owner hears of the
  // error alone.
  if (closed || disconnectReported) return;
  disconnectReported = true;
  if (cb.onDisconnected) cb.onDisconnected(reason);
}

void Client::Impl::sendSignal(const std::string& bytes) {
  if (closed) return;
  // When a sink is set it receives the bytes instead of the socket, so no socket is needed.
  if (signalSink) {
    signalSink(bytes);
    return;
  }
  // Before openSignalling() has made the socket, the message is dropped, not kept for later.
  if (!ws) return;
  try {
    ws->send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::exception& e) {
    log(std::string("ws send failed: ") + e.what());
  }
}

void Client::Impl::openSignalling() {
  if (closed) return;
  try {
    std::string url = signallingUrl(options.url, options.token, options.autoSubscribe);
    rtc::WebSocket::Configuration config;
    config.disableTlsVerification = false;
    config.connectionTimeout = std::chrono::milliseconds(12000);
    if (!options.caFile.empty()) config.caCertificatePemFile = options.caFile;
    ws = std::make_shared<rtc::WebSocket>(config);
    // The Impl owns the socket and the socket owns these callbacks; a shared_ptr in them would
    // form a cycle that keeps both alive.
    std::weak_ptr<Impl> weak = weak_from_this();
    ws->onOpen([weak] {
      auto s = weak.lock();
      if (s && !s->closed) s->log("signalling open");
    });
    ws->onError([weak](std::string error) {
      auto s = weak.lock();
      if (!s || s->closed) return;
      // Posted so that the report is made on the worker, the thread promised for onDisconnected.
      // The token is taken out of the text before it is passed on.
      s->post([s, error = redactToken(std::move(error))] { s->reportDisconnect("ws-error: " + error); });
    });
    ws->onClosed([weak] {
      auto s = weak.lock();
      if (!s || s->closed) return;
      s->post([s] { s->reportDisconnect("ws-closed"); });
    });
    ws->onMessage([weak](rtc::message_variant message) {
      auto s = weak.lock();
      if (!s || s->closed) return;
      const auto* bytes = std::get_if<rtc::binary>(&message);
      if (!bytes) return;  // text frames are not part of the protocol
      s->post([s, data = std::string(bytes->begin(), bytes->end())] { s->onSignalMessage(data); });
    });
    // Opened last, when the callbacks are in place, so that no early event is missed.
    ws->open(url);
  } catch (const std::exception& e) {
    reportDisconnect("ws-open: " + redactToken(e.what()));
  }
}

void Client::Impl::onSignalMessage(const std::string& bytes) {
  // Any message counts as a sign of life for the ping timeout, even one whose fields are not
  // handled.
  lastReceiveMs = now();
  FieldReader r(bytes);
  Field f;
  // Tested again for each field, because the connection may be closed while a handler runs.
  while (!closed && r.next(f)) {
    if (f.wireType != kBytes) continue;
    std::string_view body = r.span(f);
    switch (f.number) {
      case kRespJoin: handleJoin(body); break;
      case kRespAnswer: handleAnswer(body); break;
      case kRespOffer: handleOffer(body); break;
      case kRespTrickle: handleTrickle(body); break;
      case kRespUpdate:
        for (const auto& p : readParticipantUpdate(body)) {
          if (closed) break;
          handleParticipantInfo(p, false);
        }
        break;
      case kRespTrackPublished: handleTrackPublished(body); break;
      case kRespLeave: handleLeave(body); break;
      case kRespRequestResponse: handleRequestResponse(body); break;
      default: break;
    }
  }
}

void Client::Impl::handleJoin(std::string_view body) {
  JoinResponse j = readJoin(body);
  if (j.hasSelf) {
    ownSid = std::string(j.self.sid);
    ownIdentity = std::string(j.self.identity);
    handleParticipantInfo(j.self, true);
  }
  for (const auto& p : j.others) handleParticipantInfo(p, false);
  if (closed) return;

  for (const auto& entry : j.iceServers) {
    for (std::string_view u : entry.urls) {
      std::string url(u);
      // Leaves out TLS and TCP relays: "turn:host?transport=tcp" is dropped, while "turn:host" is
      // kept.
      if (startsWith(url, "turns:") || url.find("transport=tcp") != std::string::npos) continue;
      try {
        rtc::IceServer server(url);
        if (!entry.username.empty()) server.username = std::string(entry.username);
        if (!entry.credential.empty()) server.password = std::string(entry.credential);
        iceServers.push_back(std::move(server));
      } catch (const std::exception&) {
        // A malformed address costs that one entry, not the whole join.
        continue;
      }
      if (startsWith(url, "turn:")) {
        int64_t expiry = turnCredentialExpiry(entry.username);
        int64_t stored = turnExpiryMs;
        // Keeps the earliest expiry, with 0 meaning none yet: 5000 is stored first, 3000 then
        // replaces it and 9000 is ignored.
        if (expiry != 0 && (stored == 0 || expiry < stored)) turnExpiryMs = expiry;
      }
    }
  }
  subscriberPrimary = j.subscriberPrimary;
  // The conversion stops at the limits of 32 bits: 3000000 seconds become 2147483647 ms instead of
  // wrapping to a negative number. Results below 1000 ms are replaced by the defaults below.
  if (j.hasPingTimeout) pingTimeoutMs = secondsToMs(j.pingTimeoutSeconds);
  if (j.hasPingInterval) pingIntervalMs = secondsToMs(j.pingIntervalSeconds);
  if (pingIntervalMs < 1000) pingIntervalMs = 10000;
  if (pingTimeoutMs < 1000) pingTimeoutMs = 15000;
  joined = true;
  lastReceiveMs = now();
  nextPingMs = lastReceiveMs + pingIntervalMs;
  log("joined sid=" + ownSid + (subscriberPrimary ? " (subscriber primary)" : ""));
  if (!closed && cb.onJoined) cb.onJoined(ownIdentity, ownSid, subscriberPrimary);
}

void Client::Impl::handleParticipantInfo(const ParticipantRecord& record, bool self) {
  std::string sid(record.sid), identity(record.identity);
  if (!sid.empty() && !identity.empty()) participants[sid] = identity;
  for (std::string_view track : record.trackSids) trackOwners[std::string(track)] = identity;
  // The test for an empty ownSid keeps a record without a sid from passing as our own before the
  // join has set it.
  if (self || (!ownSid.empty() && sid == ownSid)) {
    // Reported on a change only, so repeated updates with the same permission stay silent.
    if (record.hasPermission && record.canPublish != canPublish) {
      canPublish = record.canPublish;
      if (!closed && cb.onCanPublish) cb.onCanPublish(canPublish);
    }
  } else if (record.hasState && record.state == kParticipantDisconnected && !identity.empty()) {
    if (!closed && cb.onParticipantLeft) cb.onParticipantLeft(identity);
  }
}

void Client::Impl::handleLeave(std::string_view body) {
  LeaveResponse l = readLeave(body);
  // Reason 4 with action 1 reads "server-leave:4:action=1".
  reportDisconnect("server-leave:" + std::to_string(l.reason) + ":action=" + std::to_string(l.action));
}

void Client::Impl::handleRequestResponse(std::string_view body) {
  RequestResponse q = readRequestResponse(body);
  // Zero is not a refusal, so nothing is logged and no pending track is dropped.
  if (q.reason == 0) return;
  log("request rejected: reason " + std::to_string(q.reason) + " request-field " + std::to_string(q.requestField) +
      " " + std::string(q.message));
  if (q.requestField != kRequestResponseAddTrack) return;
  // The refusal echoes the request: the track it names is dropped. Only a refusal that names none
  // takes the oldest pending one.
  Kind kind = Kind::Audio;
  if (!q.addTrackCid.empty()) {
    auto it = std::find_if(pendingTracks.begin(), pendingTracks.end(),
                           [&](const PendingTrack& p) { return p.cid == q.addTrackCid; });
    if (it == pendingTracks.end()) {
      log("refused track is not pending (" + std::string(q.addTrackCid) + ")");
      // Stops here and does not fall back to the oldest pending track, which the server has not
      // refused.
      return;
    }
    kind = it->kind;
    pendingTracks.erase(it);
  } else if (!pendingTracks.empty()) {
    kind = pendingTracks.front().kind;
    pendingTracks.pop_front();
  }
  if (!closed && cb.onPublishError) cb.onPublishError(kind, "add-track-rejected:" + std::to_string(q.reason));
}

void Client::Impl::keepAlive() {
  if (closed || !joined) return;
  int64_t t = now();
  if (nextPingMs != 0 && t >= nextPingMs) {
    // Counted from now and not from the time that was due, so a worker that was held up sends one
    // round of pings instead of a burst.
    nextPingMs = t + pingIntervalMs;
    sendSignal(encodeLegacyPing(t));
    sendSignal(encodePing(t));
  }
  // Twice the timeout, which counts as at least 15000: 10000 gives a limit of 30000 ms, 20000
  // gives 40000. The 64-bit product cannot overflow.
  int64_t limit = 2 * int64_t(std::max<int32_t>(pingTimeoutMs, 15000));
  if (lastReceiveMs != 0 && t - lastReceiveMs > limit) {
    // Zero switches the check off until another message arrives, so the timeout is not raised
    // again in each round.
    lastReceiveMs = 0;
    reportDisconnect("ping-timeout");
  }
}

void Client::Impl::close() {
  // The first caller does the work; a later or simultaneous one returns at once, without waiting
  // for the close to finish.
  if (closeStarted.exchange(true)) return;
  // Set before the worker is stopped, so that a task still running and the socket's callbacks see
  // it and go quiet.
  closed = true;
  try {
    std::deque<Task> dropped;
    {
      std::lock_guard<std::mutex> l(taskMutex);
      stop = true;
      // Swapped out so that the tasks are destroyed outside the lock, where their destructors may
      // take taskMutex.
      dropped.swap(tasks);
    }
    taskWake.notify_all();
    // On the worker itself (a callback called disconnect) the loop ends after the current task.
    if (worker.joinable()) {
      // A thread cannot join itself. Detaching is enough here, as the loop holds its own reference
      // to the Impl until it ends.
      if (onWorker())
        worker.detach();
      else
        worker.join();
    }
    dropped.clear();
    // The socket belongs to the worker (it opens it): touched only once the worker has ended.
    if (ws) {
      // Callbacks are removed before closing, so that our own close does not come back as an
      // event; the tracks and peer connections below are treated the same way.
      ws->resetCallbacks();
      ws->close();
    }

    std::shared_ptr<rtc::Track> audio, video;
    takeLocalTracks(audio, video);
    if (audio) audio->resetCallbacks();
    if (video) video->resetCallbacks();
    for (auto& [mid, track] : receivingTracks) track->resetCallbacks();
    receivingTracks.clear();
    for (auto* pc : {&subscriber, &publisher}) {
      if (!*pc) continue;
      (*pc)->resetCallbacks();
      (*pc)->close();
      // Here pc points at the member itself, so this empties subscriber or publisher and not a
      // copy.
      pc->reset();
    }
    ws.reset();
  } catch (...) {
    // Closing never throws to the owner.
  }
}

}  // namespace lk
