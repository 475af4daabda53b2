// The games page: the lobby of the room's tables and tournaments, a table with its seats,
// invitations and partners, a room tournament's rounds, the official tournaments with sign-in,
// registration and check-in, and the boards of the playable games (Ludo, Jackaroo, Chess).
// Everything goes through the host's bridge as commands; the server holds the rules and the
// state. Texts are set as text, never as markup.
(() => {
  const host = window.chrome && window.chrome.webview;
  const send = (o) => { if (host) host.postMessage(JSON.stringify(o)); };
  const art = window.IvraGamesArt;
  const MATCH_ID = /^[0-9a-f]{32}$/;
  const TEAM_GAMES = new Set(['jackaroo', 'tarneeb']);
  const TOURNAMENT_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
  const validOfficialMatch = (id) => typeof id === 'string' && id.length <= 192 && /^[A-Za-z0-9:_-]+$/.test(id) &&
    id.includes(':') && TOURNAMENT_ID.test(id.slice(0, id.indexOf(':')));
  let lang = 'en';
  let me = '';
  let visible = true;
  let view = { kind: 'lobby' };
  let nextId = 1;
  const pending = new Map();
  const operations = new Map();  // "match|revision|move" -> operation id
  let reactionCodes = [];  // the reactions the server accepts (config)
  const T = (en, ar) => (lang === 'ar' ? ar : en);
  const main = document.getElementById('main');

  function rpc(command, data = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      if (nextId > 10000000) nextId = 1;
      pending.set(id, { resolve, reject });
      send({ action: 'rpc', id, command, data });
    });
  }
  window.IvraGamesReply = (id, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (value && value.ok === true) p.resolve(value);
    else p.reject(new Error((value && value.error) || 'games-connection'));
  };

  function el(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'text') e.textContent = v;
      else if (k === 'class') e.className = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c) e.appendChild(c);
    return e;
  }
  const svg = (tag, attrs = {}) => {
    const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    return e;
  };

  let toastTimer = 0;
  function toast(text) {
    const t = document.getElementById('toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 3500);
  }
  const errorText = (e) => {
    const code = e && e.message ? e.message : String(e);
    const known = {
      'not-your-turn': T('It is not your turn', 'ليس دورك'), 'stale-revision': T('The board changed; try again', 'تغيرت اللعبة، حاول مجددًا'),
      'match-full': T('The table is full', 'الطاولة ممتلئة'), 'match-started': T('The game has already started', 'بدأت اللعبة'),
      'not-enough-players': T('Waiting for more players', 'بانتظار لاعبين آخرين'), 'games-connection': T('Connection problem', 'مشكلة في الاتصال'),
      'illegal-move': T('That move is not allowed', 'هذه الحركة غير مسموحة'),
      'tournament-full': T('The tournament is full', 'البطولة ممتلئة'), 'tournament-started': T('The tournament has already started', 'بدأت البطولة'),
      'registration-closed': T('Registration is closed', 'أُغلق التسجيل'), 'checkin-closed': T('Check-in is closed', 'أُغلق تأكيد الحضور'),
      'tournament-google-required': T('Sign in first to register', 'سجّل الدخول أولًا للتسجيل'),
      'tournament-google-unavailable': T('Sign-in is not available right now', 'تسجيل الدخول غير متاح الآن'),
      'tournament-google-cancelled': T('Sign-in was cancelled', 'أُلغي تسجيل الدخول'), 'tournament-google-expired': T('Sign-in took too long; try again', 'انتهت مهلة تسجيل الدخول، حاول مجددًا'),
      'tournament-google-verification-failed': T('Sign-in could not be verified', 'تعذّر التحقق من تسجيل الدخول'),
      'partner-seat-taken': T('The seat across from you is taken', 'المقعد المقابل لك مشغول'), 'user-not-found': T('That player is not in the room', 'اللاعب ليس في الغرفة'),
      'seat-taken': T('That seat is taken', 'المقعد مشغول'),
    };
    return known[code] || code;
  };
  const fail = (e) => toast(errorText(e));

  // ---- the lobby

  const gameName = (g) => (lang === 'ar' ? g.nameAr || g.name : g.name) || g.id;

  async function showLobby() {
    setOfficialPresence(false);
    view = { kind: 'lobby' };
    document.getElementById('title').textContent = T('Games & tournaments', 'الألعاب والبطولات');
    let lobby;
    try {
      lobby = await rpc('lobby');
    } catch (e) {
      main.replaceChildren(el('p', { class: 'error', text: errorText(e) }), el('button', { text: T('Try again', 'أعد المحاولة'), onclick: showLobby }));
      return;
    }
    if (view.kind !== 'lobby') return;
    const cards = lobby.games.map((g) => {
      if (!g.playable) {
        return el('div', { class: 'card' }, el('div', { class: 'name', text: g.id.charAt(0).toUpperCase() + g.id.slice(1) }),
          el('div', { class: 'muted', text: T('Not playable yet', 'غير متاحة بعد') }));
      }
      const seats = el('select', { 'aria-label': T('Players', 'اللاعبون') });
      for (let n = g.minPlayers; n <= g.maxPlayers; n++) seats.appendChild(el('option', { value: String(n), text: `${n} ${T('players', 'لاعبين')}` }));
      seats.value = String(g.maxPlayers);
      return el('div', { class: 'card', 'data-game': g.id }, el('div', { class: 'name', text: gameName(g) }),
        el('div', { class: 'muted', text: `${g.minPlayers === g.maxPlayers ? g.maxPlayers : `${g.minPlayers}–${g.maxPlayers}`} ${T('players', 'لاعبين')}` }), seats,
        el('button', { class: 'create', text: T('New table', 'طاولة جديدة'), onclick: () => createTable(g.id, Number(seats.value)) }));
    });
    const tables = lobby.tables.map((m) => el('div', { class: 'table-row', 'data-match': m.id },
      el('span', { class: 'who', text: `${m.name} — ${m.seats.filter((s) => !s.empty).map((s) => s.username).join(', ')}` }),
      el('span', { class: 'muted', text: m.status === 'playing' ? T('Playing', 'جارية') : T('Waiting', 'بالانتظار') }),
      el('button', { class: 'light', text: m.you >= 0 || m.status !== 'waiting' ? T('Open', 'فتح') : T('Join', 'انضمام'),
        onclick: () => (m.you >= 0 || m.status !== 'waiting' ? openMatch(m.id) : joinTable(m.id)) })));
    const duels = lobby.games.filter((g) => g.playable && g.minPlayers <= 2 && (g.id === 'chess' || g.id === 'ludo'));
    const official = el('div', { class: 'tables', id: 'official' }, el('p', { class: 'muted', text: T('Loading…', 'جارٍ التحميل…') }));
    main.replaceChildren(el('h2', { text: T('Games', 'الألعاب') }), el('div', { class: 'grid' }, ...cards),
      el('h2', { text: T('Tables in this room', 'طاولات هذه الغرفة') }),
      el('div', { class: 'tables' }, ...(tables.length ? tables : [el('p', { class: 'muted', text: T('No tables yet', 'لا توجد طاولات بعد') })])),
      el('h2', { text: T('Tournaments in this room', 'بطولات هذه الغرفة') }), tournamentList(lobby.tournaments || [], duels),
      el('h2', { text: T('Official tournaments', 'البطولات الرسمية') }), official);
    try {
      const list = await rpc('official/list');
      if (view.kind !== 'lobby') return;
      official.replaceChildren(...(list.tournaments.length ? list.tournaments.map(officialRow) : [el('p', { class: 'muted', text: T('No official tournaments now', 'لا توجد بطولات رسمية الآن') })]));
    } catch (e) {
      official.replaceChildren(el('p', { class: 'muted', text: errorText(e) }));
    }
  }

  // ---- room tournaments: knock-out rounds of a two-player game

  const tournamentStatus = (t) => ({ open: T('Open for players', 'التسجيل مفتوح'), playing: T('Playing', 'جارية'), finished: T('Finished', 'انتهت'),
    registration: T('Registration open', 'التسجيل مفتوح') })[t.status] || t.status;

  function tournamentList(list, duels) {
    const rows = list.map((t) => el('div', { class: 'table-row tournament-row', 'data-tournament': t.id },
      el('span', { class: 'who', text: `${gameName(duels.find((g) => g.id === t.game) || { id: t.game, name: t.game })} — ${t.players.map((p) => p.username).join(', ')}` }),
      el('span', { class: 'muted', text: tournamentStatus(t) }),
      el('button', { class: 'light', text: t.registered || t.status !== 'open' ? T('Open', 'فتح') : T('Join', 'انضمام'),
        onclick: () => (t.registered || t.status !== 'open' ? openTournament(t.id) : joinTournament(t.id)) })));
    const game = el('select', { 'aria-label': T('Game', 'اللعبة'), class: 'tournament-game' });
    for (const g of duels) game.appendChild(el('option', { value: g.id, text: gameName(g) }));
    const size = el('select', { 'aria-label': T('Players', 'اللاعبون'), class: 'tournament-size' });
    for (const n of [4, 8]) size.appendChild(el('option', { value: String(n), text: `${n} ${T('players', 'لاعبين')}` }));
    const create = el('div', { class: 'table-row' }, el('span', { class: 'who', text: T('A knock-out tournament for this room', 'بطولة خروج المغلوب لهذه الغرفة') }), game, size,
      el('button', { class: 'create-tournament', text: T('New tournament', 'بطولة جديدة'), onclick: () => createTournament(game.value, Number(size.value)) }));
    return el('div', { class: 'tables' }, ...rows, create);
  }

  async function createTournament(game, size) {
    try { showTournament((await rpc('tournament/create', { game, size })).tournament); } catch (e) { fail(e); }
  }
  async function joinTournament(id) {
    try { showTournament((await rpc('tournament/join', { id })).tournament); } catch (e) { fail(e); }
  }
  async function openTournament(id) {
    if (!TOURNAMENT_ID.test(id)) return;
    try {
      const lobby = await rpc('lobby');
      const t = (lobby.tournaments || []).find((x) => x.id === id);
      if (t) showTournament(t);
      else openOfficial(id);
    } catch (e) { fail(e); }
  }

  function bracket(rounds, onPlay) {
    return el('div', { class: 'bracket' }, ...rounds.map((round, r) => el('div', { class: 'round' },
      el('h3', { text: r === rounds.length - 1 && round.length === 1 ? T('Final', 'النهائي') : `${T('Round', 'الدور')} ${r + 1}` }),
      ...round.map((m) => el('div', { class: `pairing${m.you ? ' mine' : ''}` },
        ...m.players.map((name) => el('div', { class: `player${m.winner === name ? ' won' : ''}`, text: name })),
        m.status === 'bye' ? el('div', { class: 'muted', text: T('Goes through', 'يتأهل مباشرة') })
          : m.you && m.status === 'playing' ? el('button', { class: 'play', text: T('Play your match', 'العب مباراتك'), onclick: () => onPlay(m) })
            : el('div', { class: 'muted', text: m.status === 'playing' ? T('Playing', 'جارية') : '' }))))));
  }

  function showTournament(t) {
    setOfficialPresence(false);
    view = { kind: 'tournament', id: t.id };
    document.getElementById('title').textContent = T('Tournament', 'بطولة');
    const actions = el('div', { class: 'actions' }, el('button', { class: 'light', text: T('Back to tables', 'العودة للطاولات'), onclick: () => showLobby() }));
    const owner = t.isOwner === true;
    if (t.status === 'open' && !t.registered) actions.appendChild(el('button', { class: 'join-tournament', text: T('Join', 'انضمام'), onclick: () => joinTournament(t.id) }));
    if (t.status === 'open' && owner) {
      actions.appendChild(el('button', { class: 'start-tournament', text: T('Start the tournament', 'ابدأ البطولة'),
        onclick: () => rpc('tournament/start', { id: t.id }).then((r) => showTournament(r.tournament), fail) }));
    }
    if (t.status === 'finished' && owner) {
      actions.appendChild(el('button', { class: 'rematch', text: T('Play again', 'العب مجددًا'),
        onclick: () => rpc('tournament/rematch', { id: t.id }).then((r) => showTournament(r.tournament), fail) }));
    }
    const head = t.status === 'finished' ? (t.champion === me ? T('You are the champion! 🏆', 'أنت البطل! 🏆') : T(`Champion: ${t.champion}`, `البطل: ${t.champion}`))
      : `${tournamentStatus(t)} — ${t.players.length}/${t.size} ${T('players', 'لاعبين')}`;
    main.replaceChildren(el('div', { class: 'status', id: 'status', text: head }), actions,
      el('div', { class: 'seats' }, ...t.players.map((p) => el('span', { class: 'seat', text: p.username }))),
      bracket(t.rounds, (m) => openMatch(m.matchId)));
  }

  // ---- official tournaments: sign-in with the games identity provider, registration, check-in

  // The server knows the link once the host has restored a kept sign-in (official/restore) or a new
  // one was verified; registration asks it (official/details) after any restore in flight.
  let restoring = null;
  let signingIn = null;

  function restore() {
    restoring ??= rpc('official/restore').catch(() => {}).finally(() => { restoring = null; });
    return restoring;
  }

  function officialRow(t) {
    return el('div', { class: 'table-row official-row', 'data-official': t.id },
      el('span', { class: 'who', text: `${lang === 'ar' ? t.nameAr || t.name : t.name} — ${t.registeredCount}/${t.size}` }),
      el('span', { class: 'muted', text: t.checkedIn ? T('Checked in', 'تم تأكيد الحضور') : t.registered ? T('Registered', 'مسجّل') : tournamentStatus(t) }),
      el('button', { class: 'light', text: T('Open', 'فتح'), onclick: () => openOfficial(t.id) }));
  }

  async function openOfficial(id) {
    if (!TOURNAMENT_ID.test(id)) return;
    view = { kind: 'official', id };
    try {
      const r = await rpc('official/details', { id });
      if (view.kind === 'official' && view.id === id) showOfficial(r.tournament);
    } catch (e) { fail(e); showLobby(); }
  }

  const wait = (ms) => new Promise((r) => setTimeout(r, ms));

  // The sign-in runs in the user's browser; the page polls until the server has verified it.
  function signIn(id) {
    signingIn ??= (async () => {
      const start = await rpc('official/google/start');
      toast(T('Finish signing in in your browser, then return to Ivra', 'أكمل تسجيل غوغل في المتصفح ثم ارجع إلى إيفرا'));
      const until = Date.now() + 300000;
      while (Date.now() < until) {
        await wait(1800);
        if (!visible || view.kind !== 'official' || view.id !== id) continue;
        const r = await rpc('official/google/poll', { flowId: start.flowId });
        if (r.status === 'verified') return;
        if (r.status === 'cancelled') throw new Error('tournament-google-cancelled');
        if (r.status === 'expired') throw new Error('tournament-google-expired');
        if (r.status !== 'pending') throw new Error('tournament-google-verification-failed');
      }
      throw new Error('tournament-google-expired');
    })().finally(() => { signingIn = null; });
    return signingIn;
  }

  async function register(id) {
    try {
      if (restoring) await restoring;
      const d = (await rpc('official/details', { id })).tournament;
      if (!d.linked) await signIn(id);
      const r = await rpc('official/register', { id });
      if (view.kind === 'official' && view.id === id) showOfficial(r.tournament);
      toast(T('You are registered', 'تم تسجيلك'));
    } catch (e) { fail(e); }
  }

  function showOfficial(t) {
    setOfficialPresence(false);
    view = { kind: 'official', id: t.id };
    document.getElementById('title').textContent = lang === 'ar' ? t.nameAr || t.name : t.name;
    const actions = el('div', { class: 'actions' }, el('button', { class: 'light', text: T('Back to tables', 'العودة للطاولات'), onclick: () => showLobby() }));
    if (t.status === 'registration' && !t.registered) actions.appendChild(el('button', { class: 'register', text: T('Register', 'سجّل'), onclick: () => register(t.id) }));
    if (t.status === 'registration' && t.registered && !t.checkedIn) {
      actions.appendChild(el('button', { class: 'checkin', text: T('Check in', 'أكّد حضورك'),
        onclick: () => rpc('official/checkin', { id: t.id }).then((r) => showOfficial(r.tournament), fail) }));
    }
    const head = t.status === 'finished' ? T(`Champion: ${t.champion}`, `البطل: ${t.champion}`)
      : t.checkedIn ? T('You are checked in; your match opens when the tournament starts', 'تم تأكيد حضورك؛ تفتح مباراتك عند بدء البطولة')
        : t.registered ? T('Registered — check in before the start', 'مسجّل — أكّد حضورك قبل البدء') : tournamentStatus(t);
    main.replaceChildren(...[el('div', { class: 'status', id: 'status', text: head }), t.teams && t.registered ? teamBox(t) : null,
      el('p', { class: 'muted', text: t.linked ? T('Signed in with the games identity provider', 'تم تسجيل الدخول لدى مزوّد هوية الألعاب')
        : T('Registration needs a sign-in with the games identity provider', 'يتطلب التسجيل تسجيل الدخول لدى مزوّد هوية الألعاب') }),
      actions, el('div', { class: 'seats' }, ...t.players.map((p) => el('span', { class: 'seat', text: `${p.username}${p.checkedIn ? ' ✓' : ''}` }))),
      bracket(t.rounds, (m) => openOfficialMatch(m.id))].filter(Boolean));
  }

  // A team tournament's team of two: make one and pass its code on, or join a partner's.
  function teamBox(t) {
    const team = (operation, code = '') => rpc('official/team', { id: t.id, operation, code }).then((r) => showOfficial(r.tournament), fail);
    const box = el('div', { class: 'actions team' });
    if (t.team) {
      box.append(el('span', { class: 'team-code', text: T(`Team code: ${t.team.code}`, `رمز الفريق: ${t.team.code}`) }),
        el('span', { class: 'muted', text: t.team.members.join(' & ') }),
        t.status === 'registration' ? el('button', { class: 'light team-leave', text: T('Leave the team', 'غادر الفريق'), onclick: () => team('leave') }) : null);
    } else if (t.status === 'registration') {
      const code = el('input', { class: 'team-input', maxlength: '8', placeholder: T('Partner\'s team code', 'رمز فريق شريكك') });
      box.append(el('button', { class: 'team-create', text: T('Make a team', 'كوّن فريقًا'), onclick: () => team('create') }), code,
        el('button', { class: 'light team-join', text: T('Join', 'انضمام'), onclick: () => team('join', code.value) }));
    }
    return box;
  }

  async function createTable(game, seats) {
    try {
      const r = await rpc('create', { game, seats });
      openMatch(r.match.id, r.match);
    } catch (e) { fail(e); }
  }
  async function joinTable(id) {
    try {
      const r = await rpc('join', { id });
      openMatch(id, r.match);
    } catch (e) { fail(e); }
  }

  // ---- a table

  let officialShown = false;
  function setOfficialPresence(active) {
    if (active === officialShown) return;
    officialShown = active;
    send({ action: 'officialPresence', active });
  }

  function openMatch(id, first) {
    if (!MATCH_ID.test(id)) return;
    setOfficialPresence(false);
    view = { kind: 'match', id, match: null, poll: 0, selected: '', official: false };
    if (first) render(first);
    poll(view);
  }

  // An official match is reached by its tournament-scoped id through the official commands; the
  // host keeps serving it while the window is hidden.
  function openOfficialMatch(id) {
    if (!validOfficialMatch(id)) return;
    view = { kind: 'match', id, match: null, poll: 0, selected: '', official: true };
    setOfficialPresence(true);
    poll(view);
  }

  async function poll(v) {
    while (view === v && (visible || v.official)) {
      const after = v.match ? v.match.revision : -1;
      try {
        const afterReaction = v.match ? v.match.reactionVersion || 0 : 0;
        const r = await rpc(v.official ? 'official/match' : 'match', { id: v.id, after, afterReaction, waitMs: after < 0 ? 0 : 10000 });
        if (view !== v) return;
        if (!v.match || r.match.revision !== v.match.revision || r.match.reactionVersion !== v.match.reactionVersion) render(r.match);
      } catch (e) {
        if (view !== v) return;
        if (e.message === 'match-not-found') { toast(T('This table is closed', 'أغلقت الطاولة')); showLobby(); return; }
        await new Promise((r) => setTimeout(r, 1500));
      }
    }
  }

  async function act(move) {
    const m = view.match;
    if (!m) return;
    const key = `${m.id}|${m.revision}|${JSON.stringify(move)}`;
    if (!operations.has(key)) operations.set(key, crypto.randomUUID());
    try {
      const official = view.official;
      const id = official ? view.id : m.id;
      const r = await rpc(official ? 'official/action' : 'action', { id, revision: m.revision, operationId: operations.get(key), move });
      if (view.kind === 'match' && view.id === id && r.match.revision >= (view.match?.revision ?? 0)) render(r.match);
    } catch (e) { fail(e); }
  }

  const seatColour = (m, i) => (m.game === 'ludo' && m.state ? art.seatColours[m.state.players[i]?.colour]
    : m.game === 'jackaroo' || m.game === 'tarneeb' || m.game === 'trix' || m.game === 'hand' ? JACK_COLOURS[i] : i === 0 ? '#f4f4f4' : '#222');

  function statusText(m) {
    if (m.status === 'waiting') return T('Waiting for players', 'بانتظار اللاعبين');
    if (m.status === 'finished') {
      if (!m.winners || !m.winners.length) return T('Draw', 'تعادل');
      if (TEAM_GAMES.has(m.game)) {
        const names = m.winners.map((w) => m.seats[w]?.username || '?').join(' & ');
        return m.winners.includes(m.you) ? T('Your team won! 🎉', 'فاز فريقك! 🎉') : T(`Winners: ${names}`, `الفائزون: ${names}`);
      }
      const names = m.winners.map((w) => m.seats[w]?.username || '?').join(', ');
      return m.winners.includes(m.you) ? T(`You won! 🎉`, 'فزت! 🎉') : T(`Winner: ${names}`, `الفائز: ${names}`);
    }
    const turn = m.seats[m.turn]?.username || '';
    return m.turn === m.you ? T('Your turn', 'دورك') : T(`${turn}'s turn`, `دور ${turn}`);
  }

  function render(m) {
    const seenReaction = view.match && view.match.id === m.id ? view.match.reactionVersion || 0 : m.reactionVersion || 0;
    view.match = m;
    document.getElementById('title').textContent = lang === 'ar' ? m.nameAr || m.name : m.name;
    const seats = el('div', { class: 'seats' }, ...m.seats.map((s, i) => el('span', { class: `seat${m.status === 'playing' && m.turn === i ? ' turn' : ''}`, 'data-seat': String(i),
      onclick: () => { if (!s.empty) showPortrait(m, i); } },
      el('span', { class: 'dot' }), document.createTextNode(s.empty ? T('Free seat', 'مقعد فارغ') : `${s.username}${s.bot ? ' 🤖' : ''}${i === m.you ? T(' (you)', ' (أنت)') : ''}`))));
    seats.querySelectorAll('.dot').forEach((d, i) => { d.style.background = seatColour(m, i); });
    const back = m.officialId ? el('button', { class: 'light', text: T('Back to the tournament', 'العودة للبطولة'), onclick: () => openOfficial(m.officialId.slice(0, 36)) })
      : m.tournamentId ? el('button', { class: 'light', text: T('Back to the tournament', 'العودة للبطولة'), onclick: () => openTournament(m.tournamentId) })
        : el('button', { class: 'light', text: T('Back to tables', 'العودة للطاولات'), onclick: () => showLobby() });
    const actions = el('div', { class: 'actions' }, back);
    if (m.status === 'waiting' && m.you >= 0 && m.seats.some((x) => x.empty)) {
      actions.appendChild(el('button', { class: 'light invite', text: T('Invite', 'دعوة'), onclick: () => pickPlayer(m, 'invite') }));
      if (TEAM_GAMES.has(m.game) && m.seats[(m.you + 2) % m.capacity]?.empty) {
        actions.appendChild(el('button', { class: 'light partner', text: T('Ask a partner', 'اطلب شريكًا'), onclick: () => pickPlayer(m, 'partner') }));
      }
    }
    if (m.status === 'playing' && m.you < 0 && !m.officialId) {
      const watching = view.watching === true;
      actions.appendChild(el('button', { class: 'light watch', text: watching ? T('Stop watching', 'إيقاف المشاهدة') : T('Watch', 'مشاهدة'),
        onclick: () => rpc('watch', { id: m.id, watching: !watching }).then((r) => { view.watching = !watching; render(r.match); }, fail) }));
    }
    if (m.watchers > 0) actions.appendChild(el('span', { class: 'muted', text: `👁 ${m.watchers}` }));
    if (m.status === 'waiting') {
      if (m.you < 0) actions.appendChild(el('button', { text: T('Join', 'انضمام'), onclick: () => joinTable(m.id) }));
      if (m.you === 0) {
        actions.appendChild(el('button', { class: 'start', text: T('Start', 'ابدأ'), onclick: () => rpc('start', { id: m.id }).then((r) => render(r.match), fail) }));
        actions.appendChild(el('button', { class: 'light bots', text: T('Fill with bots and start', 'أكمل بالروبوتات وابدأ'),
          onclick: () => rpc('fill-bots', { id: m.id, startWhenReady: true }).then((r) => render(r.match), fail) }));
      }
    }
    if (m.status === 'playing' && m.you < 0 && m.awaySeat >= 0) {
      actions.appendChild(el('button', { class: 'return', text: T('Return to your seat', 'عد إلى مقعدك'),
        onclick: () => rpc('return', { id: m.id, seat: m.awaySeat }).then((r) => render(r.match), fail) }));
    }
    if (m.you >= 0 && m.status !== 'finished' && !m.officialId) {
      actions.appendChild(el('button', { class: 'light leave', text: T('Leave', 'مغادرة'), onclick: () => rpc('leave', { id: m.id }).then(() => showLobby(), fail) }));
    }
    const parts = [seats, el('div', { class: 'status', id: 'status', text: statusText(m) }), actions];
    const reactions = window.IvraGamesReactions;
    if (m.reactions && m.reactions.length) parts.push(reactions.recent(m.reactions, seenReaction));
    if (m.status === 'playing' && (m.you >= 0 || view.watching === true) && reactionCodes.length) {
      parts.push(reactions.bar(reactionCodes, (r) => T(r.en, r.ar), (code) => sendReaction(code)));
    }
    if (m.state && m.game === 'ludo') parts.push(ludoBoard(m));
    if (m.state && m.game === 'chess') parts.push(chessBoard(m));
    if (m.state && m.game === 'jackaroo') parts.push(jackarooBoard(m));
    if (m.state && m.game === 'tarneeb') parts.push(tarneebBoard(m));
    if (m.state && m.game === 'trix') parts.push(trixBoard(m));
    if (m.state && m.game === 'hand') parts.push(handBoard(m));
    main.replaceChildren(...parts);
  }

  async function sendReaction(code) {
    const official = view.official;
    const id = view.id;
    try {
      const r = await rpc(official ? 'official/react' : 'react', { id, code, operationId: crypto.randomUUID() });
      if (view.kind === 'match' && view.id === id && r.match.revision >= (view.match?.revision ?? 0)) render(r.match);
    } catch (e) { fail(e); }
  }

  // A seat's player: name, picture and whether a bot plays for them.
  async function showPortrait(m, seat) {
    let p;
    try { p = await rpc('portrait', { id: m.id, seat }); } catch (e) { fail(e); return; }
    document.querySelector('.portrait')?.remove();
    const box = el('div', { class: 'picker portrait', role: 'dialog', 'data-seat': String(seat) });
    const face = el('div', { class: 'portrait-face', text: p.bot ? '🤖' : (p.username || '?').slice(0, 1).toUpperCase() });
    face.style.background = seatColour(m, seat) || '#ccd';
    box.append(face, el('h3', { text: p.username || T('Free seat', 'مقعد فارغ') }),
      el('p', { class: 'muted', text: p.bot ? (p.away ? T('A bot plays for a player who left', 'روبوت يلعب عن لاعب غادر') : T('Bot', 'روبوت'))
        : T(`Seat ${seat + 1}`, `المقعد ${seat + 1}`) }),
      el('button', { class: 'ghost-close', text: T('Close', 'إغلاق'), onclick: () => box.remove() }));
    document.body.appendChild(box);
  }

  // The room's players who are not at the table, to invite or ask as partner.
  async function pickPlayer(m, what) {
    let list;
    try { list = (await rpc('candidates', { id: m.id })).candidates; } catch (e) { fail(e); return; }
    const box = el('div', { class: 'picker', role: 'dialog' },
      el('h3', { text: what === 'partner' ? T('Ask a partner', 'اطلب شريكًا') : T('Invite players', 'ادعُ لاعبين') }));
    const close = () => box.remove();
    if (!list.length) box.appendChild(el('p', { class: 'muted', text: T('Nobody else is in the room', 'لا يوجد أحد آخر في الغرفة') }));
    for (const u of list) {
      box.appendChild(el('button', { class: 'light candidate', 'data-user': u.id, text: u.username, onclick: async () => {
        close();
        try {
          if (what === 'partner') await rpc('partner', { id: m.id, targetRef: u.id });
          else await rpc('invite', { id: m.id, targetId: u.id });
          toast(T(`Sent to ${u.username}`, `أُرسلت إلى ${u.username}`));
        } catch (e) { fail(e); }
      } }));
    }
    box.appendChild(el('button', { class: 'ghost-close', text: T('Close', 'إغلاق'), onclick: close }));
    document.body.appendChild(box);
  }

  // ---- Ludo: a 15 × 15 board; the shared track of 52 squares starts at red's start square.

  const TRACK = (() => {
    const t = [];
    const run = (x0, y0, dx, dy, n) => { for (let i = 0; i < n; i++) t.push([x0 + dx * i, y0 + dy * i]); };
    run(1, 6, 1, 0, 5); run(6, 5, 0, -1, 6); run(7, 0, 0, 0, 1); run(8, 0, 0, 1, 6);
    run(9, 6, 1, 0, 6); run(14, 7, 0, 0, 1); run(14, 8, -1, 0, 6); run(8, 9, 0, 1, 6);
    run(7, 14, 0, 0, 1); run(6, 14, 0, -1, 6); run(5, 8, -1, 0, 6); run(0, 7, 0, 0, 1); run(0, 6, 0, 0, 1);
    return t;
  })();
  const HOME_STEP = [[1, 0], [0, 1], [-1, 0], [0, -1]];  // the home column's direction per colour
  const HOME_START = [[1, 7], [7, 1], [13, 7], [7, 13]];
  const YARD = [[1, 1], [10, 1], [10, 10], [1, 10]];
  const COLOUR_INDEX = { red: 0, green: 1, yellow: 2, blue: 3 };

  function ludoCell(colour, progress, token) {
    if (progress < 0) return [YARD[colour][0] + 1 + (token % 2) * 2, YARD[colour][1] + 1 + Math.floor(token / 2) * 2];
    if (progress <= 50) return TRACK[(colour * 13 + progress) % 52];
    if (progress <= 55) {
      const k = progress - 51;
      return [HOME_START[colour][0] + HOME_STEP[colour][0] * k, HOME_START[colour][1] + HOME_STEP[colour][1] * k];
    }
    return [7 + (token % 2) * 0.4 - 0.2, 7 + Math.floor(token / 2) * 0.4 - 0.2];
  }

  function ludoBoard(m) {
    const s = m.state;
    const C = 32;
    const board = svg('svg', { class: 'ludo', viewBox: `0 0 ${15 * C} ${15 * C}`, role: 'img', 'aria-label': 'Ludo' });
    const colours = ['red', 'green', 'yellow', 'blue'].map((c) => art.seatColours[c]);
    YARD.forEach(([x, y], i) => {
      board.appendChild(svg('rect', { x: (x - 1) * C, y: (y - 1) * C, width: 6 * C, height: 6 * C, fill: colours[i], opacity: 0.85 }));
      board.appendChild(svg('rect', { x: x * C, y: y * C, width: 4 * C, height: 4 * C, fill: '#fff', rx: 10 }));
    });
    TRACK.forEach(([x, y], i) => {
      const start = i % 13 === 0;
      const star = i % 13 === 8;
      board.appendChild(svg('rect', { x: x * C, y: y * C, width: C, height: C, fill: start ? colours[i / 13] : '#fff', stroke: '#9aa', 'stroke-width': 1 }));
      if (star) { const t = svg('text', { x: x * C + C / 2, y: y * C + C * 0.72, 'text-anchor': 'middle', 'font-size': 18, fill: '#889' }); t.textContent = '★'; board.appendChild(t); }
    });
    HOME_START.forEach(([x, y], c) => {
      for (let k = 0; k < 5; k++) board.appendChild(svg('rect', { x: (x + HOME_STEP[c][0] * k) * C, y: (y + HOME_STEP[c][1] * k) * C, width: C, height: C, fill: colours[c], stroke: '#9aa' }));
    });
    board.appendChild(svg('polygon', { points: `${6 * C},${6 * C} ${9 * C},${6 * C} ${7.5 * C},${7.5 * C}`, fill: colours[1] }));
    board.appendChild(svg('polygon', { points: `${9 * C},${6 * C} ${9 * C},${9 * C} ${7.5 * C},${7.5 * C}`, fill: colours[2] }));
    board.appendChild(svg('polygon', { points: `${9 * C},${9 * C} ${6 * C},${9 * C} ${7.5 * C},${7.5 * C}`, fill: colours[3] }));
    board.appendChild(svg('polygon', { points: `${6 * C},${9 * C} ${6 * C},${6 * C} ${7.5 * C},${7.5 * C}`, fill: colours[0] }));
    const mine = m.status === 'playing' && m.turn === m.you && s.phase === 'move';
    s.players.forEach((p, seat) => {
      const c = COLOUR_INDEX[p.colour];
      p.tokens.forEach((progress, token) => {
        const [x, y] = ludoCell(c, progress, token);
        const movable = mine && seat === m.you && s.legalTokens.includes(token);
        const g = svg('g', { class: `token${movable ? ' movable' : ''}`, 'data-seat': seat, 'data-token': token });
        g.appendChild(svg('circle', { cx: 0, cy: 0, r: C * 0.36, fill: colours[c], stroke: '#fff', 'stroke-width': 2 }));
        window.IvraLudoMotion.place(g, x * C + C / 2, y * C + C / 2);
        if (movable) g.addEventListener('click', () => act({ type: 'move', token }));
        board.appendChild(g);
      });
    });
    const canRoll = m.status === 'playing' && m.turn === m.you && s.phase === 'roll';
    const side = el('div', {}, el('div', { class: 'dice', id: 'dice', text: art.dice[s.dice] || '🎲' }),
      el('button', { class: 'roll', text: T('Roll', 'ارمِ النرد'), onclick: () => act({ type: 'roll' }) }),
      el('p', { class: 'muted', text: mine ? T('Choose a token to move', 'اختر قطعة لتحريكها') : '' }));
    side.querySelector('.roll').disabled = !canRoll;
    window.IvraGameMotion.flash(side.querySelector('.dice'));
    return el('div', { class: 'board-wrap' }, board, side);
  }

  // ---- Chess

  function chessBoard(m) {
    const s = m.state;
    const rows = s.fen.split(' ')[0].split('/');
    const grid = el('div', { class: 'chess', role: 'grid', 'aria-label': 'Chess' });
    const black = m.you === 1;
    const squares = [];
    rows.forEach((row, r) => {
      let f = 0;
      for (const ch of row) {
        if (/\d/.test(ch)) { for (let i = 0; i < Number(ch); i++) squares.push({ sq: 'abcdefgh'[f++] + (8 - r), piece: '' }); }
        else squares.push({ sq: 'abcdefgh'[f++] + (8 - r), piece: ch });
      }
    });
    const order = black ? [...squares].reverse() : squares;
    const myTurn = m.status === 'playing' && m.turn === m.you;
    const targets = view.selected ? s.legalMoves.filter((x) => x.from === view.selected).map((x) => x.to) : [];
    order.forEach(({ sq, piece }) => {
      const light = ('abcdefgh'.indexOf(sq[0]) + Number(sq[1])) % 2 === 1;
      const cls = `${light ? 'l' : 'd'}${view.selected === sq ? ' sel' : ''}${targets.includes(sq) ? ' tgt' : ''}`;
      const cell = el('div', { class: cls, 'data-square': sq, text: piece ? art.chessPieces[piece] : '' });
      cell.addEventListener('click', () => {
        if (!myTurn) return;
        view.promotion = null;
        if (view.selected && targets.includes(sq)) {
          const move = s.legalMoves.find((x) => x.from === view.selected && x.to === sq);
          view.selected = '';
          // A pawn reaching the last rank waits for the player's choice of piece.
          if (move.promotion) {
            view.promotion = { from: move.from, to: move.to };
            render(m);
          } else {
            act({ from: move.from, to: move.to });
          }
        } else {
          view.selected = s.legalMoves.some((x) => x.from === sq) ? sq : '';
          render(m);
        }
      });
      grid.appendChild(cell);
    });
    const moves = [];
    for (let i = 0; i < s.history.length; i += 2) moves.push(`${i / 2 + 1}. ${s.history[i]} ${s.history[i + 1] || ''}`);
    const side = el('div', {}, el('div', { class: 'history', text: (s.check ? T('Check!\n', 'كش!\n') : '') + moves.join('\n') }));
    const promotion = view.promotion;
    if (myTurn && promotion) {
      const white = m.you !== 1;
      const choice = el('div', { class: 'promotion', role: 'group', 'aria-label': T('Promote to', 'ترقية إلى') },
        el('p', { text: T('Promote to', 'ترقية إلى') }));
      for (const [letter, en, ar] of [['q', 'Queen', 'وزير'], ['r', 'Rook', 'قلعة'], ['b', 'Bishop', 'فيل'], ['n', 'Knight', 'حصان']]) {
        choice.appendChild(el('button', {
          'data-promotion': letter, title: T(en, ar), 'aria-label': T(en, ar),
          text: art.chessPieces[white ? letter.toUpperCase() : letter],
          onclick: () => { view.promotion = null; act({ from: promotion.from, to: promotion.to, promotion: letter }); },
        }));
      }
      choice.appendChild(el('button', { class: 'cancel', text: T('Cancel', 'إلغاء'), onclick: () => { view.promotion = null; render(m); } }));
      side.appendChild(choice);
    }
    return el('div', { class: 'board-wrap' }, grid, side);
  }

  // ---- Jackaroo: the 76 squares on a ring, each seat's base and four home squares inside it.

  const JACK_COLOURS = ['#d9453b', '#3b9b4f', '#e8b923', '#3a6fd0'];
  function moveLabel(m, seats) {
    const who = (s) => seats[s]?.username || '?';
    if (m.kind === 'enter') return T('Bring a marble out', 'أخرج كرة');
    if (m.kind === 'swap') return T(`Swap marble ${m.index + 1} with ${who(m.otherSeat)}'s`, `بدّل الكرة ${m.index + 1} مع كرة ${who(m.otherSeat)}`);
    if (m.kind === 'split') return T(`Marble ${m.moves[0].index + 1}: ${m.moves[0].steps}, marble ${m.moves[1].index + 1}: ${m.moves[1].steps}`,
      `الكرة ${m.moves[0].index + 1}: ${m.moves[0].steps}، الكرة ${m.moves[1].index + 1}: ${m.moves[1].steps}`);
    const whose = m.seat === view.match.you ? '' : ` (${who(m.seat)})`;
    return T(`Marble ${m.index + 1}${whose}: ${m.steps > 0 ? '+' : ''}${m.steps}`, `الكرة ${m.index + 1}${whose}: ${m.steps}`);
  }

  function jackarooBoard(m) {
    const s = m.state;
    const R = 200, CX = 230, CY = 230;
    const board = svg('svg', { class: 'ludo jackaroo', viewBox: '0 0 460 460', role: 'img', 'aria-label': 'Jackaroo' });
    const at = (sq, r = R) => { const a = (sq / 76) * 2 * Math.PI - Math.PI / 2; return [CX + r * Math.cos(a), CY + r * Math.sin(a)]; };
    for (let sq = 0; sq < 76; sq++) {
      const [x, y] = at(sq);
      const start = sq % 19 === 0;
      board.appendChild(svg('circle', { cx: x, cy: y, r: 7, fill: start ? JACK_COLOURS[sq / 19] : '#fff', stroke: '#9aa' }));
    }
    s.players.forEach((p, seat) => {
      p.marbles.forEach((pos, i) => {
        let x, y;
        if (pos < 0) [x, y] = at(seat * 19 + 8, R - 70 - i * 16);
        else if (pos < 76) [x, y] = at((seat * 19 + pos) % 76);
        else [x, y] = at(seat * 19 - 1, R - 22 - (pos - 76) * 18);
        board.appendChild(svg('circle', { cx: x, cy: y, r: 9, fill: JACK_COLOURS[seat], stroke: '#fff', 'stroke-width': 2, class: 'marble', 'data-seat': seat }));
      });
    });
    const myTurn = m.status === 'playing' && m.turn === m.you;
    const side = el('div', { class: 'hand' }, el('h2', { text: T('Your cards', 'أوراقك') }));
    const cards = el('div', { class: 'actions' });
    const options = el('div', { class: 'actions moves' });
    for (const card of s.hand) {
      const legal = (s.legal || []).find((c) => c.card === card);
      const b = el('button', { class: 'light card', text: card.replace(/[SHDC]$/, (x) => ({ S: '♠', H: '♥', D: '♦', C: '♣' })[x]) });
      b.disabled = !myTurn;
      b.addEventListener('click', () => {
        options.replaceChildren();
        if (!legal || !legal.moves.length) {
          options.appendChild(el('button', { class: 'burn', text: T('No move: burn this card', 'لا حركة: احرق الورقة'), onclick: () => act({ card, burn: true }) }));
        } else {
          for (const mv of legal.moves) options.appendChild(el('button', { class: 'move', text: moveLabel(mv, m.seats), onclick: () => act({ card, move: mv }) }));
        }
      });
      cards.appendChild(b);
    }
    side.append(cards, options, el('p', { class: 'muted', text: T('Teams: seats 1 and 3 against 2 and 4', 'الفريقان: المقعدان 1 و3 ضد 2 و4') }));
    return el('div', { class: 'board-wrap' }, board, side);
  }

  // ---- Tarneeb: bidding, the trump, and the tricks around the table (the own seat at the bottom)

  const SUIT_SIGNS = { S: '♠', H: '♥', D: '♦', C: '♣' };
  const cardLabel = (card) => card.replace(/[SHDC]$/, (x) => SUIT_SIGNS[x]);
  const redCard = (card) => /[HD]$/.test(card);

  function tarneebBoard(m) {
    const s = m.state;
    const me = m.you >= 0 ? m.you : 0;
    const myTurn = m.status === 'playing' && m.turn === m.you;
    const name = (seat) => m.seats[seat]?.username || '?';
    const ours = m.you >= 0 ? m.you % 2 : 0;
    const score = el('div', { class: 'tarneeb-score' },
      el('span', { text: `${T('Your team', 'فريقك')}: ${s.scores[ours]}` }),
      el('span', { text: `${T('Them', 'الخصم')}: ${s.scores[1 - ours]}` }),
      el('span', { class: 'muted', text: T(`first to ${s.goal}`, `الفوز عند ${s.goal}`) }));
    const contract = s.bidder >= 0 && s.phase !== 'bid'
      ? T(`${name(s.bidder)} bid ${s.bid}`, `${name(s.bidder)} طلب ${s.bid}`) + (s.trump ? ` — ${T('trump', 'الطرنيب')} ${SUIT_SIGNS[s.trump]}` : '')
      : T('Bidding', 'المزايدة');
    const spot = (seat) => {
      const played = s.trick.find((t) => t.seat === seat);
      const bid = s.phase === 'bid' ? s.bids.find((b) => b.seat === seat) : null;
      return el('div', { class: `spot spot-${(seat - me + 4) % 4}${m.turn === seat && m.status === 'playing' ? ' turn' : ''}` },
        el('div', { class: 'who', text: `${name(seat)} (${s.counts[seat]})` }),
        played ? el('div', { class: `card-face${redCard(played.card) ? ' red' : ''}`, text: cardLabel(played.card) })
          : bid ? el('div', { class: 'muted', text: bid.value ? String(bid.value) : T('Pass', 'باس') }) : el('div', { class: 'card-space' }));
    };
    const table = el('div', { class: 'tarneeb-table' }, ...[0, 1, 2, 3].map(spot),
      el('div', { class: 'tricks muted', text: `${T('Tricks', 'الأكلات')}: ${s.tricks[ours]} – ${s.tricks[1 - ours]}` }));
    const controls = el('div', { class: 'actions tarneeb-controls' });
    if (myTurn && s.phase === 'bid') {
      for (let v = s.minBid; v <= 13; v++) controls.appendChild(el('button', { class: 'bid', 'data-value': String(v), text: String(v), onclick: () => act({ type: 'bid', value: v }) }));
      controls.appendChild(el('button', { class: 'light pass', text: T('Pass', 'باس'), onclick: () => act({ type: 'pass' }) }));
    }
    if (myTurn && s.phase === 'trump') {
      controls.appendChild(el('span', { text: T('Choose the trump:', 'اختر الطرنيب:') }));
      for (const suit of ['S', 'H', 'D', 'C']) {
        controls.appendChild(el('button', { class: `light suit${suit === 'H' || suit === 'D' ? ' red' : ''}`, 'data-suit': suit, text: SUIT_SIGNS[suit], onclick: () => act({ type: 'trump', suit }) }));
      }
    }
    const hand = el('div', { class: 'actions hand tarneeb-hand' });
    for (const card of s.hand) {
      const b = el('button', { class: `light card${redCard(card) ? ' red' : ''}`, 'data-card': card, text: cardLabel(card), onclick: () => act({ type: 'play', card }) });
      b.disabled = !(myTurn && s.phase === 'play' && s.playable.includes(card));
      hand.appendChild(b);
    }
    const last = s.lastHand ? el('p', { class: 'muted', text: T(`Last hand: ${s.lastHand.gained[ours] >= 0 ? '+' : ''}${s.lastHand.gained[ours]} for your team, +${s.lastHand.gained[1 - ours]} for them`,
      `الجولة السابقة: ${s.lastHand.gained[ours]} لفريقك، ${s.lastHand.gained[1 - ours]} للخصم`) }) : null;
    return el('div', { class: 'tarneeb' }, score, el('div', { class: 'status contract', text: contract }), table, controls, hand, last);
  }

  // ---- Trix: the king's contracts, the tricks or the layout, and everyone's score

  const CONTRACT_NAMES = { king: ['King of hearts', 'ملك الكبة'], queens: ['Queens', 'البنات'], diamonds: ['Diamonds', 'الديناري'],
    collections: ['Collections', 'اللطوش'], trix: ['Trix', 'تركس'] };
  const contractName = (c) => (CONTRACT_NAMES[c] ? T(...CONTRACT_NAMES[c]) : c);

  function trixBoard(m) {
    const s = m.state;
    const me = m.you >= 0 ? m.you : 0;
    const myTurn = m.status === 'playing' && m.turn === m.you;
    const name = (seat) => m.seats[seat]?.username || '?';
    const scores = el('div', { class: 'trix-scores' }, ...s.scores.map((v, seat) => el('span', { class: `seat${seat === m.you ? ' mine' : ''}`,
      text: `${name(seat)}: ${v}${s.phase !== 'choose' && s.handPoints[seat] ? ` (${s.handPoints[seat] > 0 ? '+' : ''}${s.handPoints[seat]})` : ''}` })));
    const head = el('div', { class: 'status contract', text: `${T('Kingdom of', 'مملكة')} ${name(s.king)} — ${s.contract ? contractName(s.contract) : T('choosing a contract', 'يختار العقد')}` });
    const controls = el('div', { class: 'actions trix-controls' });
    if (myTurn && s.phase === 'choose') {
      for (const c of s.choices) controls.appendChild(el('button', { class: 'contract-choice', 'data-contract': c, text: contractName(c), onclick: () => act({ type: 'choose', contract: c }) }));
    }
    let middle;
    if (s.phase === 'trix') {
      middle = el('div', { class: 'trix-layout' }, ...['S', 'H', 'D', 'C'].map((suit) => {
        const row = s.layout[suit];
        return el('div', { class: `row${suit === 'H' || suit === 'D' ? ' red' : ''}`, 'data-suit': suit,
          text: `${SUIT_SIGNS[suit]} ${row ? (row.low === row.high ? row.low : `${row.low} – ${row.high}`) : T('waiting for the jack', 'بانتظار الولد')}` });
      }));
      if (myTurn && !s.playable.length) controls.appendChild(el('button', { class: 'light pass', text: T('Pass', 'باس'), onclick: () => act({ type: 'pass' }) }));
    } else {
      middle = el('div', { class: 'tarneeb-table' }, ...[0, 1, 2, 3].map((seat) => {
        const played = s.trick.find((t) => t.seat === seat);
        return el('div', { class: `spot spot-${(seat - me + 4) % 4}${m.turn === seat && m.status === 'playing' ? ' turn' : ''}` },
          el('div', { class: 'who', text: `${name(seat)} (${s.counts[seat]})` }),
          played ? el('div', { class: `card-face${redCard(played.card) ? ' red' : ''}`, text: cardLabel(played.card) }) : el('div', { class: 'card-space' }));
      }));
    }
    const hand = el('div', { class: 'actions hand tarneeb-hand' });
    for (const card of s.hand) {
      const b = el('button', { class: `light card${redCard(card) ? ' red' : ''}`, 'data-card': card, text: cardLabel(card), onclick: () => act({ type: 'play', card }) });
      b.disabled = !(myTurn && s.playable.includes(card));
      hand.appendChild(b);
    }
    const done = s.used.length ? el('p', { class: 'muted', text: `${T('Played in this kingdom', 'لُعب في هذه المملكة')}: ${s.used.map(contractName).join(T(', ', '، '))}` }) : null;
    return el('div', { class: 'tarneeb trix' }, scores, head, middle, controls, hand, done);
  }

  // ---- Hand: drawing, the own cards to choose from, melds staged to go down with 51, the table

  const handFace = (card) => (card.startsWith('X.') ? '🃏' : cardLabel(card.slice(0, card.indexOf('.'))));
  const handRed = (card) => !card.startsWith('X.') && redCard(card.slice(0, card.indexOf('.')));

  function handBoard(m) {
    const s = m.state;
    const myTurn = m.status === 'playing' && m.turn === m.you;
    const name = (seat) => m.seats[seat]?.username || '?';
    const held = new Set(s.hand);
    view.handSel = new Set([...(view.handSel || [])].filter((c) => held.has(c)));
    view.staged = (view.staged || []).filter((meld) => meld.every((c) => held.has(c)));
    const staged = new Set(view.staged.flat());
    const chosen = () => [...view.handSel];
    const again = () => render(view.match);
    const done = (r) => { view.handSel = new Set(); view.staged = []; return r; };
    const pile = el('div', { class: 'hand-pile' },
      el('div', { class: 'muted', text: `${T('Stock', 'الكومة')}: ${s.stock}` }),
      s.discardTop ? el('div', { class: `card-face${handRed(s.discardTop) ? ' red' : ''}`, text: handFace(s.discardTop) }) : el('div', { class: 'card-space' }));
    const controls = el('div', { class: 'actions hand-controls' });
    const button = (cls, text, onclick, enabled = true) => {
      const b = el('button', { class: cls, text, onclick });
      b.disabled = !enabled;
      controls.appendChild(b);
    };
    if (myTurn && s.phase === 'draw') {
      button('draw-stock', T('Draw from the stock', 'اسحب من الكومة'), () => act({ type: 'draw', from: 'stock' }));
      button('light draw-discard', T('Take the discard', 'خذ الورقة المرمية'), () => act({ type: 'draw', from: 'discard' }), !!s.discardTop);
    }
    if (myTurn && s.phase === 'play') {
      const sel = chosen();
      if (!s.down[m.you]) {
        button('light stage', T('Set aside as a meld', 'جهّز كنزلة'), () => { view.staged.push(sel); view.handSel = new Set(); again(); }, sel.length >= 3);
        button('go-down', T(`Go down (${s.goingDown} or more)`, `انزل (${s.goingDown} أو أكثر)`), () => act({ type: 'down', melds: view.staged }).then(done), view.staged.length > 0);
        if (view.staged.length) button('light unstage', T('Take back', 'تراجع'), () => { view.staged = []; again(); });
      } else {
        button('meld-selected', T('Lay down as a meld', 'انزل بها'), () => act({ type: 'meld', cards: sel }).then(done), sel.length >= 3);
      }
      button('light discard', T('Discard', 'ارمِ'), () => act({ type: 'discard', card: sel[0] }).then(done), sel.length === 1);
    }
    const table = el('div', { class: 'hand-melds' }, ...(s.melds.length ? s.melds.map((meld, i) => el('div', { class: 'meld', 'data-meld': String(i),
      onclick: () => { if (myTurn && s.phase === 'play' && s.down[m.you] && view.handSel.size) act({ type: 'layoff', meld: i, cards: chosen() }).then(done); } },
      el('span', { class: 'muted', text: `${name(meld.owner)} · ${meld.value}` }),
      ...meld.cards.map((c) => el('span', { class: `mini${handRed(c) ? ' red' : ''}`, text: handFace(c) }))))
      : [el('p', { class: 'muted', text: T('No melds on the table yet', 'لا نزلات على الطاولة بعد') })]));
    const hand = el('div', { class: 'actions hand tarneeb-hand' });
    for (const card of s.hand) {
      const b = el('button', { class: `light card${handRed(card) ? ' red' : ''}${view.handSel.has(card) ? ' sel' : ''}${staged.has(card) ? ' staged' : ''}`,
        'data-card': card, text: handFace(card), onclick: () => {
          if (staged.has(card)) return;
          if (view.handSel.has(card)) view.handSel.delete(card); else view.handSel.add(card);
          again();
        } });
      hand.appendChild(b);
    }
    const counts = el('div', { class: 'trix-scores' }, ...s.counts.map((n, seat) => el('span', { class: `seat${seat === m.you ? ' mine' : ''}`,
      text: `${name(seat)}: ${n} ${T('cards', 'ورقة')}${s.down[seat] ? ' ✓' : ''}${s.penalties ? ` (−${s.penalties[seat]})` : ''}` })));
    return el('div', { class: 'tarneeb hand-game' }, counts, pile, table, controls, hand,
      view.staged.length ? el('p', { class: 'muted', text: `${T('Set aside', 'مجهّز')}: ${view.staged.map((g) => g.map(handFace).join(' ')).join(' | ')}` }) : null);
  }

  // ---- the host's calls

  window.IvraGamesStart = (o) => {
    lang = o && o.language === 'ar' ? 'ar' : 'en';
    me = (o && o.username) || '';
    document.documentElement.lang = lang;
    document.documentElement.dir = lang === 'ar' ? 'rtl' : 'ltr';
    document.getElementById('close').title = T('Close', 'إغلاق');
    if (o && MATCH_ID.test(o.initialMatch || '')) openMatch(o.initialMatch);
    else if (o && validOfficialMatch(o.initialOfficialMatch)) openOfficialMatch(o.initialOfficialMatch);
    else if (o && TOURNAMENT_ID.test(o.initialTournament || '')) openTournament(o.initialTournament);
    else showLobby();
    restore();
    rpc('config', { enabled: true }).then((r) => {
      reactionCodes = Array.isArray(r.reactions) ? r.reactions.filter((c) => typeof c === 'string') : [];
      if (view.kind === 'match' && view.match) render(view.match);
    }, () => {});
  };
  window.IvraGamesVisibility = (shown) => {
    visible = !!shown;
    if (!visible) return;
    if (view.kind === 'match' && !view.official) poll(view);
    else if (view.kind === 'tournament') openTournament(view.id);
    else if (view.kind === 'official') openOfficial(view.id);
    else if (view.kind !== 'match') showLobby();
  };
  window.IvraGamesOpenMatch = (id) => openMatch(String(id || ''));
  window.IvraGamesOpenTournament = (id) => openTournament(String(id || ''));
  window.IvraGamesOpenOfficialMatch = (id) => openOfficialMatch(String(id || ''));
  window.IvraGamesRefresh = () => {
    if (!visible) return;
    if (view.kind === 'lobby') showLobby();
    else if (view.kind === 'tournament') openTournament(view.id);
    else if (view.kind === 'official') openOfficial(view.id);
  };
  window.IvraGamesWho = () => me;

  document.getElementById('close').addEventListener('click', () => send({ action: 'close' }));
  send({ action: 'ready' });
})();
