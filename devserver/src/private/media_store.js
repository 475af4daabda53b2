// The private-media state of the stand-in, independent of how callers are authenticated: the
// voice-note key exchange of direct partners, private groups (members, member keys, invitations,
// notices, plain messages), voice notes and the state version that held state polls wait on.
// Simulated members hold real P-256 keys and seal their notes with the independent note crypto.
import crypto from 'node:crypto';

import { newKeyPair, noteKey, sealNote } from './note_crypto.js';
import { codePointsAtMost } from '../text_limits.js';

export const MAX_GROUP_PEOPLE = 5;
export const INVITATION_MS = 10 * 60 * 1000;
export const MAX_WAIT_MS = 25000;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export class MediaError extends Error {
  constructor(code, status = 200) {
    super(code);
    this.code = code;
    this.status = status;
  }
}

// A Base64 SubjectPublicKeyInfo of a P-256 key, as the client sends it.
export function validPublicKey(text) {
  if (typeof text !== 'string' || !text || text.length > 400 || !BASE64.test(text)) return false;
  const der = Buffer.from(text, 'base64');
  if (der.length < 60 || der.length > 200) return false;
  try {
    const k = crypto.createPublicKey({ key: der, format: 'der', type: 'spki' });
    return k.asymmetricKeyType === 'ec' && k.asymmetricKeyDetails.namedCurve === 'prime256v1';
  } catch {
    return false;
  }
}

const pairKey = (a, b) => (a < b ? `${a}\n${b}` : `${b}\n${a}`);
const str = (v) => (typeof v === 'string' ? v : '');

export class MediaStore {
  // people(scope) -> [{ id, username }] of the callers that may be addressed; now() -> ms.
  constructor({ now = () => Date.now() } = {}) {
    this.now = now;
    this.version = 0;
    this.waiters = new Set();
    this.capabilities = {};
    this.pairs = new Map();       // pairKey -> { conversationId, keys: { id: spki } }
    this.notes = [];              // direct: { id, fromUserId, toUserId, conversationId, durationMs, fromUsername, record }
    this.groups = new Map();      // id -> group
    this.invitations = new Map(); // id -> { id, groupId, to, from, at }
    this.sims = new Map();        // simulated member id -> { id, username, pair }
    this.rejecting = new Set();   // ids that refuse private messages
    this.flags = {};
  }

  // --- versions and held polls -------------------------------------------------------------
  changed() {
    this.version++;
    for (const w of this.waiters) w();
    this.waiters.clear();
  }

