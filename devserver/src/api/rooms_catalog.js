// The seeded room catalogue of the lobby: rooms across countries and numbered categories, featured
// rooms, every access mode (0 open, 1 members, -1 registered names), the country names the server
// sends and the occupants each room has before anyone logs in. Seeding is idempotent: rooms that
// exist (by rid or rkey) are kept as they are.

// The client names ids 1 to 25 itself; the server's table names them the same way and adds more.
export const COUNTRIES = [
  [1, 'Syria'], [2, 'Jordan'], [3, 'Turkey'], [4, 'Saudi Arabia'], [5, 'Palestine'], [6, 'Lebanon'],
  [7, 'Italy'], [8, 'France'], [9, 'Germany'], [10, 'Iraq'], [11, 'Libya'], [12, 'Morocco'],
  [13, 'Netherlands'], [14, 'Oman'], [15, 'Yemen'], [16, 'Algeria'], [17, 'Egypt'], [18, 'Austria'],
  [19, 'Brazil'], [20, 'Canada'], [21, 'Australia'], [22, 'Sweden'], [23, 'Switzerland'],
  [24, 'United Arab Emirates'], [25, 'United States'],
  [26, 'Kuwait'], [27, 'قطر'], [28, 'Bahrain'], [29, 'Tunisia'], [30, 'Sudan'], [31, 'China'],
  [32, 'United Kingdom'], [33, 'Mauritania'], [34, 'Somalia'],
];

// rid, rkey, name, nat, category, featured, access_mode, login_mode, activity_score, users,
// room_password. Member rooms (access 1) have a room password; registered rooms (access -1)
// have accounts below.
const R = (rid, name, nat, category, featured, access, login, score, users, password = '') => ({
  rid, rkey: `RK${rid}`, name, nat, category, featured, access_mode: access, login_mode: login,
  activity_score: score, users, room_password: password,
});

