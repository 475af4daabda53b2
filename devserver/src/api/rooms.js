// GET /api/v1/rooms: the lobby's room list with the country names.
export default async function rooms(app, { db }) {
  app.get('/api/v1/rooms', async () => {
    const live = db.prepare(`SELECT room_id, COUNT(*) AS n FROM sessions WHERE ended = 0 GROUP BY room_id`).all();
    const users = new Map(live.map((r) => [r.room_id, r.n]));
    const rooms = db.prepare('SELECT * FROM rooms ORDER BY rid').all().map((r) => ({
      rkey: r.rkey,
      rid: r.rid,
      name: r.name,
      users: users.get(r.rid) || 0,
      activityScore: r.activity_score,
      nat: r.nat,
      category: r.category,
      featured: r.featured !== 0,
      accessMode: r.access_mode,
      loginMode: r.login_mode,
    }));
    const countries = {};
    for (const c of db.prepare('SELECT id, name FROM countries ORDER BY id').all()) countries[String(c.id)] = c.name;
    return { ok: true, rooms, countries };
  });
}
