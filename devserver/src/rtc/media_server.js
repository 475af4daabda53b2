// The stand-in media server: the WebSocket endpoint /rtc speaking the LiveKit signalling protocol
// (@livekit/protocol messages, one binary frame each), with Janus's VideoRoom as the media engine.
// Per participant: a Janus publisher handle for the client's publisher connection (client offers,
// Janus answers) and a multistream subscriber handle for its subscriber connection (Janus offers
// the room's tracks, the client answers). Test scripting (tokens, permissions, silence, leave) goes
// through control calls of this object.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import {
  DisconnectReason, JoinResponse, LeaveRequest, LeaveRequest_Action, ParticipantInfo, ParticipantInfo_Kind,
  ParticipantInfo_State, ParticipantPermission, ParticipantUpdate, Pong, RequestResponse, RequestResponse_Reason,
  Room as RoomInfo, ServerInfo, ServerInfo_Edition, SessionDescription, SignalRequest, SignalResponse, SignalTarget,
  TrackInfo, TrackPublishedResponse, TrackSource, TrackType, TrickleRequest,
} from '@livekit/protocol';

import { JanodeEvent, VideoRoomEvent } from './janus_bridge.js';
import { msidTracksByMid, rewriteSubscriberOffer } from './sdp_rewrite.js';
import { checkToken } from './tokens.js';

const PROTOCOL_VERSION = 15;
const ANSWER_TIMEOUT_MS = 10000;

function newId(prefix) {
  return prefix + crypto.randomBytes(6).toString('base64url').replace(/[-_]/g, 'x');
}

class Participant {
  constructor(room, grants, ws, autoSubscribe) {
    this.room = room;
    this.server = room.server;
    this.sid = newId('PA_');
    this.identity = grants.identity;
    this.name = grants.name;
    this.permission = { canPublish: grants.canPublish, canSubscribe: grants.canSubscribe, canPublishData: grants.canPublishData };
    this.ws = ws;
    this.autoSubscribe = autoSubscribe;
    this.joinedAt = Date.now();
    this.version = 1;
    this.state = ParticipantInfo_State.JOINED;
    this.closed = false;
    this.silent = false;
    this.tracks = new Map();        // track sid -> TrackInfo (published: has a mid)
    this.pendingByCid = new Map();  // cid -> TrackInfo announced by add-track, not yet in an offer
    this.allowedSubscribers = null; // null: everyone; else a Set of identities
    this.stats = { requests: {}, offers: 0, answers: 0, trickles: 0, pings: 0 };
    // Janus publisher side.
    this.pubHandle = null;
    this.pubHandleReady = null;
    this.feedId = null;
    this.pubChain = Promise.resolve();
    this.pubCandidates = [];
    this.publishedOnce = false;
    this.pubUp = false;             // Janus reported the publisher connection up (its feed can be subscribed)
    // Janus subscriber side.
    this.subHandle = null;
    this.subCandidates = [];
    this.desired = new Map();       // track sid -> publisher participant (wanted subscriptions)
    this.subscribed = new Map();    // track sid -> { feed, mid }
    this.subBusy = false;
    this.anchorWanted = false;      // negotiate the subscriber on the room's anchor before any track
    this.subOfferId = 0;
    this.pendingAnswer = null;      // { id, resolve }
    this.unsolicitedOffers = [];
  }

  log(text) { this.server.log(`[${this.room.name}/${this.identity}] ${text}`); }

