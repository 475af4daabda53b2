// What the masters of a gated room see of its waiting logins: the pending requests in their
// snapshots (with the address shortened for display and the device named by a digest of its
// client id) and which bans they may answer with.
import crypto from 'node:crypto';

export const canAnswerGate = (role) => role === 'master' || role === 'root';

export function gateCapabilitiesFor(role) {
  const ok = canAnswerGate(role);
  return { canBanDevice: ok, canBanIp: ok };
}

// "127.0.x.x" for an IPv4 address, the first two groups of an IPv6 one.
export function displayIp(ip) {
  const v4 = String(ip).replace(/^::ffff:/, '');
  if (/^\d+\.\d+\.\d+\.\d+$/.test(v4)) return v4.split('.').slice(0, 2).join('.') + '.x.x';
  const groups = String(ip).split(':').filter(Boolean);
  return groups.length ? `${groups.slice(0, 2).join(':')}:…` : '';
}

export const displayDeviceId = (clientId) =>
  clientId ? crypto.createHash('sha256').update(clientId).digest('hex').slice(0, 8).toUpperCase() : '';

export function gateRequestsFor(state, room, role) {
  if (!canAnswerGate(role)) return [];
  const out = [];
  for (const g of state.gateRequests?.values() || []) {
    if (g.roomKey !== room.rkey || g.done || g.cancelled || g.answer) continue;
    out.push({
      id: g.id,
      username: g.username,
      country: g.country || '',
      location: g.location || '',
      ip: g.ip || '',
      ipDisplay: displayIp(g.ip || ''),
      displayId: displayDeviceId(g.clientId || ''),
      avatar: g.avatar | 0,
      hasDeviceId: Boolean(g.clientId),
    });
  }
  return out;
}
