// The private-media REST area under /api/v1/room/private-media/ (the relay under e2ee/ is its own
// module): the state long-poll (held up to "waitMs" while "stateVersion" is current), the
// voice-note key exchange, voice-note fetches, closing a conversation, and private groups with
// their keys, invitations, answers, leaves and plain texts. Every call needs a live session and
// its private-media token as "authToken"; addressed users must be in the caller's room.
//
// Control (loopback only):
//   GET  /__control/private-media                     the whole store
//   POST /__control/private-media/capabilities        {encryptedTextTransport: bool}
//   POST /__control/private-media/reject              {user, on}   the user refuses private messages
//   POST /__control/private-media/note                {from, to, groupId, durationMs, text}  a simulated
//                                                      member seals a voice note -> {id}
//   POST /__control/private-media/group-create        {owner, members: [user...]}  a group the owner made and
//                                                      the members accepted -> {groupId}
//   POST /__control/private-media/group-join          {groupId, user}  a simulated member joins a group
//   POST /__control/private-media/group-notes         {groupId, durationMs}  each simulated member seals a
//                                                      note to each member whose key it knows -> {made}
//   POST /__control/private-media/group-leave         {groupId, user}  a member leaves the group
//   POST /__control/private-media/group-say           {groupId, from, text}  a member's plain group text
import { isLoopbackPeer } from '../control.js';
import { MediaError, MediaStore } from '../private/media_store.js';
import { hubOf, memberOfSession } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { shortBody } from '../text_limits.js';

const BASE = '/api/v1/room/private-media';

export function mediaStoreOf(state) {
  if (!state.privateMedia) state.privateMedia = new MediaStore();
  return state.privateMedia;
}

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

const str = (v) => (typeof v === 'string' ? v : '');