export const ROOMS = [
  R(101, 'مـلـتـقـى الأحـبـة', 1, '', 1, 1, 1, 98.2, 164, 'ahiba-pass'),
  R(102, 'دمشق الياسمين', 1, '', 0, 0, 0, 61.5, 87),
  R(103, 'حلب الشهباء', 1, '', 0, 0, 0, 40.1, 52),
  R(104, 'سهرة شامية', 1, '2', 0, 0, 0, 22.7, 31),
  R(105, 'عمّان الحب', 2, '', 1, 0, 0, 77.0, 118),
  R(106, 'Jordan Night Talk', 2, '', 0, 0, 0, 18.4, 24),
  R(107, 'إسطنبول', 3, '', 0, 0, 0, 33.3, 45),
  R(108, 'Istanbul Lounge', 3, '3', 0, 1, 1, 12.0, 17, 'bosphorus'),
  R(109, 'الرياض', 4, '', 1, 0, 0, 88.8, 141),
  R(110, 'ديوانية جدة', 4, '', 0, 0, 0, 27.9, 38),
  R(111, 'القدس', 5, '', 0, 0, 0, 35.0, 49),
  R(112, 'بيروت سهر', 6, '', 0, 0, 0, 29.4, 41),
  R(113, 'Beirut English Corner', 6, '3', 0, 0, 0, 9.7, 12),
  R(114, 'Roma Caffè', 7, '', 0, 0, 0, 6.0, 8),
  R(115, 'Paris Rive Gauche', 8, '', 0, 0, 0, 15.2, 21),
  R(116, 'العرب في ألمانيا', 9, '', 0, 0, 0, 24.6, 35),
  R(117, 'بغداد دار السلام', 10, '', 1, 0, 0, 71.3, 109),
  R(118, 'البصرة', 10, '', 0, 0, 0, 19.9, 26),
  R(119, 'طرابلس الغرب', 11, '', 0, 0, 0, 14.1, 19),
  R(120, 'المغرب الأقصى', 12, '', 0, 0, 0, 30.5, 44),
  R(121, 'Amsterdam Arabs', 13, '', 0, 0, 0, 4.3, 6),
  R(122, 'مسقط', 14, '', 0, 0, 0, 16.6, 23),
  R(123, 'صنعاء', 15, '', 0, 0, 0, 21.8, 30),
  R(124, 'الجزائر البيضاء', 16, '', 0, 0, 0, 26.0, 36),
  R(125, 'القاهرة', 17, '', 1, 0, 0, 95.5, 172),
  R(126, 'إسكندرية', 17, '', 0, 0, 0, 37.2, 55),
  R(127, 'Cairo English Club', 17, '3', 0, 1, 1, 11.4, 15, 'nile-club'),
  R(128, 'Wien Treff', 18, '', 0, 0, 0, 2.2, 3),
  R(129, 'Brasil Árabe', 19, '', 0, 0, 0, 3.1, 4),
  R(130, 'Toronto Arabs', 20, '', 0, 0, 0, 7.8, 10),
  R(131, 'Sydney Nights', 21, '', 0, 0, 0, 5.5, 7),
  R(132, 'Stockholm Café', 22, '', 0, 0, 0, 1.9, 2),
  R(133, 'Zürich', 23, '', 0, 0, 0, 0.8, 1),
  R(134, 'دبي', 24, '', 1, 0, 0, 69.0, 97),
  R(135, 'New York Lounge', 25, '', 0, 0, 0, 13.3, 18),
  R(136, 'الكويت', 26, '', 0, 0, 0, 28.1, 39),
  R(137, 'الدوحة', 27, '', 0, 0, 0, 17.5, 22),
  R(138, 'المنامة', 28, '', 0, 0, 0, 10.2, 14),
  R(139, 'تونس الخضراء', 29, '', 0, 0, 0, 20.6, 28),
  R(140, 'الخرطوم', 30, '', 0, 0, 0, 8.9, 11),
  R(141, 'London Arabic Society', 32, '', 0, -1, 2, 14.7, 20),
  R(142, 'نواكشوط', 33, '', 0, 0, 0, 3.9, 5),
  R(143, 'مقديشو', 34, '', 0, 0, 0, 2.6, 3),
  R(144, 'القرآن الكريم', 4, '1', 1, 0, 0, 80.4, 126),
  R(145, 'دروس ومحاضرات', 17, '1', 0, 0, 0, 25.0, 34),
  R(146, 'تعليم اللغة الإنجليزية', 2, '1', 0, -1, 2, 18.0, 25),
  R(147, 'غرفة المبيعات', 24, '', 0, 0, 0, 4.0, 2),
  R(148, 'Music & Poetry', 1, '2', 0, 0, 0, 23.3, 32),
  R(149, 'ٱلشِّعْر العربي', 2, '2', 0, 0, 0, 19.0, 27),
  R(150, 'VIP Lounge', 24, '', 0, -1, 2, 44.4, 60),
  R(151, 'Gamers Arena', 25, '5', 0, 0, 0, 12.9, 16),
  R(152, 'Empty Room', 8, '5', 0, 0, 0, 0, 0),
];

// Registered names of the rooms whose logins need them.
export const ACCOUNTS = [
  { room_id: 141, username: 'host', name_password: 'host-pass', role: 'admin' },
  { room_id: 146, username: 'teacher', name_password: 'teach-pass', role: 'admin' },
  { room_id: 150, username: 'vip', name_password: 'vip-pass', role: 'member' },
];

// Occupants of a room before anyone logs in, by key.
export function seededUsers() {
  return new Map(ROOMS.map((r) => [r.rkey, r.users]));
}

export function seedCatalogue(db) {
  const insertRoom = db.prepare(`INSERT OR IGNORE INTO rooms
    (rid, rkey, name, nat, category, featured, access_mode, login_mode, activity_score, room_password)
    VALUES (@rid, @rkey, @name, @nat, @category, @featured, @access_mode, @login_mode, @activity_score, @room_password)`);
  const upsertCountry = db.prepare(`INSERT INTO countries (id, name) VALUES (?, ?)
    ON CONFLICT(id) DO UPDATE SET name = excluded.name`);
  const insertAccount = db.prepare(`INSERT OR IGNORE INTO accounts (room_id, username, name_password, role)
    VALUES (@room_id, @username, @name_password, @role)`);
  db.transaction(() => {
    for (const [id, name] of COUNTRIES) upsertCountry.run(id, name);
    for (const { users, ...room } of ROOMS) insertRoom.run(room);
    for (const a of ACCOUNTS) insertAccount.run(a);
  })();
}
