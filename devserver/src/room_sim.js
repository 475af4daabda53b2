// Simulated room members and a gentle activity for manual runs: a dozen people in a room who now
// and then say something, change their status, raise a hand or take the microphone, and sometimes
// leave while someone else comes in.
import { addSimulatedKnock } from './gate_requests.js';

// Named members; the first twelve fill a room, the rest come in later as others leave.
export const SIM_MEMBERS = [
  { username: 'Layla', avatar: 12, role: 'member', identityKind: 'premium', profileMood: 'حالة ملكية ✨', nameStyle: 2,
    profilePhotoUrl: '/uploads/portraits/layla.png',
    profile: { realName: 'Layla', gender: 'Female', livesIn: 'Amman', work: 'Architect', aboutMe: 'Poetry, coffee and good company.',
      stats: { views: '128', presence: '74%', talk: '310', bans: '0', presenceLevel: '3' } } },
  { username: 'سامي', avatar: 5, role: 'admin', color: '#C81E1E' },
  { username: 'Omar', avatar: 21, status: 1 },
  { username: 'نور الهدى', avatar: 33, role: 'member' },
  { username: 'Yusuf', avatar: 8, identityKind: 'protected' },
  { username: 'ريم', avatar: 40, status: 2 },
  { username: 'Karim', avatar: 17, role: 'moderator', color: '#1E6FC8' },
  { username: 'Hana', avatar: 27, role: 'member', identityKind: 'premium', profileMood: 'Coffee first ☕', nameStyle: 5,
    profilePhotoUrl: '/uploads/portraits/hana.png',
    profile: { realName: 'Hana', gender: 'Female', livesIn: 'Dubai', relationship: 'Single', aboutMe: 'Here for the music.',
      stats: { views: '42', presence: '51%', talk: '96', bans: '0', presenceLevel: '2' } } },
  { username: 'أبو خالد', avatar: 3, status: 4 },
  { username: 'Mona', avatar: 45, role: 'member' },
  { username: 'Tariq', avatar: 9, status: 6 },
  { username: 'Salma', avatar: 50 },
  { username: 'Fadi', avatar: 14 },
  { username: 'جود', avatar: 36, role: 'member' },
  { username: 'Nadia', avatar: 22, status: 5 },
];

const LINES = [
  'Good evening everyone 🌙', 'مساء الخير على الجميع', 'How is everyone doing tonight?', 'أهلاً وسهلاً',
  'Anyone from Amman here?', 'الله يسعد أوقاتكم', 'That song was great, play it again!', 'hahaha 😂',
  'Welcome back!', 'نورتوا الغرفة', 'I have to go soon, exams tomorrow', 'Who is on the mic next?',
  'صباح الورد', 'Tea or coffee? ☕', 'The weather here is beautiful today', 'شكراً لكم',
];

const pick = (rng, list) => list[Math.floor(rng() * list.length)];

// Adds the first `count` named members that are not in the room yet.
export function populate(hub, room, count = 12) {
  const present = new Set([...room.sims.values()].map((m) => m.username));
  const added = [];
  for (const spec of SIM_MEMBERS) {
    if (added.length >= count) break;
    if (present.has(spec.username)) continue;
    added.push(hub.addSim(room, { ...spec, announce: false }));
  }
  return added;
}

// One step of the activity: mostly chat, sometimes a status, a hand, the floor or a coming and going.
export function activityStep(hub, room, rng = Math.random) {
  const sims = [...room.sims.values()];
  if (!sims.length) return null;
  const who = pick(rng, sims);
  const roll = rng();
  if (roll < 0.55) {
    hub.say(room, who, { text: pick(rng, LINES) });
    return 'say';
  }
  if (roll < 0.7) {
    hub.updateMember(room, who.id, { status: Math.floor(rng() * 7) });
    return 'status';
  }
  const v = room.voice;
  if (roll < 0.8) {
    if (v.queue.includes(who.id)) v.queue = v.queue.filter((id) => id !== who.id);
    else if (v.holderId !== who.id) v.queue.push(who.id);
    hub.bump(room);
    return 'hand';
  }
  if (roll < 0.9) {
    // The first raised hand gets the floor; else the holder lets it go.
    if (v.holderId) v.holderId = '';
    else if (v.queue.length) {
      v.holderId = v.queue.shift();
      v.holderUntil = Date.now() + 120000;
    }
    hub.bump(room);
    return 'floor';
  }
  if (sims.length > 10 && rng() < 0.5) {
    hub.removeSim(room, who.id);
    return 'leave';
  }
  const present = new Set(sims.map((m) => m.username));
  const next = SIM_MEMBERS.find((m) => !present.has(m.username));
  if (next) {
    hub.addSim(room, next);
    return 'join';
  }
  return null;
}

// Runs the activity in the room every intervalMs (jittered by half); answers the stop function.
export function startActivity(hub, room, { intervalMs = 4000, rng = Math.random } = {}) {
  let timer = null;
  const next = () => {
    timer = setTimeout(() => {
      activityStep(hub, room, rng);
      next();
    }, intervalMs * (0.75 + rng() * 0.5));
    timer.unref();
  };
  next();
  const stop = () => clearTimeout(timer);
  if (!hub.activities) hub.activities = new Set();
  hub.activities.add(stop);
  return () => {
    stop();
    hub.activities.delete(stop);
  };
}

// The simulation of a manual run: each room gets its dozen members, one of them on the microphone
// and one with a raised hand, and the activity.
export function startSimulation(hub, roomKeys, { members = 12, intervalMs = 4000 } = {}) {
  const stops = [];
  for (const key of roomKeys) {
    const room = hub.roomByKey(key);
    if (!room) continue;
    const added = populate(hub, room, members);
    if (added.length > 3 && !room.voice.holderId) {
      room.voice.holderId = added[1].id;
      room.voice.holderUntil = Date.now() + 180000;
      room.voice.queue = [added[3].id];
      hub.bump(room);
    }
    stops.push(startActivity(hub, room, { intervalMs }));
  }
  return () => stops.forEach((stop) => stop());
}

// Now and then a simulated member knocks at a gated room (at most three wait at a time), so its
// masters' join-requests window has work; answers the stop function.
export function startKnocking(hub, roomKey, { intervalMs = 30000, rng = Math.random } = {}) {
  const room = hub.roomByKey(roomKey);
  if (!room) return () => {};
  const names = ['Visitor', 'Nadia', 'Karim', 'Lina', 'Omar', 'Huda'];
  const timer = setInterval(() => {
    const waiting = [...(hub.state.gateRequests?.values() || [])].filter((g) => g.roomKey === roomKey && !g.done && !g.cancelled && !g.answer);
    if (waiting.length >= 3) return;
    addSimulatedKnock(hub.state, roomKey, { username: pick(rng, names) + Math.floor(rng() * 90 + 10), avatar: Math.floor(rng() * 44) + 1 });
    hub.bump(room);
  }, intervalMs);
  timer.unref();
  return () => clearInterval(timer);
}