  info() {
    const tracks = [...this.tracks.values()];
    return new ParticipantInfo({
      sid: this.sid, identity: this.identity, name: this.name, state: this.state, tracks,
      permission: new ParticipantPermission({ ...this.permission }),
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)), joinedAtMs: BigInt(this.joinedAt),
      version: this.version, isPublisher: tracks.length > 0, kind: ParticipantInfo_Kind.STANDARD,
    });
  }

  send(message) {
    if (this.closed || this.silent || this.room.silent) return;
    if (this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(new SignalResponse({ message }).toBinary());
  }

  sendUpdate(participants) {
    this.send({ case: 'update', value: new ParticipantUpdate({ participants }) });
  }

  async onMessage(data, isBinary) {
    if (this.closed || !isBinary) return;
    let req;
    try {
      req = SignalRequest.fromBinary(new Uint8Array(data));
    } catch (e) {
      this.log(`undecodable request: ${e.message}`);
      return;
    }
    const { case: kind, value } = req.message;
    if (!kind) return;
    this.stats.requests[kind] = (this.stats.requests[kind] || 0) + 1;
    if (this.room.silent || this.silent) return;   // a silent server neither answers nor acts
    try {
      switch (kind) {
        case 'ping': this.send({ case: 'pong', value }); break;
        case 'pingReq':
          this.send({ case: 'pongResp', value: new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }) });
          break;
        case 'addTrack': this.onAddTrack(value); break;
        case 'offer': this.onOffer(value); break;
        case 'answer': this.onAnswer(value); break;
        case 'trickle': this.onTrickle(value); break;
        case 'leave': this.server.removeParticipant(this, 'client-leave'); break;
        case 'subscriptionPermission': this.onSubscriptionPermission(value); break;
        case 'subscription': this.onUpdateSubscription(value); break;
        case 'mute': this.onMute(value); break;
        default: break;
      }
    } catch (e) {
      this.log(`request ${kind} failed: ${e.stack || e.message}`);
    }
  }

  onAddTrack(req) {
    if (!this.permission.canPublish) {
      this.send({ case: 'requestResponse', value: new RequestResponse({
        reason: RequestResponse_Reason.NOT_ALLOWED, message: 'does not have permission to publish',
        request: { case: 'addTrack', value: req } }) });
      return;
    }
    const track = new TrackInfo({
      sid: newId('TR_'), type: req.type, name: req.name, muted: req.muted, width: req.width, height: req.height,
      source: req.source === TrackSource.UNKNOWN ? (req.type === TrackType.VIDEO ? TrackSource.CAMERA : TrackSource.MICROPHONE) : req.source,
      disableRed: req.disableRed, encryption: req.encryption, stream: req.stream,
      mimeType: req.type === TrackType.VIDEO ? 'video/VP8' : 'audio/opus',
    });
    this.pendingByCid.set(req.cid, track);
    this.send({ case: 'trackPublished', value: new TrackPublishedResponse({ cid: req.cid, track }) });
  }

  ensurePubHandle() {
    if (!this.pubHandleReady) {
      this.pubHandleReady = (async () => {
        const handle = await this.server.janus.attach();
        this.pubHandle = handle;
        handle.on(JanodeEvent.HANDLE_TRICKLE, (evt) => this.forwardJanusCandidate(evt, SignalTarget.PUBLISHER));
        handle.on(JanodeEvent.HANDLE_HANGUP, () => {
          this.pubUp = false;
          this.log('publisher hangup');
        });
        // Janus refuses a subscription to a feed whose connection is not up yet ("428 No such
        // feed"); the others subscribe once it is.
        handle.on(JanodeEvent.HANDLE_WEBRTCUP, () => {
          this.pubUp = true;
          for (const p of this.room.participants.values()) if (p !== this) p.scheduleSubscriber();
        });
        const janusRoom = await this.server.janus.ensureRoom(this.room.name);
        const joined = await handle.joinPublisher({ room: janusRoom, display: this.identity });
        this.feedId = joined.feed;
        this.room.byFeed.set(this.feedId, this);
        for (const c of this.pubCandidates.splice(0)) this.trickleToJanus(handle, c);
        return handle;
      })();
      this.pubHandleReady.catch((e) => this.log(`publisher handle failed: ${e.message}`));
    }
    return this.pubHandleReady;
  }

  onOffer(desc) {
    this.stats.offers++;
    const offerId = desc.id;
    const sdp = desc.sdp;
    const midToCid = new Map(Object.entries(desc.midToTrackId || {}));
    for (const [mid, track] of msidTracksByMid(sdp)) if (!midToCid.has(mid)) midToCid.set(mid, track);
    this.pubChain = this.pubChain.then(async () => {
      const handle = await this.ensurePubHandle();
      const jsep = { type: 'offer', sdp };
      const result = this.publishedOnce ? await handle.configure({ jsep }) : await handle.publish({ jsep });
      this.publishedOnce = true;
      if (this.closed) return;
      const answer = result.jsep;
      if (!answer) throw new Error('Janus gave no answer');
      this.send({ case: 'answer', value: new SessionDescription({ type: 'answer', sdp: answer.sdp, id: offerId }) });
      // Tracks whose section is now known are published.
      const changed = [];
      for (const [mid, cid] of midToCid) {
        const track = this.pendingByCid.get(cid);
        if (!track) continue;
        this.pendingByCid.delete(cid);
        track.mid = mid;
        const stream = (result.streams || []).find((s) => String(s.mid) === mid);
        if (stream && stream.codec) track.mimeType = `${stream.type === 'video' ? 'video' : 'audio'}/${stream.codec}`;
        this.tracks.set(track.sid, track);
        changed.push(track);
      }
      this.server.tapPublisher(this, result.streams || []);
      if (changed.length) {
        this.version++;
        this.state = ParticipantInfo_State.ACTIVE;
        this.room.broadcastInfo(this);
        this.room.subscribeOthersTo(this, changed);
      }
    }).catch((e) => this.log(`publisher offer failed: ${e.message}`));
  }

  onAnswer(desc) {
    this.stats.answers++;
    if (this.pendingAnswer && desc.id === this.pendingAnswer.id) {
      const p = this.pendingAnswer;
      this.pendingAnswer = null;
      p.resolve(desc.sdp);
    } else {
      this.log(`answer for offer ${desc.id} not expected`);
    }
  }

  onTrickle(req) {
    this.stats.trickles++;
    let init;
    try {
      init = JSON.parse(req.candidateInit);
    } catch {
      return;
    }
    if (!init || typeof init.candidate !== 'string') return;
    const candidate = { candidate: init.candidate, sdpMid: init.sdpMid, sdpMLineIndex: init.sdpMLineIndex ?? 0 };
    if (!candidate.candidate) return;
    if (req.target === SignalTarget.SUBSCRIBER) {
      if (this.subHandle) this.trickleToJanus(this.subHandle, candidate);
      else this.subCandidates.push(candidate);
    } else if (this.pubHandle) {
      this.trickleToJanus(this.pubHandle, candidate);
    } else {
      this.pubCandidates.push(candidate);
    }
  }

  trickleToJanus(handle, candidate) {
    handle.trickle(candidate).catch((e) => this.log(`trickle to Janus failed: ${e.message}`));
  }

  forwardJanusCandidate(evt, target) {
    if (evt.completed || !evt.candidate) return;
    const init = JSON.stringify({ candidate: evt.candidate, sdpMid: evt.sdpMid, sdpMLineIndex: evt.sdpMLineIndex ?? 0 });
    this.send({ case: 'trickle', value: new TrickleRequest({ candidateInit: init, target }) });
  }

  onSubscriptionPermission(perm) {
    if (perm.allParticipants) {
      this.allowedSubscribers = null;
    } else {
      this.allowedSubscribers = new Set();
      for (const tp of perm.trackPermissions) {
        if (tp.participantIdentity) this.allowedSubscribers.add(tp.participantIdentity);
        else if (tp.participantSid) {
          const p = this.room.bySid(tp.participantSid);
          if (p) this.allowedSubscribers.add(p.identity);
        }
      }
    }
    this.room.refreshSubscriptionsTo(this);
  }

  onUpdateSubscription(sub) {
    for (const sid of sub.trackSids) {
      const owner = this.room.ownerOf(sid);
      if (!owner || owner === this) continue;
      if (sub.subscribe && this.mayReceive(owner)) this.desired.set(sid, owner);
      else if (!sub.subscribe) this.desired.delete(sid);
    }
    this.scheduleSubscriber();
  }

  onMute(req) {
    const track = this.tracks.get(req.sid);
    if (!track) return;
    track.muted = req.muted;
    this.version++;
    this.room.broadcastInfo(this);
  }

  mayReceive(publisher) {
    const gate = this.server.subscribeGate;
    return this.permission.canSubscribe && (!publisher.allowedSubscribers || publisher.allowedSubscribers.has(this.identity)) &&
      (!gate || gate(this.room.name, publisher.identity, this.identity));
  }

  // Subscriptions: one negotiation at a time; each ends with the client's answer given to Janus.
  scheduleSubscriber() {
    if (this.subBusy || this.closed) return;
    this.subBusy = true;
    let failed = false;
    this.runSubscriber().catch((e) => {
      failed = true;
      this.log(`subscriber negotiation failed: ${e.stack || e.message}`);
    }).finally(() => {
      this.subBusy = false;
      if (!this.closed && (this.unsolicitedOffers.length || this.subscriptionDelta().changed))
        setTimeout(() => this.scheduleSubscriber(), failed ? 100 : 0);
    });
  }

  subscriptionDelta() {
    const add = [], remove = [];
    for (const [sid, owner] of this.desired) {
      const track = owner.tracks.get(sid);
      if (!this.subscribed.has(sid) && track && track.mid && owner.feedId !== null && owner.pubUp && !owner.closed)
        add.push({ sid, feed: owner.feedId, mid: track.mid });
    }
    for (const [sid, s] of this.subscribed) if (!this.desired.has(sid)) remove.push({ sid, ...s });
    return { add, remove, changed: add.length > 0 || remove.length > 0 };
  }

  async runSubscriber() {
    while (!this.closed) {
      let result;
      if (this.unsolicitedOffers.length) {
        result = this.unsolicitedOffers.shift();
      } else {
        const { add, remove, changed } = this.subscriptionDelta();
        const anchor = !this.subHandle && this.anchorWanted;
        if (!changed && !anchor) return;
        if (!this.subHandle) {
          this.anchorWanted = false;
          let streams = add.map(({ feed, mid }) => ({ feed, mid }));
          if (!streams.length) {
            const feed = await this.server.janus.anchorFeed(this.room.name);
            if (feed === null || this.closed) return;
            streams = [{ feed }];
          }
          const handle = await this.server.janus.attach();
          this.subHandle = handle;
          handle.on(JanodeEvent.HANDLE_TRICKLE, (evt) => this.forwardJanusCandidate(evt, SignalTarget.SUBSCRIBER));
          // Janus renegotiates by itself when a subscribed publisher goes away.
          handle.on(VideoRoomEvent.VIDEOROOM_UPDATED, (evt) => {
            if (evt.jsep) {
              this.unsolicitedOffers.push(evt);
              this.scheduleSubscriber();
            }
          });
          try {
            const janusRoom = await this.server.janus.ensureRoom(this.room.name);
            result = await handle.joinSubscriber({ room: janusRoom, streams, autoupdate: true });
          } catch (e) {
            // Janus refuses a feed whose media is not up yet; the retry attaches afresh.
            this.subHandle = null;
            await handle.detach().catch(() => {});
            throw e;
          }
          for (const c of this.subCandidates.splice(0)) this.trickleToJanus(handle, c);
        } else {
          result = await this.subHandle.update({
            subscribe: add.length ? add.map(({ feed, mid }) => ({ feed, mid })) : undefined,
            unsubscribe: remove.length ? remove.map(({ feed, mid }) => ({ feed, mid })) : undefined,
          });
        }
        for (const a of add) this.subscribed.set(a.sid, { feed: a.feed, mid: a.mid });
        for (const r of remove) this.subscribed.delete(r.sid);
      }
      if (!result || !result.jsep) continue;
      await this.negotiateSubscriber(result);
    }
  }

  async negotiateSubscriber(result) {
    const streams = result.streams || [];
    const byMid = new Map(streams.map((s) => [String(s.mid), s]));
    const sdp = rewriteSubscriberOffer(result.jsep.sdp, (mid) => {
      const s = byMid.get(mid);
      if (!s || s.active === false || s.type === 'data') return null;
      const owner = this.room.byFeed.get(s.feed_id);
      if (!owner) return null;
      const track = [...owner.tracks.values()].find((t) => t.mid === String(s.feed_mid));
      return track ? { participantSid: owner.sid, trackSid: track.sid } : null;
    });
    const id = ++this.subOfferId;
    const answered = new Promise((resolve, reject) => {
      this.pendingAnswer = { id, resolve };
      setTimeout(() => reject(new Error(`no answer to subscriber offer ${id}`)), ANSWER_TIMEOUT_MS).unref();
    });
    this.send({ case: 'offer', value: new SessionDescription({ type: 'offer', sdp, id }) });
    const answer = await answered;
    if (this.closed) return;
    await this.subHandle.start({ jsep: { type: 'answer', sdp: answer } });
  }

  async destroy() {
    this.closed = true;
    this.state = ParticipantInfo_State.DISCONNECTED;
    if (this.pendingAnswer) this.pendingAnswer = null;
    for (const h of [this.subHandle, this.pubHandle]) {
      if (!h) continue;
      try { await h.detach(); } catch { /* Janus may be gone */ }
    }
    if (this.feedId !== null) this.room.byFeed.delete(this.feedId);
  }
}

