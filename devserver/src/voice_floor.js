// The talk floor of each room: who holds the microphone, who waits for it, the speaking time of a
// holder as the room settings say, the publish permission on the media server that follows the
// floor, leases that a holder whose voice connection broke can claim back, the activity reports
// and the entry tones that announce a new holder. One per hub, shared by the HTTP and HTTPS apps.
import crypto from 'node:crypto';

import { roleRank } from './room_hub.js';

const TONE_ANNOUNCE_MS = 8000;   // how long clients have to fetch an announced tone
const TONE_KEEP_MS = 10 * 60 * 1000;
const MAX_TONES = 200;
const TICK_MS = 250;

// The canonical form of an uploaded entry tone: a 16 kHz mono 16-bit PCM WAV of 1..320000 samples
// (20 s) whose data chunk fills the rest of the body. Anything else is refused.
export function isEntryToneWav(buf) {
  if (!Buffer.isBuffer(buf) || buf.length < 46 || buf.length > 44 + 640000) return false;
  if (buf.toString('latin1', 0, 4) !== 'RIFF' || buf.toString('latin1', 8, 16) !== 'WAVEfmt ' ||
      buf.toString('latin1', 36, 40) !== 'data') return false;
  if (buf.readUInt32LE(4) !== buf.length - 8 || buf.readUInt32LE(16) !== 16) return false;
  if (buf.readUInt16LE(20) !== 1 || buf.readUInt16LE(22) !== 1 || buf.readUInt32LE(24) !== 16000) return false;
  if (buf.readUInt32LE(28) !== 32000 || buf.readUInt16LE(32) !== 2 || buf.readUInt16LE(34) !== 16) return false;
  const data = buf.readUInt32LE(40);
  return data + 44 === buf.length && data % 2 === 0;
}

// Who may talk by the room's whoCanTalk: "all", "members" (no guests), "admins" (staff) or "none".
export function mayTalkByRole(whoCanTalk, role) {
  switch (whoCanTalk) {
    case 'none': return false;
    case 'admins': return roleRank(role) >= 2;
    case 'members': return role !== 'guest';
    default: return true;
  }
}

export class VoiceFloor {
  constructor(hub, state) {
    this.hub = hub;
    this.state = state;
    this.tones = new Map();      // tone id -> { bytes, rid, at }
    this.activity = new Map();   // session id -> { active, at }
    this.timer = setInterval(() => this.expireHolders(), TICK_MS);
    this.timer.unref();
    if (!hub.activities) hub.activities = new Set();
    hub.activities.add(() => clearInterval(this.timer));
    hub.voiceFloor = this;
  }

  // The speaking time of a new holder (0 = unlimited) from the settings.
  speakingSeconds(room) {
    const s = Number(room.settings.micTimeSeconds ?? 120);
    return Number.isFinite(s) && s > 0 ? Math.trunc(s) : 0;
  }

  holds(room, id) {
    const v = room.voice;
    return v.holderId === id || v.duplex.includes(id);
  }

  // The media server's publish permission of a session in its room (no-op without a media server
  // or while the session is not connected to it; its next token carries the permission).
  setPublish(room, id, canPublish) {
    const media = this.state.media;
    if (!media || !id) return false;
    return media.setPermission(room.rkey, id, { canPublish });
  }

  // A request of a session: granted when the floor is free (or already its own, or it speaks in
  // duplex), else queued when the room queues, else refused with "floor-busy".
  request(room, s, tone = null) {
    const v = room.voice;
    if (!v.open) return { ok: false, error: 'microphone-closed', status: 403 };
    if (!mayTalkByRole(room.settings.whoCanTalk, s.role)) return { ok: false, error: 'voice-not-allowed', status: 403 };
    const id = s.session_id;
    if (!v.holderId || this.holds(room, id)) {
      this.grant(room, id, tone);
      return { ok: true, queued: false, remainingSeconds: v.unlimited ? 0 : this.speakingSeconds(room) };
    }
    if (room.settings.micQueue === false) return { ok: false, error: 'floor-busy', status: 409 };
    if (!v.queue.includes(id)) v.queue.push(id);
    v.queuedTones = v.queuedTones || new Map();
    if (tone) v.queuedTones.set(id, tone);
    this.hub.bump(room);
    return { ok: true, queued: true, position: v.queue.indexOf(id) + 1 };
  }

