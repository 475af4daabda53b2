// The room mutes of sessions and simulated members: which rights a moderator took (T public
// text, P private messages, V voice, W webcam) and until when (0 = without end). Kept in memory
// for the server's life; an expired mute is dropped when it is next looked at.
function table(state) {
  if (!state.mutes) state.mutes = new Map();
  return state.mutes;
}

export function setMute(state, id, kinds, untilMs) {
  table(state).set(id, { kinds: String(kinds), until: Number(untilMs) || 0 });
}

export function clearMute(state, id) {
  table(state).delete(id);
}

// The live mute of id, or null.
export function activeMute(state, id) {
  const m = table(state).get(id);
  if (!m) return null;
  if (m.until && m.until <= Date.now()) {
    table(state).delete(id);
    return null;
  }
  return m;
}

// A member record with the rights its mute takes away.
export function withMute(state, m) {
  const mute = activeMute(state, m.id);
  if (!mute) return m;
  return {
    ...m,
    sendText: m.sendText !== false && !mute.kinds.includes('T'),
    sendPrivate: m.sendPrivate !== false && !mute.kinds.includes('P'),
    sendVoice: m.sendVoice !== false && !mute.kinds.includes('V'),
    muteFlags: mute.kinds.includes('W') ? 'W' : '',
  };
}

// The "muteUntil" object of a muted session's snapshot: each right it lost (public text,
// private messages, voice, camera), with the time it comes back (null: without end).
export function muteUntilOf(state, id) {
  const mute = activeMute(state, id);
  if (!mute) return null;
  const until = mute.until ? new Date(mute.until).toISOString() : null;
  const out = {};
  if (mute.kinds.includes('T')) out.sendPublic = until;
  if (mute.kinds.includes('P')) out.sendPrivate = until;
  if (mute.kinds.includes('V')) out.sendVoice = until;
  if (mute.kinds.includes('W')) out.sendCamera = until;
  return out;
}

// A session's permissions with what its mute takes away.
export function mutedPermissions(state, id, permissions) {
  const mute = activeMute(state, id);
  if (!mute) return permissions;
  return {
    ...permissions,
    sendPublic: permissions.sendPublic && !mute.kinds.includes('T'),
    sendPrivate: permissions.sendPrivate && !mute.kinds.includes('P'),
    sendVoice: permissions.sendVoice && !mute.kinds.includes('V'),
    sendCamera: permissions.sendCamera && !mute.kinds.includes('W'),
  };
}
