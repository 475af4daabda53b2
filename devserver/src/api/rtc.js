// The stand-in media server's HTTP side: the token check path clients use after a failed
// WebSocket connection, and the control calls tests script it with (loopback peers only).
import { isLoopbackPeer } from '../control.js';
import { checkToken, issueToken } from '../rtc/tokens.js';

function str(v, max = 256) {
  return typeof v === 'string' && v.length > 0 && v.length <= max ? v : null;
}

export default async function rtc(app, { state }) {
  // Browsers call it from a page of another origin.
  app.get('/rtc/validate', async (request, reply) => {
    reply.header('access-control-allow-origin', '*');
    const media = state.media;
    if (!media) return reply.code(503).send('media server off');
    const grants = await checkToken(media.keys, request.query.access_token);
    return grants ? reply.code(200).send('success') : reply.code(401).send('invalid token');
  });

  // The signalling of this server is the /rtc path only; clients that try the newer path first are
  // told it does not exist here, and fall back.
  app.get('/rtc/v1/validate', async (request, reply) => {
    reply.header('access-control-allow-origin', '*');
    return reply.code(404).send('not found');
  });

  app.register(async (control) => {
    control.addHook('onRequest', async (request, reply) => {
      if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
      if (!state.media) return reply.code(503).send({ ok: false, error: 'media-server-off' });
    });

    // { room, identity, name?, canPublish?, canSubscribe?, ttlSeconds? } -> { token, url }
    control.post('/__control/rtc/token', async (request, reply) => {
      const b = request.body || {};
      const room = str(b.room), identity = str(b.identity);
      if (!room || !identity) return reply.code(400).send({ ok: false, error: 'room-and-identity-needed' });
      const token = await issueToken(state.media.keys, {
        room, identity, name: str(b.name) || identity,
        canPublish: b.canPublish !== false, canSubscribe: b.canSubscribe !== false,
        ttlSeconds: Number.isInteger(b.ttlSeconds) && b.ttlSeconds > 0 ? b.ttlSeconds : 3600,
      });
      const secure = Boolean(request.raw.socket.encrypted);
      const url = `${secure ? 'wss' : 'ws'}://127.0.0.1:${request.raw.socket.localPort}`;
      return { ok: true, token, url };
    });

    control.post('/__control/rtc/permission', async (request) => {
      const b = request.body || {};
      return { ok: state.media.setPermission(String(b.room), String(b.identity), b) };
    });

    control.post('/__control/rtc/silence', async (request) => {
      const b = request.body || {};
      return { ok: state.media.setSilent({ room: String(b.room), identity: b.identity ? String(b.identity) : null, silent: b.silent !== false }) };
    });

    control.post('/__control/rtc/leave', async (request) => {
      const b = request.body || {};
      return { ok: state.media.sendLeave(String(b.room), String(b.identity), Number(b.reason) || 0, Number(b.action) || 0) };
    });

    control.get('/__control/rtc/state', async () => ({ ok: true, ...state.media.snapshot() }));

    // { suffix, port }: Janus forwards the video of every publisher whose identity ends with the
    // suffix (":camera") to 127.0.0.1:port as plain RTP, so tests see what the media server relays;
    // {} stops tapping new publishers.
    control.post('/__control/rtc/tap', async (request) => {
      const b = request.body || {};
      state.media.setTap(str(b.suffix, 64) && Number.isInteger(b.port) && b.port > 0 && b.port < 65536
        ? { suffix: b.suffix, port: b.port } : null);
      return { ok: true };
    });
  });
}
