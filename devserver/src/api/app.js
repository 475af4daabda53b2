// The self-update's release list and installer download.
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