export default async function privateMedia(app, { db, state }) {
  const store = mediaStoreOf(state);
  const hub = hubOf(db, state);
  app.addHook('onClose', async () => store.changed());

  // The caller (session and room member), or null after answering.
  function caller(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    if (str(bodyOf(request).authToken) !== s.private_token) {
      reply.code(401).send({ ok: false, error: 'private-token-invalid' });
      return null;
    }
    const m = memberOfSession(s);
    return { s, me: { id: m.id, username: m.username }, member: m, room: hub.room(s.room_id) };
  }

  // A user of the caller's room by id; simulated members get their keys on first use.
  function peerOf(c, id) {
    const m = typeof id === 'string' && id ? hub.members(c.room).find((x) => x.id === id) : null;
    if (!m) throw new MediaError('user-not-in-room', 404);
    if (m.sim) store.sim(m.id, m.username);
    return { id: m.id, username: m.username };
  }

  function route(path, handler) {
    app.post(`${BASE}/${path}`, shortBody, async (request, reply) => {
      const c = caller(request, reply);
      if (!c) return reply;
      try {
        return await handler(c, bodyOf(request));
      } catch (e) {
        if (!(e instanceof MediaError)) throw e;
        return reply.code(e.status).send({ ok: false, error: e.code });
      }
    });
  }

  route('state', async (c, b) => {
    if (Number.isInteger(b.stateVersion) && Number.isInteger(b.waitMs)) await store.wait(b.stateVersion, b.waitMs);
    return store.stateFor(c.me);
  });
  route('key', async (c, b) => store.exchangeKey(c.me, peerOf(c, b.peerId).id, b.publicKey));
  route('note/fetch', async (c, b) => store.fetchNote(c.me, str(b.clipId), false));
  route('group/note/fetch', async (c, b) => store.fetchNote(c.me, str(b.noteId), true));
  route('conversation/close', async (c, b) => store.closeConversation(c.me, str(b.peerId)));
  route('group/key', async (c, b) => store.setGroupKey(c.me, b.groupId, b.publicKey));
  route('group/create', async (c, b) => store.createGroup(c.me, peerOf(c, b.peerId)));
  route('group/invite', async (c, b) => {
    store.group(b.groupId, c.me);
    return store.invite(c.me, b.groupId, peerOf(c, b.peerId));
  });
  route('group/answer', async (c, b) => store.answer(c.me, str(b.invitationId), b.accept === true));
  route('group/leave', async (c, b) => store.leave(c.me, b.groupId));
  route('group/message', async (c, b) =>
    store.groupMessage(c.me, b.groupId, { text: b.text, textColor: b.textColor, textBold: b.textBold,
      from: hub.userRecord(c.member) }));

  // --- control ---------------------------------------------------------------------------------
  const control = (method, path, handler) => {
    app[method](`/__control/private-media${path}`, async (request, reply) => {
      if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
      try {
        return await handler(bodyOf(request));
      } catch (e) {
        if (!(e instanceof MediaError)) throw e;
        return reply.code(e.status).send({ ok: false, error: e.code });
      }
    });
  };
  // A room member named by id or user name, in any room.
  const anyMember = (name) => {
    for (const r of hub.rooms.values()) {
      const m = hub.members(r).find((x) => x.id === name || x.username.toLowerCase() === String(name).toLowerCase());
      if (m) return m;
    }
    const row = db.prepare('SELECT * FROM sessions WHERE (session_id = ? OR username = ?) AND ended = 0').get(name, name);
    if (row) return memberOfSession(row);
    throw new MediaError('user-not-found', 404);
  };

  control('get', '', async () => ({
    ok: true, version: store.version, capabilities: store.capabilities,
    groups: [...store.groups.values()], invitations: [...store.invitations.values()], notes: store.notes.length,
  }));
  control('post', '/capabilities', async (b) => {
    store.capabilities = b.encryptedTextTransport === undefined ? {} : { encryptedTextTransport: Boolean(b.encryptedTextTransport) };
    store.changed();
    return { ok: true };
  });
  control('post', '/reject', async (b) => {
    const m = anyMember(b.user);
    if (b.on === false) store.rejecting.delete(m.id);
    else store.rejecting.add(m.id);
    return { ok: true };
  });
  control('post', '/note', async (b) => {
    const from = anyMember(b.from);
    store.sim(from.id, from.username);
    const note = store.simulateNote({ from: from.id, to: anyMember(b.to).id, groupId: str(b.groupId),
      durationMs: Number.isInteger(b.durationMs) ? b.durationMs : 3000, audio: str(b.text) || undefined });
    return { ok: true, id: note.id };
  });
  control('post', '/group-create', async (b) => {
    const owner = anyMember(b.owner);
    const people = (Array.isArray(b.members) ? b.members : []).map(anyMember);
    if (people.length === 0) throw new MediaError('group-needs-members', 400);
    const as = (m) => ({ id: m.id, username: m.username });
    for (const m of [owner, ...people]) if (m.sim) store.sim(m.id, m.username);
    const { groupId } = store.createGroup(as(owner), as(people[0]));
    for (const m of people.slice(1)) {
      const { invitationId } = store.invite(as(owner), groupId, as(m));
      if (store.invitations.has(invitationId)) store.answer(as(m), invitationId, true);
    }
    return { ok: true, groupId };
  });
  control('post', '/group-leave', async (b) => {
    const m = anyMember(b.user);
    return store.leave({ id: m.id, username: m.username }, b.groupId);
  });
  control('post', '/group-join', async (b) => {
    const g = store.group(b.groupId);
    const m = anyMember(b.user);
    const sim = store.sim(m.id, m.username);
    if (!g.members.some((x) => x.id === m.id)) {
      if (g.members.length >= 5) throw new MediaError('private-group-full', 409);
      const entry = { id: m.id, username: m.username };
      g.members.push(entry);
      g.keys[m.id] = sim.pair.spki;
      store.notice(g, 'joined', entry);
      store.changed();
    }
    return { ok: true };
  });
  control('post', '/group-notes', async (b) => ({
    ok: true, made: store.simulateGroupNotes(str(b.groupId), Number.isInteger(b.durationMs) ? b.durationMs : 2500),
  }));
  control('post', '/group-say', async (b) => {
    const m = anyMember(b.from);
    return store.groupMessage({ id: m.id, username: m.username }, b.groupId, { text: b.text, from: hub.userRecord(m) });
  });
}