  grant(room, id, tone) {
    const v = room.voice;
    const fresh = v.holderId !== id && !v.duplex.includes(id);
    if (!v.duplex.includes(id)) {
      v.holderId = id;
      const seconds = this.speakingSeconds(room);
      v.unlimited = seconds === 0;
      v.holderUntil = Date.now() + seconds * 1000;
    }
    v.queue = v.queue.filter((q) => q !== id);
    v.queuedTones?.delete(id);
    v.customEntryTone = Boolean(fresh && tone);
    this.setPublish(room, id, true);
    if (fresh && tone) {
      this.hub.publish(room, { type: 'micEntryTone', toneId: tone, remainingMs: TONE_ANNOUNCE_MS, userId: id },
        { structural: true });
    } else {
      this.hub.bump(room);
    }
  }

  // The holder leaves the floor: the permission goes, the first waiting member that is still in the
  // room gets it.
  freeFloor(room) {
    const v = room.voice;
    const old = v.holderId;
    v.holderId = '';
    v.unlimited = false;
    v.customEntryTone = false;
    if (old) this.setPublish(room, old, false);
    const members = new Set(this.hub.members(room).map((m) => m.id));
    while (v.queue.length) {
      const next = v.queue.shift();
      if (!members.has(next)) continue;
      const tone = v.queuedTones?.get(next) || null;
      this.grant(room, next, tone && this.tones.has(tone) ? tone : null);
      return;
    }
    this.hub.bump(room);
  }

  release(room, id) {
    const v = room.voice;
    if (v.holderId === id) return this.freeFloor(room);
    const before = v.queue.length + v.duplex.length;
    v.queue = v.queue.filter((q) => q !== id);
    v.queuedTones?.delete(id);
    if (v.duplex.includes(id)) {
      v.duplex = v.duplex.filter((d) => d !== id);
      this.setPublish(room, id, false);
    }
    if (v.queue.length + v.duplex.length !== before) this.hub.bump(room);
  }

  // A member left the room (the hub already took it out of the floor lists).
  dropped(room, id, wasHolder) {
    this.activity.delete(id);
    if (wasHolder) this.freeFloor(room);
  }

  // A holder whose voice connection broke claims the lease back from its new connection: the
  // participant sid must be its own current one on the media server.
  recover(room, s, participantSid) {
    const id = s.session_id;
    if (!this.holds(room, id)) return { ok: false, error: 'voice-lease-lost', status: 403 };
    const media = this.state.media;
    if (media) {
      const p = media.participant(room.rkey, id);
      if (!p) return { ok: false, error: 'livekit-recovery-pending', status: 409 };
      if (p.sid !== participantSid) return { ok: false, error: 'participant-mismatch', status: 400 };
    }
    this.setPublish(room, id, true);
    return { ok: true, remainingSeconds: room.voice.unlimited ? 0 : Math.max(0, Math.ceil((room.voice.holderUntil - Date.now()) / 1000)) };
  }

  expireHolders() {
    const now = Date.now();
    for (const room of this.hub.rooms.values()) {
      const v = room.voice;
      if (v.holderId && !v.unlimited && v.holderUntil && v.holderUntil <= now) this.freeFloor(room);
    }
    for (const [id, t] of this.tones) if (now - t.at > TONE_KEEP_MS) this.tones.delete(id);
  }

  addTone(room, bytes) {
    const id = crypto.randomBytes(16).toString('hex');
    this.tones.set(id, { bytes: Buffer.from(bytes), rid: room.rid, at: Date.now() });
    while (this.tones.size > MAX_TONES) this.tones.delete(this.tones.keys().next().value);
    return id;
  }

  tone(room, id) {
    const t = this.tones.get(id);
    return t && t.rid === room.rid ? t.bytes : null;
  }
}

export function floorOf(hub, state) {
  if (!hub.voiceFloor) new VoiceFloor(hub, state);
  return hub.voiceFloor;
}
