// Access tokens of the stand-in media server (livekit-server-sdk): issued to tests through the
// control endpoint (and later to the program through the voice REST paths), checked on every /rtc
// connection. The key pair comes from IVRA_LIVEKIT_API_KEY / IVRA_LIVEKIT_API_SECRET when set (so a
// restarted server accepts the tokens of the one before), otherwise it is random for this process.
import crypto from 'node:crypto';
import { AccessToken, TokenVerifier } from 'livekit-server-sdk';

export function createTokenKeys(env = process.env) {
  return {
    apiKey: env.IVRA_LIVEKIT_API_KEY || `APIdev${crypto.randomBytes(6).toString('hex')}`,
    apiSecret: env.IVRA_LIVEKIT_API_SECRET || crypto.randomBytes(32).toString('base64url'),
  };
}

export async function issueToken(keys, { room, identity, name, canPublish = true, canSubscribe = true,
  canPublishData = true, ttlSeconds = 3600 }) {
  const at = new AccessToken(keys.apiKey, keys.apiSecret, { identity, name: name || identity, ttl: ttlSeconds });
  at.addGrant({ roomJoin: true, room, canPublish, canSubscribe, canPublishData });
  return at.toJwt();
}

// The grants of a valid token for joining a room, or null.
export async function checkToken(keys, token) {
  if (typeof token !== 'string' || token.length === 0 || token.length > 8192) return null;
  try {
    const claims = await new TokenVerifier(keys.apiKey, keys.apiSecret).verify(token, 0);
    const video = claims.video || {};
    if (!video.roomJoin || typeof video.room !== 'string' || !video.room || typeof claims.sub !== 'string' || !claims.sub)
      return null;
    return {
      identity: claims.sub,
      name: typeof claims.name === 'string' ? claims.name : claims.sub,
      room: video.room,
      canPublish: video.canPublish !== false,
      canSubscribe: video.canSubscribe !== false,
      canPublishData: video.canPublishData !== false,
    };
  } catch {
    return null;
  }
}
