// The self-update's release list and installer download.
import crypto from 'node:crypto';

// Stores the Windows release the list offers (one at a time); answers its digest and size.
export function storeRelease(db, version, data) {
  const sha256 = crypto.createHash('sha256').update(data).digest('hex');
  db.prepare(`INSERT INTO releases (platform, version, sha256, bytes, data) VALUES ('windows', ?, ?, ?, ?)
    ON CONFLICT(platform) DO UPDATE SET version = excluded.version, sha256 = excluded.sha256,
    bytes = excluded.bytes, data = excluded.data`).run(version, sha256, data.length, data);
  return { sha256, bytes: data.length };
}

export default async function appReleases(app, { db }) {
  app.get('/api/v1/app/releases', async () => {
    const platforms = {};
    for (const r of db.prepare('SELECT platform, version, sha256, bytes FROM releases').all())
      platforms[r.platform] = { version: r.version, sha256: r.sha256, bytes: r.bytes };
    return { schema: 'ivra-app-releases-v1', platforms };
  });

  app.get('/api/v1/app/download/windows/:sha256', async (request, reply) => {
    const r = db.prepare("SELECT data FROM releases WHERE platform = 'windows' AND sha256 = ?").get(request.params.sha256);
    if (!r) return reply.code(404).send({ ok: false, error: 'release-not-found' });
    return reply.type('application/octet-stream').send(r.data);
  });
}
