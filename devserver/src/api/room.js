// Calls made inside a room session: typing notices, messages, clearing the chat, warning reports
// and pictures. Each needs a live session (401 "room-session-expired" otherwise). Typing notices,
// messages and clearing reach the room's members as events of their state polls; a private one
// (with "toUserId") only its sender and addressee.
import crypto from 'node:crypto';

import { hubOf, memberOfSession } from '../room_hub.js';
import { activeMute } from '../mutes.js';
import { requireSession, sessionPermissions } from '../sessions.js';
import { mayReadImage } from './room_images.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

const COLOR = /^#[0-9A-Fa-f]{6}$/;
// A sender's next lucky wheel in the same conversation waits until the last one has stopped.
export const WHEEL_COOLDOWN_MS = 4000;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function room(app, { db, state }) {
  const hub = hubOf(db, state);
  const lastWheel = new Map(); // "sender>addressee" -> ms of the last wheel

  // The addressee of a private call: empty for the public conversation, else a member of the room.
  function addressee(s, b, reply) {
    const to = typeof b.toUserId === 'string' ? b.toUserId : '';
    if (!to) return '';
    if (!hub.members(hub.room(s.room_id)).some((m) => m.id === to)) {
      reply.send({ ok: false, error: 'user-not-in-room' });
      return null;
    }
    return to;
  }

  app.post('/api/v1/room/typing', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const to = addressee(s, b, reply);
    if (to === null) return reply;
    const event = { type: 'typing', fromUserId: s.session_id, typing: b.typing === true };
    if (to) Object.assign(event, { private: true, toUserId: to });
    hub.publish(hub.room(s.room_id), event, { only: to ? [s.session_id, to] : null });
    return { ok: true };
  });

  app.post('/api/v1/room/message', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const wheel = b.interactiveEmoji === 'luckyWheel';
    const text = typeof b.text === 'string' ? b.text : '';
    if (!wheel && !text.trim()) return reply.send({ ok: false, error: 'empty-message' });
    // The limit is the writer's text; the leading style marks (underline, italic) come on top.
    if (!codePointsAtMost(text.replace(/^(\^U\^)?(\^I\^)?/, ''), 350)) return reply.send({ ok: false, error: 'message-too-long' });
    const to = addressee(s, b, reply);
    if (to === null) return reply;
    const mute = activeMute(state, s.session_id);
    if (mute && mute.kinds.includes(to ? 'P' : 'T')) return reply.send({ ok: false, error: 'user-muted' });
    if (wheel) {
      // A simulated peer is an old app unless it says it can show a private wheel.
      const peer = to ? hub.members(hub.room(s.room_id)).find((m) => m.id === to) : null;
      if (peer && peer.sim && !peer.privateWheel) return reply.send({ ok: false, error: 'private-wheel-peer-update-required' });
      const key = `${s.session_id}>${to}`;
      const now = Date.now();
      if (now - (lastWheel.get(key) ?? -Infinity) < WHEEL_COOLDOWN_MS) return reply.send({ ok: false, error: 'lucky-wheel-cooldown' });
      lastWheel.set(key, now);
    }
    const id = hub.say(hub.room(s.room_id), memberOfSession(s), {
      text,
      toUserId: to,
      type: wheel && to ? 'privateLuckyWheel' : 'message',
      textColor: typeof b.textColor === 'string' && COLOR.test(b.textColor) ? b.textColor : '',
      textBold: b.textBold === true,
      extra: wheel ? { luckyWheel: { result: crypto.randomInt(1, 101), elapsedMs: 0 } } : {},
    });
    return { ok: true, id };
  });

  app.post('/api/v1/room/clear-text', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    if (!sessionPermissions(s.role).clearText) return reply.send({ ok: false, error: 'clear-text-not-allowed' });
    hub.publish(hub.room(s.room_id), { type: 'clearText', actor: hub.userRecord(memberOfSession(s)) });
    return { ok: true };
  });

  app.post('/api/v1/room/warning/report', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    db.prepare('INSERT INTO reports (session_id, path, body, at) VALUES (?, ?, ?, ?)')
      .run(s.session_id, request.url, JSON.stringify(request.body ?? null), new Date().toISOString());
    return { ok: true };
  });

  app.get('/api/v1/room/image/:id', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const img = db.prepare('SELECT * FROM images WHERE id = ? AND room_id = ?').get(request.params.id, s.room_id);
    if (!img || !mayReadImage(state, request.params.id, s.session_id)) return reply.code(404).send({ ok: false, error: 'image-not-found' });
    return reply.type(img.content_type).send(img.data);
  });
}