  // Resolves once the version moves past v or waitMs passes.
  wait(v, waitMs) {
    if (v !== this.version || !(waitMs > 0)) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(done);
        resolve();
      };
      const timer = setTimeout(done, Math.min(waitMs, MAX_WAIT_MS));
      timer.unref?.();
      this.waiters.add(done);
    });
  }

  // --- simulated members ---------------------------------------------------------------------
  sim(id, username = id) {
    let s = this.sims.get(id);
    if (!s) {
      s = { id, username, pair: newKeyPair() };
      this.sims.set(id, s);
    }
    return s;
  }

  // --- the state one caller sees -------------------------------------------------------------
  stateFor(me) {
    this.expireInvitations();
    const groups = [];
    for (const g of this.groups.values()) {
      if (!g.members.some((m) => m.id === me.id)) continue;
      groups.push({
        id: g.id,
        members: g.members.map((m) => ({ id: m.id, username: m.username })),
        hosts: g.hosts,
        owner: g.owner,
        createdAt: g.createdAt,
        revision: g.revision,
        keys: { ...g.keys },
        notes: g.notes.filter((n) => n.toUserId === me.id || n.fromUserId === me.id).map(noteEntry),
        messages: g.messages,
      });
    }
    const groupInvitations = [...this.invitations.values()].filter((i) => i.to === me.id && this.groups.has(i.groupId))
      .map((i) => ({ id: i.id, members: this.groups.get(i.groupId).members.map((m) => ({ id: m.id, username: m.username })) }));
    return {
      ok: true,
      stateVersion: this.version,
      capabilities: { ...this.capabilities },
      groups,
      groupInvitations,
      notes: this.notes.filter((n) => n.toUserId === me.id || n.fromUserId === me.id).map(noteEntry),
    };
  }

  // --- direct partners -------------------------------------------------------------------------
  exchangeKey(me, peerId, publicKey) {
    if (!peerId || peerId === me.id) throw new MediaError('private-peer-invalid', 400);
    if (!validPublicKey(publicKey)) throw new MediaError('invalid-public-key', 400);
    const k = pairKey(me.id, peerId);
    let p = this.pairs.get(k);
    if (!p) {
      p = { conversationId: crypto.randomUUID(), keys: {} };
      this.pairs.set(k, p);
    }
    const sim = this.sims.get(peerId);
    if (sim) p.keys[peerId] = sim.pair.spki;
    if (p.keys[me.id] !== publicKey) {
      p.keys[me.id] = publicKey;
      this.changed();
    }
    return { ok: true, peerKey: p.keys[peerId] || '', conversationId: p.conversationId };
  }

  closeConversation(me, peerId) {
    const k = pairKey(me.id, peerId);
    this.pairs.delete(k);
    const before = this.notes.length;
    this.notes = this.notes.filter((n) => pairKey(n.fromUserId, n.toUserId) !== k);
    if (before !== this.notes.length) this.changed();
    return { ok: true };
  }

  fetchNote(me, id, group) {
    const list = group ? [...this.groups.values()].flatMap((g) => g.notes) : this.notes;
    const n = list.find((x) => x.id === id && x.toUserId === me.id);
    if (!n) throw new MediaError('private-note-not-found', 404);
    return { ok: true, ...n.record };
  }

  // A simulated member seals a note for a recipient whose key it has (direct or in a group).
  simulateNote({ from, to, groupId = '', durationMs = 3000, audio }) {
    const sim = this.sims.get(from);
    if (!sim) throw new MediaError('sim-not-found', 404);
    const body = Buffer.isBuffer(audio) ? audio : Buffer.from(audio || `note from ${sim.username}`, 'utf8');
    let conversationId;
    let recipientKey;
    let list;
    if (groupId) {
      const g = this.groups.get(groupId);
      if (!g || !g.members.some((m) => m.id === from)) throw new MediaError('private-group-not-found', 404);
      conversationId = `group:${groupId}`;
      recipientKey = g.keys[to];
      list = g.notes;
    } else {
      const p = this.pairs.get(pairKey(from, to));
      conversationId = p ? p.conversationId : '';
      recipientKey = p ? p.keys[to] : '';
      if (p) p.keys[from] = sim.pair.spki;
      list = this.notes;
    }
    if (!recipientKey) throw new MediaError('recipient-key-missing', 409);
    const key = noteKey(sim.pair.privateKey, recipientKey, conversationId, from, to);
    const record = sealNote(key, { conversationId, senderId: from, recipientId: to, durationMs, audio: body });
    key.fill(0);
    const note = {
      id: crypto.randomUUID(), fromUserId: from, toUserId: to, groupId, conversationId,
      durationMs: Math.trunc(durationMs), fromUsername: sim.username, record,
    };
    list.push(note);
    this.changed();
    return note;
  }

  // Every simulated member of a group seals one note to each member whose key it knows and that
  // has none from it yet.
  simulateGroupNotes(groupId, durationMs = 2500) {
    const g = this.groups.get(groupId);
    if (!g) return 0;
    let made = 0;
    for (const m of g.members) {
      const sim = this.sims.get(m.id);
      if (!sim) continue;
      for (const to of g.members) {
        if (to.id === m.id || this.sims.has(to.id) || !g.keys[to.id]) continue;
        if (g.notes.some((n) => n.fromUserId === m.id && n.toUserId === to.id && n.recipientKey === g.keys[to.id])) continue;
        const note = this.simulateNote({ from: m.id, to: to.id, groupId, durationMs,
          audio: Buffer.from(`AAC from ${sim.username} to ${to.username}`, 'utf8') });
        note.recipientKey = g.keys[to.id];
        made++;
      }
    }
    return made;
  }

  // --- groups ----------------------------------------------------------------------------------
  group(id, me) {
    const g = typeof id === 'string' ? this.groups.get(id) : null;
    if (!g || (me && !g.members.some((m) => m.id === me.id))) throw new MediaError('private-group-not-found', 404);
    return g;
  }

  notice(g, action, m) {
    g.messages.push({ id: crypto.randomUUID(), type: 'notice', action, username: m.username, fromUserId: m.id,
      createdAt: this.now() });
    g.revision++;
  }

  // members: [{ id, username }], the creator first.
  createGroup(me, peer) {
    if (!peer || peer.id === me.id) throw new MediaError('private-peer-invalid', 400);
    if (this.rejecting.has(peer.id)) throw new MediaError('private-group-rejected', 403);
    const g = {
      id: crypto.randomUUID(), owner: me.id, hosts: [me.id], createdAt: this.now(), revision: 1,
      members: [{ id: me.id, username: me.username }, { id: peer.id, username: peer.username }],
      keys: {}, notes: [], messages: [],
    };
    for (const m of g.members) this.joinSim(g, m);
    this.groups.set(g.id, g);
    this.notice(g, 'joined', g.members[1]);
    this.changed();
    return { ok: true, groupId: g.id };
  }

  joinSim(g, m) {
    const sim = this.sims.get(m.id);
    if (sim) g.keys[m.id] = sim.pair.spki;
  }

  invite(me, groupId, peer) {
    const g = this.group(groupId, me);
    if (!peer || peer.id === me.id) throw new MediaError('private-peer-invalid', 400);
    if (g.members.some((m) => m.id === peer.id)) throw new MediaError('private-group-member', 409);
    this.expireInvitations();
    const pending = [...this.invitations.values()].filter((i) => i.groupId === g.id);
    if (g.members.length + pending.length >= MAX_GROUP_PEOPLE) throw new MediaError('private-group-full', 409);
    if (this.rejecting.has(peer.id)) throw new MediaError('private-group-rejected', 403);
    const existing = pending.find((i) => i.to === peer.id);
    if (existing) return { ok: true, invitationId: existing.id };
    const inv = { id: crypto.randomUUID(), groupId: g.id, to: peer.id, toName: peer.username, from: me.id, at: this.now() };
    this.invitations.set(inv.id, inv);
    this.changed();
    // A simulated member accepts at once.
    if (this.sims.has(peer.id)) this.answer(peer, inv.id, true);
    return { ok: true, invitationId: inv.id };
  }

  expireInvitations() {
    const now = this.now();
    for (const [id, inv] of this.invitations) if (now - inv.at > INVITATION_MS || !this.groups.has(inv.groupId)) this.invitations.delete(id);
  }

  answer(me, invitationId, accept) {
    this.expireInvitations();
    const inv = this.invitations.get(invitationId);
    if (!inv || inv.to !== me.id) throw new MediaError('private-group-invitation-expired', 410);
    const g = this.groups.get(inv.groupId);
    if (!accept) {
      this.invitations.delete(inv.id);
      this.notice(g, 'declined', { id: me.id, username: me.username });
      this.changed();
      return { ok: true };
    }
    if (g.members.length >= MAX_GROUP_PEOPLE) throw new MediaError('private-group-full', 409);
    this.invitations.delete(inv.id);
    const m = { id: me.id, username: me.username };
    g.members.push(m);
    this.joinSim(g, m);
    this.notice(g, 'joined', m);
    this.changed();
    return { ok: true, groupId: g.id };
  }

  leave(me, groupId) {
    const g = this.group(groupId, me);
    const m = g.members.find((x) => x.id === me.id);
    g.members = g.members.filter((x) => x.id !== me.id);
    delete g.keys[me.id];
    g.hosts = g.hosts.filter((x) => x !== me.id);
    g.notes = g.notes.filter((n) => n.toUserId !== me.id && n.fromUserId !== me.id);
    if (g.members.length === 0) this.groups.delete(g.id);
    else {
      if (g.owner === me.id) g.owner = g.members[0].id;
      this.notice(g, 'left', m);
    }
    this.changed();
    return { ok: true };
  }

  setGroupKey(me, groupId, publicKey) {
    const g = this.group(groupId, me);
    if (!validPublicKey(publicKey)) throw new MediaError('invalid-public-key', 400);
    if (g.keys[me.id] !== publicKey) {
      g.keys[me.id] = publicKey;
      g.revision++;
      this.changed();
    }
    return { ok: true };
  }

  // A plain group text (encrypted transport off); from is a room user record.
  groupMessage(me, groupId, { text, textColor = '', textBold = false, from }) {
    const g = this.group(groupId, me);
    if (typeof text !== 'string' || !text.trim()) throw new MediaError('empty-message', 400);
    if (!codePointsAtMost(text, 350)) throw new MediaError('message-too-long', 400);
    const id = crypto.randomUUID();
    g.messages.push({ id, type: 'message', fromUserId: me.id, username: me.username, from: from || { id: me.id, username: me.username },
      text, textBold: textBold === true, textColor: /^#[0-9A-Fa-f]{6}$/.test(str(textColor)) ? textColor : '', createdAt: this.now() });
    if (g.messages.length > 200) g.messages.splice(0, g.messages.length - 200);
    this.changed();
    return { ok: true, id };
  }
}

function noteEntry(n) {
  return { id: n.id, fromUserId: n.fromUserId, toUserId: n.toUserId, groupId: n.groupId, conversationId: n.conversationId,
    durationMs: n.durationMs, fromUsername: n.fromUsername };
}