class Room {
  constructor(server, name) {
    this.server = server;
    this.name = name;
    this.sid = newId('RM_');
    this.createdAt = Date.now();
    this.participants = new Map();   // identity -> Participant
    this.byFeed = new Map();         // Janus feed id -> Participant
    this.silent = false;
  }

  bySid(sid) { return [...this.participants.values()].find((p) => p.sid === sid); }
  ownerOf(trackSid) { return [...this.participants.values()].find((p) => p.tracks.has(trackSid)); }

  info() {
    return new RoomInfo({ sid: this.sid, name: this.name, emptyTimeout: 300, maxParticipants: 0,
      creationTime: BigInt(Math.floor(this.createdAt / 1000)), creationTimeMs: BigInt(this.createdAt),
      numParticipants: this.participants.size });
  }

  broadcastInfo(participant, { includeSelf = true } = {}) {
    const info = participant.info();
    for (const p of this.participants.values()) if (p !== participant || includeSelf) p.sendUpdate([info]);
  }

  subscribeOthersTo(publisher, tracks) {
    for (const p of this.participants.values()) {
      if (p === publisher || !p.autoSubscribe || !p.mayReceive(publisher)) continue;
      for (const t of tracks) p.desired.set(t.sid, publisher);
      p.scheduleSubscriber();
    }
  }

