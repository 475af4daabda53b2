// The room's cameras: the camera token (a publish-only media-server identity "<session>:camera"),
// ready and stop, the camera state poll, view requests and answers, watcher removal, view close and
// abuse reports. Only approved watchers may subscribe to a camera on the media server, whatever the
// publisher's own permissions say; every publication (token) gets a new revision, and so does every
// watcher removal, so a removed watcher's key stops working. Camera events go through the room's
// long-poll, each to the sessions it concerns.
import crypto from 'node:crypto';

import { scalar } from '../body_fields.js';
import { isLoopbackPeer } from '../control.js';
import { hubOf } from '../room_hub.js';
import { issueToken } from '../rtc/tokens.js';
import { requireSession, sessionPermissions } from '../sessions.js';

export const CAMERA_PROTOCOL = 'ivra-vp8-1';
const TOKEN_TTL_SECONDS = 6 * 3600;
const MAX_SNAPSHOT_CHARS = 340000;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

// The cameras of a server: publisher session id -> camera record.
export function camerasOf(state) {
  if (!state.cameras) {
    state.cameras = new Map();
    state.cameraRevision = 0;
    state.cameraReports = [];
  }
  return state.cameras;
}

export default async function video(app, { db, state }) {
  const hub = hubOf(db, state);
  const cameras = camerasOf(state);

  // The member records show who publishes (the first flag digit: 1 live, 2 paused).
  hub.cameraOf = (id) => {
    const cam = cameras.get(id);
    if (!cam) return null;
    return { publishing: cam.publishing, paused: cam.paused };
  };

  // Subscriptions to a camera identity: the approved watchers only.
  const gate = (roomName, publisherIdentity, subscriberIdentity) => {
    if (!publisherIdentity.endsWith(':camera')) return true;
    const cam = cameras.get(publisherIdentity.slice(0, -':camera'.length));
    const row = cam ? hub.sessionRow(cam.publisherId) : null;
    return Boolean(cam && row && !row.ended && cam.publishing && cam.watchers.has(subscriberIdentity));
  };
  const media = () => {
    if (state.media && 'subscribeGate' in state.media && state.media.subscribeGate !== gate) state.media.subscribeGate = gate;
    return state.media;
  };
  media();
  const refreshMedia = (cam) => media()?.refreshGate?.(cam.roomKey, `${cam.publisherId}:camera`);

  // Cameras of sessions that ended (left, kicked, expired) end with them; their watchers are told.
  function pruneEnded() {
    for (const cam of [...cameras.values()]) {
      const row = hub.sessionRow(cam.publisherId);
      if (row && !row.ended) continue;
      cameras.delete(cam.publisherId);
      const room = hub.room(cam.rid);
      if (room) for (const viewer of cam.watchers.keys()) result(room, cam, viewer, 'closed');
      refreshMedia(cam);
    }
  }

  function inRoom(request, reply) {
    pruneEnded();
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const room = hub.room(s.room_id);
    if (!room) {
      reply.code(404).send({ ok: false, error: 'room-not-found' });
      return null;
    }
    return { s, room };
  }

  const fail = (reply, status, error) => reply.code(status).send({ ok: false, error });

  function publication(cam) {
    return { streamId: cam.streamId, revision: cam.revision, protocol: CAMERA_PROTOCOL, active: cam.active };
  }

  // The publisher and its watchers learn that the audience changed.
  function audienceChanged(room, cam) {
    hub.publish(room, { type: 'cameraAudience', publisherId: cam.publisherId }, { only: [cam.publisherId, ...cam.watchers.keys()] });
  }

  function result(room, cam, toUserId, action, requestId = '') {
    hub.publish(room, { type: 'cameraRequestResult', fromUserId: cam.publisherId, toUserId, action, requestId },
      { only: [toUserId] });
  }

  function rotate(cam) {
    if (!cam.encrypted) return;
    cam.revision = ++state.cameraRevision;
    cam.active = false;
  }

  // The live camera of a member of the room, or null.
  function liveCamera(room, id) {
    const cam = cameras.get(String(id || ''));
    return cam && cam.rid === room.rid && cam.publishing && hub.findMember(room, cam.publisherId)?.id === cam.publisherId
      ? cam : null;
  }

  app.post('/api/v1/room/video/token', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    if (!sessionPermissions(ctx.s.role).sendCamera) return fail(reply, 403, 'camera-not-allowed');
    if (!media()) return fail(reply, 503, 'livekit-not-configured');
    const b = bodyOf(request);
    if (b.cameraEncryption !== undefined && b.cameraEncryption !== CAMERA_PROTOCOL)
      return fail(reply, 400, 'camera-encryption-unsupported');
    const id = ctx.s.session_id;
    let cam = cameras.get(id);
    if (!cam || cam.rid !== ctx.room.rid) {
      cam = {
        publisherId: id, rid: ctx.room.rid, roomKey: ctx.room.rkey, streamId: crypto.randomUUID(), watchers: new Map(),
        requests: new Map(), publishing: false, paused: false, active: false, encrypted: false, revision: 0,
      };
      cameras.set(id, cam);
    }
    cam.encrypted = b.cameraEncryption === CAMERA_PROTOCOL;
    cam.revision = ++state.cameraRevision;
    cam.active = false;
    const token = await issueToken(state.media.keys, {
      room: ctx.room.rkey, identity: `${id}:camera`, name: ctx.s.username,
      canPublish: true, canSubscribe: false, canPublishData: false, ttlSeconds: TOKEN_TTL_SECONDS,
    });
    const secure = Boolean(request.raw.socket.encrypted);
    const url = `${secure ? 'wss' : 'ws'}://127.0.0.1:${request.raw.socket.localPort}`;
    const out = { ok: true, url, token, identity: `${id}:camera` };
    if (cam.encrypted) out.encryptedPublication = publication(cam);
    return out;
  });

  app.post('/api/v1/room/video/ready', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const cam = cameras.get(ctx.s.session_id);
    if (!cam || cam.rid !== ctx.room.rid) return fail(reply, 409, 'camera-not-started');
    const b = bodyOf(request);
    if (cam.encrypted) {
      if (b.cameraEncryption !== CAMERA_PROTOCOL || b.streamId !== cam.streamId || b.revision !== cam.revision)
        return fail(reply, 409, 'camera-publication-stale');
      cam.active = true;
    }
    const wasLive = cam.publishing && !cam.paused;
    cam.publishing = true;
    cam.paused = false;
    if (!wasLive) hub.bump(ctx.room);
    audienceChanged(ctx.room, cam);
    refreshMedia(cam);
    return { ok: true };
  });

  app.post('/api/v1/room/video/stop', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const cam = cameras.get(ctx.s.session_id);
    if (!cam) return { ok: true };
    for (const viewer of cam.watchers.keys()) result(ctx.room, cam, viewer, 'closed');
    cam.watchers.clear();
    cam.requests.clear();
    cam.active = false;
    if (bodyOf(request).paused === true) {
      cam.publishing = false;
      cam.paused = true;
    } else {
      cameras.delete(cam.publisherId);
      cam.publishing = false;
    }
    hub.bump(ctx.room);
    refreshMedia(cam);
    return { ok: true };
  });

  app.get('/api/v1/room/video/state', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const id = ctx.s.session_id;
    const out = { ok: true, watchers: [], encryptedCameraGrants: [], approvedCameraUserIds: [] };
    const own = cameras.get(id);
    if (own && own.rid === ctx.room.rid) {
      for (const viewer of own.watchers.keys()) {
        const m = hub.findMember(ctx.room, viewer);
        if (m && m.id === viewer) out.watchers.push({ userId: m.id, username: m.username, avatar: m.avatar | 0 });
      }
      if (own.encrypted) out.encryptedPublication = publication(own);
    }
    for (const cam of cameras.values()) {
      if (cam.rid !== ctx.room.rid || !cam.publishing || !cam.watchers.has(id)) continue;
      out.approvedCameraUserIds.push(cam.publisherId);
      if (cam.encrypted) {
        out.encryptedCameraGrants.push({ userId: cam.publisherId, ...publication(cam) });
        out.cameraEncryption = CAMERA_PROTOCOL;
      }
    }
    return out;
  });

  app.post('/api/v1/room/camera/request', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    const target = String(scalar(b.targetUserId) || '');
    if (!target || target === ctx.s.session_id) return fail(reply, 400, 'invalid-camera-target');
    const cam = liveCamera(ctx.room, target);
    if (!cam) return fail(reply, 404, 'camera-not-available');
    if (cam.encrypted && b.cameraEncryption !== CAMERA_PROTOCOL) return fail(reply, 409, 'camera-encryption-required');
    const requestId = crypto.randomUUID();
    cam.requests.set(requestId, { from: ctx.s.session_id, at: Date.now() });
    hub.publish(ctx.room, {
      type: 'cameraRequest', fromUserId: ctx.s.session_id, toUserId: target, action: 'requested', requestId,
      from: { username: ctx.s.username },
    }, { only: [target] });
    return { ok: true, request: { requestId } };
  });

  app.post('/api/v1/room/camera/respond', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    const action = String(scalar(b.action) || '');
    const requestId = String(scalar(b.requestId) || '');
    if (!['accept', 'reject', 'ignore'].includes(action)) return fail(reply, 400, 'invalid-camera-action');
    const cam = cameras.get(ctx.s.session_id);
    const req = cam?.requests.get(requestId);
    if (!req) return fail(reply, 404, 'camera-request-not-found');
    cam.requests.delete(requestId);
    const viewer = hub.findMember(ctx.room, req.from);
    if (!viewer || viewer.id !== req.from) return fail(reply, 404, 'user-not-in-room');
    if (action === 'accept') {
      cam.watchers.set(req.from, { since: Date.now() });
      result(ctx.room, cam, req.from, 'accepted', requestId);
      audienceChanged(ctx.room, cam);
      refreshMedia(cam);
    } else if (action === 'reject') {
      result(ctx.room, cam, req.from, 'rejected', requestId);
    }
    return { ok: true };
  });

  // The publisher removes (kicks) a watcher: it is told, and the key moves to a new revision.
  app.post('/api/v1/room/camera/watcher-remove', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const cam = cameras.get(ctx.s.session_id);
    const userId = String(bodyOf(request).userId || '');
    if (!cam || !cam.watchers.has(userId)) return fail(reply, 404, 'camera-watcher-not-found');
    cam.watchers.delete(userId);
    result(ctx.room, cam, userId, 'closed');
    rotate(cam);
    audienceChanged(ctx.room, cam);
    refreshMedia(cam);
    return { ok: true };
  });

  app.post('/api/v1/room/camera/view-close', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const cam = cameras.get(String(bodyOf(request).targetUserId || ''));
    if (!cam) return { ok: true };
    for (const [id, r] of cam.requests) if (r.from === ctx.s.session_id) cam.requests.delete(id);
    if (cam.watchers.delete(ctx.s.session_id)) {
      audienceChanged(ctx.room, cam);
      refreshMedia(cam);
    }
    return { ok: true };
  });

  app.post('/api/v1/room/camera/report', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    const snapshot = b.snapshotBase64;
    if (typeof snapshot !== 'string' || !snapshot || snapshot.length > MAX_SNAPSHOT_CHARS || !BASE64.test(snapshot))
      return fail(reply, 400, 'invalid-camera-snapshot');
    const bytes = Buffer.from(snapshot, 'base64');
    if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return fail(reply, 400, 'invalid-camera-snapshot');
    const target = String(scalar(b.targetUserId) || '');
    if (!liveCamera(ctx.room, target)) return fail(reply, 404, 'camera-not-available');
    state.cameraReports.push({ from: ctx.s.session_id, target, bytes: bytes.length, at: Date.now() });
    return { ok: true };
  });

  // Tests read the cameras and the reports.
  app.get('/__control/cameras', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    pruneEnded();
    const list = [...cameras.values()].map((c) => ({
      publisherId: c.publisherId, roomKey: c.roomKey, publishing: c.publishing, paused: c.paused, encrypted: c.encrypted,
      streamId: c.streamId, revision: c.revision, active: c.active, watchers: [...c.watchers.keys()],
      requests: [...c.requests.entries()].map(([id, r]) => ({ requestId: id, from: r.from })),
    }));
    return { ok: true, cameras: list, reports: state.cameraReports };
  });
}
