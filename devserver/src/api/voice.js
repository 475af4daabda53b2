// The room's voice paths: the media-server access token, the talk floor (request, request with an
// entry tone, release, lease recovery, activity) and the entry tones announced to the room. Each
// needs a live session; the floor itself is the room's (src/voice_floor.js).
import { isLoopbackPeer } from '../control.js';
import { hubOf, memberOfSession } from '../room_hub.js';
import { issueToken } from '../rtc/tokens.js';
import { requireSession } from '../sessions.js';
import { floorOf, isEntryToneWav } from '../voice_floor.js';

const TONE_ID = /^[0-9a-f]{32}$/;
const TOKEN_TTL_SECONDS = 6 * 3600;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function voice(app, { db, state }) {
  const hub = hubOf(db, state);
  const floor = floorOf(hub, state);

  // The session and its room, with the member record's voice right.
  function inRoom(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const room = hub.room(s.room_id);
    if (!room) {
      reply.code(404).send({ ok: false, error: 'room-not-found' });
      return null;
    }
    return { s, room };
  }

  function answer(reply, result) {
    const { status, ...body } = result;
    if (!result.ok) reply.code(status || 400);
    return reply.send(body);
  }

  function mayTalk(ctx, reply) {
    const m = hub.findMember(ctx.room, ctx.s.session_id);
    if (m && m.sendVoice === false) {
      reply.code(403).send({ ok: false, error: 'voice-not-allowed' });
      return false;
    }
    return true;
  }

  // { sessionId, roomKey, voiceRecovery, authToken } -> { url, token, voiceRecovery }. The media
  // server is reached on the server the request came in on (wss: over HTTPS, ws: over HTTP).
  app.post('/api/v1/room/voice/token', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    if (b.authToken !== ctx.s.private_token) return reply.code(403).send({ ok: false, error: 'voice-auth-invalid' });
    if (typeof b.roomKey === 'string' && b.roomKey && b.roomKey !== ctx.room.rkey)
      return reply.code(400).send({ ok: false, error: 'room-mismatch' });
    if (!state.media) return reply.code(503).send({ ok: false, error: 'livekit-not-configured' });
    const token = await issueToken(state.media.keys, {
      room: ctx.room.rkey, identity: ctx.s.session_id, name: ctx.s.username,
      canPublish: floor.holds(ctx.room, ctx.s.session_id), canSubscribe: true, canPublishData: false,
      ttlSeconds: TOKEN_TTL_SECONDS,
    });
    const secure = Boolean(request.raw.socket.encrypted);
    const url = `${secure ? 'wss' : 'ws'}://127.0.0.1:${request.raw.socket.localPort}`;
    return { ok: true, url, token, voiceRecovery: true };
  });

  app.post('/api/v1/room/voice/request', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx || !mayTalk(ctx, reply)) return reply;
    return answer(reply, floor.request(ctx.room, ctx.s));
  });

  // The body is the entry tone (audio/wav, 16 kHz mono 16-bit); the session comes in the
  // X-Ivra-Session-Id header. A tone that is no such WAV is refused with 422, and the client asks
  // again without it.
  app.post('/api/v1/room/voice/request-with-tone', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx || !mayTalk(ctx, reply)) return reply;
    const type = String(request.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    if (type !== 'audio/wav' || !isEntryToneWav(request.body))
      return reply.code(422).send({ ok: false, error: 'entry-tone-unavailable' });
    const toneId = floor.addTone(ctx.room, request.body);
    return answer(reply, floor.request(ctx.room, ctx.s, toneId));
  });

  app.post('/api/v1/room/voice/release', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    floor.release(ctx.room, ctx.s.session_id);
    return { ok: true };
  });

  // { sessionId, authToken, participantSid }: the holder's new connection takes the lease back.
  app.post('/api/v1/room/voice/recover', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    if (b.authToken !== ctx.s.private_token) return reply.code(401).send({ ok: false, error: 'voice-auth-invalid' });
    if (typeof b.participantSid !== 'string' || !b.participantSid)
      return reply.code(400).send({ ok: false, error: 'participant-sid-missing' });
    return answer(reply, floor.recover(ctx.room, ctx.s, b.participantSid));
  });

  app.post('/api/v1/room/voice/activity', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const b = bodyOf(request);
    if (typeof b.active !== 'boolean') return reply.code(400).send({ ok: false, error: 'active-missing' });
    floor.activity.set(ctx.s.session_id, { active: b.active, at: Date.now(), user: memberOfSession(ctx.s).username });
    return { ok: true };
  });

  app.get('/api/v1/room/voice/entry-tone/:id', async (request, reply) => {
    const ctx = inRoom(request, reply);
    if (!ctx) return reply;
    const id = String(request.params.id || '');
    const bytes = TONE_ID.test(id) ? floor.tone(ctx.room, id) : null;
    if (!bytes) return reply.code(404).send({ ok: false, error: 'entry-tone-not-found' });
    return reply.type('audio/wav').send(bytes);
  });

  // Tests read the floor's activity reports.
  app.get('/__control/voice/activity', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    return { ok: true, activity: Object.fromEntries(floor.activity) };
  });
}
