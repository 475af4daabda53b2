// Room votes: POST /api/v1/room/vote carries the vote packets. A vote ("VTMG" owner "^;" question
// and three options) from a user of rank 2 or above opens that owner's vote and reaches the room
// as the event "vote" with a voteId; a vote for administrators only ("%AO%" after the owner)
// reaches only members of rank 2 or above. An answer ("VTRTA".."VTRTC" with toUserId = the owner)
// goes privately to the owner and names the vote it answers; a late answer to another vote is
// refused ("vote-not-active"), as is one whose question differs ("vote-question-mismatch"). The
// result ("VTMG" with three counts) closes the vote and reaches those who saw the vote.
import crypto from 'node:crypto';

import { hubOf, memberOfSession, roleRank } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { shortBody } from '../text_limits.js';

const SEP = '^;';
const ADMINS = '%AO%';
const COUNT = /^[0-9]{1,9}$/;
const MAX_PACKET = 2048;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function votes(app, { db, state }) {
  const hub = hubOf(db, state);
  if (!state.votes) state.votes = new Map(); // "<room id>|<owner session id>" -> open vote

  const keyOf = (rid, owner) => `${rid}|${owner}`;
  // The sessions that may see a vote of the room: everyone, or ranks above member.
  const audience = (room, adminsOnly, sender) =>
    adminsOnly ? hub.members(room).filter((m) => !m.sim && (m.id === sender || roleRank(m.role) > 1)).map((m) => m.id) : null;

  app.post('/api/v1/room/vote', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const packet = typeof b.packet === 'string' ? b.packet : '';
    const to = typeof b.toUserId === 'string' ? b.toUserId : '';
    if (!packet || packet.length > MAX_PACKET) return reply.send({ ok: false, error: 'vote-invalid-packet' });
    const room = hub.room(s.room_id);
    const from = hub.userRecord(memberOfSession(s));

    if (to) {
      // An answer to the owner's open vote.
      const option = /^VTRT[ABC]$/.test(packet);
      if (!option) return reply.send({ ok: false, error: 'vote-invalid-packet' });
      if (!hub.members(room).some((m) => m.id === to)) return reply.send({ ok: false, error: 'user-not-in-room' });
      const vote = state.votes.get(keyOf(s.room_id, to));
      if (!vote) return reply.send({ ok: false, error: 'vote-not-active' });
      if (typeof b.voteId === 'string' && b.voteId && b.voteId !== vote.voteId) return reply.send({ ok: false, error: 'vote-not-active' });
      if (typeof b.question === 'string' && b.question && b.question !== vote.question)
        return reply.send({ ok: false, error: 'vote-question-mismatch' });
      if (vote.adminsOnly && roleRank(s.role) <= 1) return reply.send({ ok: false, error: 'vote-not-active' });
      hub.publish(room, { type: 'vote', from, text: packet, toUserId: to, private: true, voteId: vote.voteId },
        { only: [to] });
      return { ok: true };
    }

    if (!packet.startsWith('VTMG')) return reply.send({ ok: false, error: 'vote-invalid-packet' });
    if (roleRank(s.role) <= 1) return reply.code(403).send({ ok: false, error: 'permission-denied' });
    const fields = packet.slice(4).split(SEP);
    if (fields.length !== 5 && fields.length !== 8) return reply.send({ ok: false, error: 'vote-invalid-packet' });
    let owner = fields[0];
    const adminsOnly = owner.length >= ADMINS.length && owner.endsWith(ADMINS);
    if (adminsOnly) owner = owner.slice(0, -ADMINS.length);
    if (owner !== s.session_id) return reply.send({ ok: false, error: 'vote-owner-mismatch' });
    const key = keyOf(s.room_id, owner);

    if (fields.length === 5) {
      if ([...fields[1]].length < 5 || fields.slice(2).some((f) => !f)) return reply.send({ ok: false, error: 'vote-invalid-packet' });
      const vote = { voteId: crypto.randomUUID(), question: fields[1], adminsOnly };
      state.votes.set(key, vote);
      hub.publish(room, { type: 'vote', from, text: packet, toUserId: '', private: false, voteId: vote.voteId },
        { only: audience(room, adminsOnly, s.session_id) });
      return { ok: true, voteId: vote.voteId };
    }

    // A result closes the owner's open vote with the same question.
    const vote = state.votes.get(key);
    if (!vote) return reply.send({ ok: false, error: 'vote-not-active' });
    if (vote.question !== fields[1]) return reply.send({ ok: false, error: 'vote-question-mismatch' });
    if (![fields[3], fields[5], fields[7]].every((c) => COUNT.test(c))) return reply.send({ ok: false, error: 'vote-invalid-packet' });
    state.votes.delete(key);
    hub.publish(room, { type: 'vote', from, text: packet, toUserId: '', private: false, voteId: vote.voteId },
      { only: audience(room, vote.adminsOnly, s.session_id) });
    return { ok: true };
  });
}