  refreshSubscriptionsTo(publisher) {
    for (const p of this.participants.values()) {
      if (p === publisher) continue;
      const allowed = p.mayReceive(publisher);
      for (const sid of publisher.tracks.keys()) {
        if (allowed && p.autoSubscribe) p.desired.set(sid, publisher);
        else if (!allowed) p.desired.delete(sid);
      }
      p.scheduleSubscriber();
    }
  }
}

export class MediaServer {
  constructor({ keys, janus, log = () => {}, pingInterval = 5, pingTimeout = 15 }) {
    this.keys = keys;
    this.janus = janus;
    this.log = log;
    this.pingInterval = pingInterval;
    this.pingTimeout = pingTimeout;
    this.rooms = new Map();
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 4 * 1024 * 1024 });
    this.connections = 0;
    this.rejected = 0;
    // (room, publisher identity, subscriber identity) -> bool: the API's own rule on top of the
    // publisher's permissions (cameras: approved watchers only); null lets the permissions decide.
    this.subscribeGate = null;
    this.tap = null;
    this.tapped = new Set();
  }

  // Tests: every video stream of a publisher whose identity ends with the suffix is forwarded by
  // Janus as plain RTP to 127.0.0.1:port from its first publication on (null: none).
  setTap(tap) {
    this.tap = tap && typeof tap.suffix === 'string' && Number.isInteger(tap.port) ? tap : null;
    this.tapped = new Set();
  }

  tapPublisher(participant, streams) {
    if (!this.tap || !participant.identity.endsWith(this.tap.suffix) || participant.feedId === null) return;
    const mids = streams.filter((s) => s.type === 'video' && !this.tapped.has(`${participant.feedId}:${s.mid}`))
      .map((s) => s.mid);
    if (!mids.length) return;
    for (const mid of mids) this.tapped.add(`${participant.feedId}:${mid}`);
    this.janus.forward(participant.room.name, participant.feedId, mids, this.tap.port)
      .then(() => this.log(`tap: ${participant.identity} video to ${this.tap?.port}`))
      .catch((e) => this.log(`tap of ${participant.identity} failed: ${e.message}`));
  }

  // The API's rule changed for a publisher: subscriptions to it are decided again.
  refreshGate(roomName, publisherIdentity) {
    const p = this.participant(roomName, publisherIdentity);
    if (p) p.room.refreshSubscriptionsTo(p);
  }

  room(name) {
    if (!this.rooms.has(name)) this.rooms.set(name, new Room(this, name));
    return this.rooms.get(name);
  }

  // Takes the WebSocket upgrades of /rtc on an HTTP(S) server.
  attach(httpServer) {
    httpServer.on('upgrade', (req, socket, head) => {
      const url = new URL(req.url, 'http://localhost');
      if (url.pathname !== '/rtc' && url.pathname !== '/rtc/') {
        socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
        return;
      }
      this.upgrade(req, socket, head, url).catch(() => socket.destroy());
    });
  }

  async upgrade(req, socket, head, url) {
    const grants = await checkToken(this.keys, url.searchParams.get('access_token'));
    if (!grants) {
      this.rejected++;
      socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\ninvalid token');
      return;
    }
    const autoSubscribe = url.searchParams.get('auto_subscribe') !== '0' && url.searchParams.get('auto_subscribe') !== 'false';
    this.wss.handleUpgrade(req, socket, head, (ws) => this.onConnection(ws, grants, autoSubscribe));
  }

  onConnection(ws, grants, autoSubscribe) {
    this.connections++;
    const room = this.room(grants.room);
    const previous = room.participants.get(grants.identity);
    if (previous) {
      previous.send({ case: 'leave', value: new LeaveRequest({ canReconnect: false, reason: DisconnectReason.DUPLICATE_IDENTITY,
        action: LeaveRequest_Action.DISCONNECT }) });
      this.removeParticipant(previous, 'duplicate-identity');
    }
    const p = new Participant(room, grants, ws, autoSubscribe);
    const others = [...room.participants.values()];
    room.participants.set(p.identity, p);
    ws.on('message', (data, isBinary) => p.onMessage(data, isBinary));
    ws.on('close', () => this.removeParticipant(p, 'ws-closed'));
    ws.on('error', () => {});
    p.send({ case: 'join', value: new JoinResponse({
      room: room.info(), participant: p.info(), otherParticipants: others.map((o) => o.info()),
      serverVersion: '1.8.0', iceServers: [], subscriberPrimary: false, pingInterval: this.pingInterval,
      pingTimeout: this.pingTimeout, serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: '1.8.0',
        protocol: PROTOCOL_VERSION, nodeId: 'ivra-devserver' }),
    }) });
    p.state = ParticipantInfo_State.ACTIVE;
    for (const o of others) o.sendUpdate([p.info()]);
    if (autoSubscribe) {
      for (const o of others) {
        if (!p.mayReceive(o)) continue;
        for (const sid of o.tracks.keys()) p.desired.set(sid, o);
      }
      p.anchorWanted = p.permission.canSubscribe;
      p.scheduleSubscriber();
    }
    p.log(`joined as ${p.sid}`);
  }

  removeParticipant(p, why) {
    if (p.closed) return;
    const room = p.room;
    if (room.participants.get(p.identity) === p) room.participants.delete(p.identity);
    p.log(`left (${why})`);
    p.destroy().then(() => {
      const info = p.info();
      for (const o of room.participants.values()) {
        o.sendUpdate([info]);
        for (const sid of p.tracks.keys()) {
          o.desired.delete(sid);
          o.subscribed.delete(sid);   // Janus drops the streams of a departed feed by itself
        }
      }
    });
    try { p.ws.close(); } catch { /* already closed */ }
  }

  participant(roomName, identity) {
    const room = this.rooms.get(roomName);
    return room ? room.participants.get(identity) : undefined;
  }

  // Control calls (tests).
  setPermission(roomName, identity, changes) {
    const p = this.participant(roomName, identity);
    if (!p) return false;
    for (const k of ['canPublish', 'canSubscribe', 'canPublishData']) if (typeof changes[k] === 'boolean') p.permission[k] = changes[k];
    p.version++;
    p.room.broadcastInfo(p);
    return true;
  }

  setSilent({ room: roomName, identity, silent }) {
    if (identity) {
      const p = this.participant(roomName, identity);
      if (!p) return false;
      p.silent = silent;
      return true;
    }
    const room = this.rooms.get(roomName);
    if (!room) return false;
    room.silent = silent;
    return true;
  }

  sendLeave(roomName, identity, reason, action) {
    const p = this.participant(roomName, identity);
    if (!p) return false;
    p.send({ case: 'leave', value: new LeaveRequest({ canReconnect: action !== LeaveRequest_Action.DISCONNECT, reason, action }) });
    setTimeout(() => this.removeParticipant(p, 'server-leave'), 200).unref();
    return true;
  }

  snapshot() {
    const rooms = {};
    for (const [name, room] of this.rooms) {
      rooms[name] = [...room.participants.values()].map((p) => ({
        sid: p.sid, identity: p.identity, permission: p.permission, autoSubscribe: p.autoSubscribe,
        tracks: [...p.tracks.values()].map((t) => ({ sid: t.sid, type: t.type, name: t.name, mid: t.mid, mimeType: t.mimeType })),
        subscribed: [...p.subscribed.keys()], requests: p.stats.requests,
      }));
    }
    return { connections: this.connections, rejected: this.rejected, rooms };
  }

  async close() {
    for (const room of this.rooms.values()) for (const p of [...room.participants.values()]) this.removeParticipant(p, 'server-close');
    for (const c of this.wss.clients) c.terminate();
    this.wss.close();
  }
}
