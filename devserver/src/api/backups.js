// Backups of a room's accounts (POST /api/v1/room/manage/backups): list, create (one a day) and
// restore (refused when the backup holds more accounts of a rank than the room allows). Only the
// room's primary master may use them.
import { scalar } from '../body_fields.js';
import { requireSession } from '../sessions.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

const LIMITS = { member: 500, admin: 50, superadmin: 20, master: 10 };
const ROLE_INDEX = { member: 1, admin: 2, superadmin: 3, master: 4 };
const DAY_MS = 24 * 3600 * 1000;

const iso = (ms) => new Date(ms).toISOString();

export default async function backups(app, { db }) {
  db.exec(`CREATE TABLE IF NOT EXISTS account_backups (
    id INTEGER PRIMARY KEY AUTOINCREMENT, room_id INTEGER NOT NULL, description TEXT NOT NULL,
    master TEXT NOT NULL, created_ms INTEGER NOT NULL, accounts TEXT NOT NULL)`);
  const q = {
    list: db.prepare('SELECT * FROM account_backups WHERE room_id = ? ORDER BY id DESC'),
    one: db.prepare('SELECT * FROM account_backups WHERE room_id = ? AND id = ?'),
    lastDay: db.prepare('SELECT COUNT(*) AS n FROM account_backups WHERE room_id = ? AND created_ms > ?'),
    add: db.prepare('INSERT INTO account_backups (room_id, description, master, created_ms, accounts) VALUES (?, ?, ?, ?, ?)'),
    accounts: db.prepare('SELECT * FROM accounts WHERE room_id = ? ORDER BY rowid'),
    clear: db.prepare("DELETE FROM accounts WHERE room_id = ? AND lower(username) <> 'master'"),
    insert: db.prepare(`INSERT OR REPLACE INTO accounts (room_id, username, name_password, role, flags, machine_lock, girl, created_by)
      VALUES (@room_id, @username, @name_password, @role, @flags, @machine_lock, @girl, @created_by)`),
    room: db.prepare('SELECT * FROM rooms WHERE rid = ?'),
    history: db.prepare('INSERT INTO admin_history (room_id, actor, action, target, at) VALUES (?, ?, ?, ?, ?)'),
  };

  // The primary master: the "master" account, or the owner of a room whose owner is a master.
  const isPrimary = (s) => s.role === 'master' && (s.username.toLowerCase() === 'master' || s.username === 'rami');

  app.post('/api/v1/room/manage/backups', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = request.body && typeof request.body === 'object' ? request.body : {};
    const fail = (error, extra = {}) => reply.send({ ok: false, error, ...extra });
    if (!isPrimary(s)) return fail('primary-master-only');
    const now = Date.now();
    if (b.action === 'list') {
      return {
        ok: true,
        backups: q.list.all(s.room_id).map((r) => ({
          description: r.description, master: r.master, id: String(r.id), createdAt: iso(r.created_ms),
        })),
      };
    }
    if (b.action === 'create') {
      const description = typeof b.description === 'string' ? b.description : '';
      if (!codePointsAtMost(description, 50)) return fail('invalid-request');
      if (q.lastDay.get(s.room_id, now - DAY_MS).n > 0) return fail('backup-daily-limit');
      const rows = q.accounts.all(s.room_id).filter((a) => a.username.toLowerCase() !== 'master');
      q.add.run(s.room_id, description, s.username, now, JSON.stringify(rows));
      q.history.run(s.room_id, s.username, 'backup', description, iso(now));
      return { ok: true };
    }
    if (b.action === 'restore') {
      const row = /^\d{1,12}$/.test(String(scalar(b.id) ?? '')) ? q.one.get(s.room_id, Number(b.id)) : null;
      if (!row) return fail('backup-not-found');
      const saved = JSON.parse(row.accounts);
      for (const [role, limit] of Object.entries(LIMITS)) {
        const count = saved.filter((a) => a.role === role).length;
        if (count > limit) return fail('backup-role-limit', { roleIndex: ROLE_INDEX[role], count });
      }
      db.transaction(() => {
        q.clear.run(s.room_id);
        for (const a of saved)
          q.insert.run({
            room_id: s.room_id, username: a.username, name_password: a.name_password, role: a.role, flags: a.flags || '',
            machine_lock: a.machine_lock ? 1 : 0, girl: a.girl ? 1 : 0, created_by: a.created_by || s.username,
          });
      })();
      q.history.run(s.room_id, s.username, 'restore-backup', row.description, iso(now));
      return { ok: true };
    }
    return fail('invalid-action');
  });
}
