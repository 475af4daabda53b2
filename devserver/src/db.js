// The server's SQLite store (better-sqlite3): schema, a small seed and the statements the API
// modules share. An in-memory database unless a file is named.
import Database from 'better-sqlite3';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS rooms (
  rid INTEGER PRIMARY KEY,
  rkey TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  nat INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  featured INTEGER NOT NULL DEFAULT 0,
  access_mode INTEGER NOT NULL DEFAULT 0,
  login_mode INTEGER NOT NULL DEFAULT 0,
  activity_score REAL NOT NULL DEFAULT 0,
  room_password TEXT NOT NULL DEFAULT '',
  locked INTEGER NOT NULL DEFAULT 0,
  lock_reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS countries (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS accounts (
  room_id INTEGER NOT NULL REFERENCES rooms(rid),
  username TEXT NOT NULL,
  name_password TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'member',
  PRIMARY KEY (room_id, username)
);
CREATE TABLE IF NOT EXISTS protected_names (
  username TEXT PRIMARY KEY,
  name_password TEXT NOT NULL,
  identity_kind TEXT NOT NULL DEFAULT 'protected'
);
CREATE TABLE IF NOT EXISTS login_settings (
  room_id INTEGER PRIMARY KEY REFERENCES rooms(rid),
  machine_lock INTEGER NOT NULL DEFAULT 0,
  gate_polls INTEGER,
  gate_outcome TEXT
);
CREATE TABLE IF NOT EXISTS login_bans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL REFERENCES rooms(rid),
  kind TEXT NOT NULL,
  value TEXT NOT NULL,
  until_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  session_id TEXT PRIMARY KEY,
  room_id INTEGER NOT NULL REFERENCES rooms(rid),
  username TEXT NOT NULL,
  role TEXT NOT NULL,
  avatar INTEGER NOT NULL DEFAULT 0,
  client_id TEXT NOT NULL DEFAULT '',
  private_token TEXT NOT NULL,
  resume_token TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  ended INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  text TEXT NOT NULL,
  at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS e2ee_devices (
  session_id TEXT PRIMARY KEY,
  public_key TEXT NOT NULL,
  device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS e2ee_contexts (
  id TEXT PRIMARY KEY,
  room_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  room_group_id TEXT NOT NULL DEFAULT '',
  owner TEXT NOT NULL,
  create_op TEXT NOT NULL,
  epoch INTEGER NOT NULL DEFAULT 0,
  revision INTEGER NOT NULL DEFAULT 0,
  ready INTEGER NOT NULL DEFAULT 0,
  transition_op TEXT NOT NULL DEFAULT '',
  rekey_required INTEGER NOT NULL DEFAULT 0,
  closed INTEGER NOT NULL DEFAULT 0,
  close_reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS e2ee_participants (
  context_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  public_key TEXT NOT NULL,
  device_id TEXT NOT NULL,
  key_package TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (context_id, session_id)
);
CREATE TABLE IF NOT EXISTS e2ee_log (
  context_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  kind TEXT NOT NULL,
  epoch INTEGER NOT NULL,
  from_device TEXT NOT NULL,
  packet TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  welcomes TEXT NOT NULL DEFAULT '{}',
  camera_binding TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (context_id, revision)
);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL,
  path TEXT NOT NULL,
  body TEXT NOT NULL,
  at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS images (
  id TEXT PRIMARY KEY,
  room_id INTEGER NOT NULL,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS admin_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS manage_state (
  room_id INTEGER PRIMARY KEY,
  login_history_cleared_at INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS releases (
  platform TEXT PRIMARY KEY,
  version TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  data BLOB NOT NULL
);
`;

const SEED_ROOMS = [
  { rid: 1, rkey: 'lobby-cafe', name: 'Cafe', nat: 1, category: '1', featured: 1, access_mode: 0, login_mode: 0, activity_score: 12.5 },
  { rid: 2, rkey: 'members-club', name: 'Members Club', nat: 2, category: '2', featured: 0, access_mode: 1, login_mode: 1, activity_score: 3, room_password: 'club-pass' },
  { rid: 3, rkey: 'closed-room', name: 'Closed Room', nat: 1, category: '1', featured: 0, access_mode: 0, login_mode: 0, locked: 1, lock_reason: 'Closed fixture' },
];
const SEED_COUNTRIES = [{ id: 1, name: 'Egypt' }, { id: 2, name: 'China' }];

export function openDatabase(file = ':memory:') {
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.exec(SCHEMA);
  // Columns added after the first schema; a database file made before them gets them here.
  const accountColumns = new Set(db.prepare('PRAGMA table_info(accounts)').all().map((c) => c.name));
  if (!accountColumns.has('identity_kind')) db.exec("ALTER TABLE accounts ADD COLUMN identity_kind TEXT NOT NULL DEFAULT ''");
  if (!accountColumns.has('device_key')) db.exec("ALTER TABLE accounts ADD COLUMN device_key TEXT NOT NULL DEFAULT ''");
  // Room management: the letters switched off, the machine lock, the girl variant of a master,
  // an account that the management may not touch, and who created the account.
  for (const [name, type] of [
    ['flags', "TEXT NOT NULL DEFAULT ''"], ['machine_lock', 'INTEGER NOT NULL DEFAULT 0'],
    ['girl', 'INTEGER NOT NULL DEFAULT 0'], ['protected', 'INTEGER NOT NULL DEFAULT 0'],
    ['created_by', "TEXT NOT NULL DEFAULT ''"],
  ]) if (!accountColumns.has(name)) db.exec(`ALTER TABLE accounts ADD COLUMN ${name} ${type}`);
  // Who banned, when, and the name of a banned device or address.
  const banColumns = new Set(db.prepare('PRAGMA table_info(login_bans)').all().map((c) => c.name));
  for (const [name, type] of [
    ['by_name', "TEXT NOT NULL DEFAULT ''"], ['at', "TEXT NOT NULL DEFAULT ''"], ['username', "TEXT NOT NULL DEFAULT ''"],
  ]) if (!banColumns.has(name)) db.exec(`ALTER TABLE login_bans ADD COLUMN ${name} ${type}`);
  // Room presence of a session: what the room's members see of it, and why it ended.
  const sessionColumns = new Set(db.prepare('PRAGMA table_info(sessions)').all().map((c) => c.name));
  for (const [name, type] of [
    ['identity_kind', "TEXT NOT NULL DEFAULT ''"], ['color', "TEXT NOT NULL DEFAULT ''"],
    ['status', 'INTEGER NOT NULL DEFAULT 0'], ['playback_muted', 'INTEGER NOT NULL DEFAULT 0'],
    ['private_rejoin_key', "TEXT NOT NULL DEFAULT ''"], ['last_seen', 'INTEGER NOT NULL DEFAULT 0'],
    ['end_action', "TEXT NOT NULL DEFAULT ''"], ['end_origin', "TEXT NOT NULL DEFAULT ''"],
    ['end_by', "TEXT NOT NULL DEFAULT ''"], ['ip', "TEXT NOT NULL DEFAULT ''"],
  ]) if (!sessionColumns.has(name)) db.exec(`ALTER TABLE sessions ADD COLUMN ${name} ${type}`);
  const count = db.prepare('SELECT COUNT(*) AS n FROM rooms').get().n;
  if (count === 0) {
    const insertRoom = db.prepare(`INSERT INTO rooms
      (rid, rkey, name, nat, category, featured, access_mode, login_mode, activity_score, room_password, locked, lock_reason)
      VALUES (@rid, @rkey, @name, @nat, @category, @featured, @access_mode, @login_mode, @activity_score,
              @room_password, @locked, @lock_reason)`);
    const insertCountry = db.prepare('INSERT INTO countries (id, name) VALUES (@id, @name)');
    db.transaction(() => {
      for (const r of SEED_ROOMS) insertRoom.run({ featured: 0, access_mode: 0, login_mode: 0, activity_score: 0, room_password: '', locked: 0, lock_reason: '', ...r });
      for (const c of SEED_COUNTRIES) insertCountry.run(c);
    })();
  }
  return db;
}
