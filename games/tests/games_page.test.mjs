// The games page in Chromium against the stand-in: its commands go to the server the way the
// games window forwards them; two players make a Ludo table, join, play it to the end by clicking,
// and a Chess table shows its board; the page's policy keeps every request on the pack's host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { openPackPage } from '../../tests/pages/harness.mjs';
import { startDevServer } from '../../devserver/src/server.js';

const GET = new Set(['match', 'portrait', 'candidates', 'official/list', 'lobby']);

function call(port, method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { ...headers, ...(body ? { 'content-type': 'application/json' } : {}) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

// The user's browser for the sign-in: the stand-in provider sends it on to the server's callback.
async function browse(port, url) {
  const u = new URL(url);
  const location = await new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: u.pathname + u.search }, (res) => { res.resume(); resolve(res.headers.location); }).on('error', reject);
  });
  const back = new URL(location);
  await call(port, 'GET', back.pathname + back.search, {});
}

// A page with a player's session behind it, answering its rpc messages through the stand-in.
async function player(server, username, language = 'en') {
  const login = JSON.parse(await call(server.http, 'POST', '/api/v1/room/login', {},
    JSON.stringify({ username, roomKey: 'lobby-cafe', clientId: username, mode: 0, avatar: 3 })));
  const headers = { 'x-ivra-games-features': 'hand-jackaroo', 'x-ivra-session-id': login.sessionId, 'x-ivra-private-token': login.privateMediaAuthToken };
  const p = await openPackPage({ pack: process.env.IVRA_PACK, pageEntry: 'H:GAMES', width: 860, height: 760 });
  let seen = 0;
  p.pump = setInterval(async () => {
    while (seen < p.messages.length) {
      const m = JSON.parse(p.messages[seen++]);
      if (m.action !== 'rpc') continue;
      const d = m.data;
      let path = `/api/v1/room/games/${m.command}`;
      if (m.command === 'match') path += `?id=${encodeURIComponent(d.id)}&after=${d.after ?? -1}&afterReaction=${d.afterReaction | 0}&waitMs=${Math.min(10000, d.waitMs | 0)}`;
      if (m.command === 'candidates') path += `?id=${encodeURIComponent(d.id)}`;
      if (m.command === 'portrait') path += `?id=${encodeURIComponent(d.id)}&seat=${d.seat | 0}`;
      let value;
      if (m.command === 'official/restore') {
        // The host answers this one itself; against a test server nothing is stored.
        value = { ok: true, linked: false };
      } else {
        const text = await call(server.http, GET.has(m.command) ? 'GET' : 'POST', path, headers, GET.has(m.command) ? undefined : JSON.stringify(d))
          .catch(() => '');
        try { value = JSON.parse(text); } catch { value = { ok: false, error: 'games-connection' }; }
      }
      if (m.command === 'official/google/start' && value.ok) await browse(server.http, value.authorizationUrl);
      p.run(`window.IvraGamesReply(${m.id}, ${JSON.stringify(value)})`).catch(() => {});
    }
  }, 20);
  const close = p.close;
  p.close = async () => { clearInterval(p.pump); await close(); };
  await p.page.waitForFunction(() => typeof window.IvraGamesStart === 'function');
  await p.run(`window.IvraGamesStart(${JSON.stringify({ browserGoogle: true, language, username, initialMatch: '', initialTournament: '', initialOfficialMatch: '' })})`);
  return p;
}

test('two players play Ludo to the end through the page', { timeout: 150000 }, async () => {
  const server = { ...(await startDevServer()) };
  const ports = server.ports;
  const a = await player(ports, 'alice');
  const b = await player(ports, 'bruno', 'ar');
  try {
    await a.page.click('[data-game="ludo"] select');
    await a.page.selectOption('[data-game="ludo"] select', '2');
    await a.page.click('[data-game="ludo"] .create');
    await a.page.waitForSelector('.start');
    await b.run('window.IvraGamesRefresh()');
    await b.page.click('.table-row button');
    await b.page.waitForSelector('svg.ludo, .seats');
    assert.equal(await b.run('document.documentElement.dir'), 'rtl');
    // Scripts come from the pack's host only.
    const csp = await b.run(`document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`);
    assert.match(csp, /script-src https:\/\/app\.ivra\.invalid;/);
    assert.match(csp, /connect-src 'none'/);
    assert.deepEqual(await b.run("[...document.scripts].map((s) => new URL(s.src).origin)").then((o) => [...new Set(o)]), ['https://app.ivra.invalid']);
    await a.page.click('.start');
    await a.page.waitForSelector('svg.ludo');
    await b.page.waitForSelector('svg.ludo');
    await a.page.screenshot({ path: `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/games_ludo_en.png` });

    let seed = 99;
    const dice = [];
    for (let i = 0; i < 4000; i++) { seed = (seed * 1103515245 + 12345) % 2147483648; dice.push(1 + ((seed >> 16) % 6)); }
    await call(ports.http, 'POST', '/__control/games/dice', {}, JSON.stringify({ values: dice }));
    const started = Date.now();
    let shot = false;
    for (;;) {
      const done = await a.run("document.getElementById('status')?.textContent || ''");
      if (/won|Winner/.test(done)) break;
      assert.ok(Date.now() - started < 120000, `no end after 120 s: ${done}`);
      for (const p of [a, b]) {
        const moved = await p.run(`(() => {
          const t = document.querySelector('.token.movable'); if (t) { t.dispatchEvent(new MouseEvent('click', { bubbles: true })); return true; }
          const r = document.querySelector('.roll'); if (r && !r.disabled) { r.click(); return true; } return false; })()`);
        if (moved) await new Promise((r) => setTimeout(r, 15));
      }
      if (!shot && Date.now() - started > 3000) {
        shot = true;
        await b.page.screenshot({ path: `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/games_ludo_ar.png` });
      }
    }
    const endA = await a.run("document.getElementById('status').textContent");
    await b.page.waitForFunction(() => /🎉|الفائز/.test(document.getElementById('status')?.textContent || ''));
    assert.match(endA, /You won|Winner: bruno/);
    for (const p of [a, b]) assert.ok(p.requests.every((u) => u.startsWith('https://app.ivra.invalid/')), p.requests.join(' '));
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

// a makes a Chess table, b sits down at it, a starts the game.
async function startChess(a, b) {
  await a.page.click('[data-game="chess"] .create');
  await a.page.waitForSelector('.start');
  await b.run('window.IvraGamesRefresh()');
  await b.page.click('.table-row button');
  await a.page.waitForFunction(() => document.querySelectorAll('.seat').length === 2 && !/Free seat/.test(document.querySelector('.seats').textContent));
  await a.page.click('.start');
  await a.page.waitForSelector('.chess');
}

test('a Chess table shows the board and a move reaches the other player', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno');
  try {
    await startChess(a, b);
    await a.page.click('[data-square="e2"]');
    await a.page.click('[data-square="e4"]');
    const t0 = Date.now();
    await b.page.waitForFunction(() => document.querySelector('[data-square="e4"]')?.textContent === '♙');
    const shownMs = Date.now() - t0;
    assert.equal(await b.run("document.getElementById('status').textContent"), 'Your turn');
    console.log(`chess move shown on the other page after ${shownMs} ms`);
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

test('a pawn reaching the last rank promotes to the piece the player chooses', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno', 'ar');
  try {
    await startChess(a, b);
    await b.page.waitForSelector('.chess');
    // White's h-pawn takes its way to h8: h4 g5 hxg5 h6 gxh6 Bg7 hxg7 e6, then gxh8.
    const moves = [['h2', 'h4'], ['g7', 'g5'], ['h4', 'g5'], ['h7', 'h6'], ['g5', 'h6'], ['f8', 'g7'], ['h6', 'g7'], ['e7', 'e6']];
    for (const [i, [from, to]] of moves.entries()) {
      const p = i % 2 === 0 ? a : b;
      await p.page.waitForFunction(() => /Your turn|دورك/.test(document.getElementById('status')?.textContent || ''));
      await p.page.click(`[data-square="${from}"]`);
      await p.page.click(`[data-square="${to}"]`);
      await p.page.waitForFunction((sq) => document.querySelector(`[data-square="${sq}"]`)?.textContent === '', from);
    }
    await a.page.waitForFunction(() => /Your turn/.test(document.getElementById('status')?.textContent || ''));
    await a.page.click('[data-square="g7"]');
    await a.page.click('[data-square="h8"]');
    // Nothing is sent before the choice: the four pieces are offered.
    await a.page.waitForSelector('.promotion');
    assert.deepEqual(await a.run("[...document.querySelectorAll('.promotion [data-promotion]')].map((b) => b.dataset.promotion + b.textContent)"),
      ['q♕', 'r♖', 'b♗', 'n♘']);
    assert.equal(await a.run(`document.querySelector('[data-square="g7"]').textContent`), '♙');
    await a.page.screenshot({ path: `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/games_chess_promotion_en.png` });
    await a.page.click('.promotion [data-promotion="n"]');
    await a.page.waitForFunction(() => document.querySelector('[data-square="h8"]')?.textContent === '♘');
    await b.page.waitForFunction(() => document.querySelector('[data-square="h8"]')?.textContent === '♘');
    assert.match(await b.run("document.querySelector('.history').textContent"), /gxh8=N/);
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

test('a Jackaroo table with bots: the own cards, their moves and a play', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  try {
    await a.page.click('[data-game="jackaroo"] .create');
    await a.page.click('.bots');
    await a.page.waitForSelector('svg.jackaroo');
    assert.equal(await a.run("document.querySelectorAll('svg.jackaroo .marble').length"), 16);
    assert.equal(await a.run("document.querySelectorAll('.hand .card').length"), 4);
    // The bots play until it is alice's turn.
    await a.page.waitForFunction(() => document.getElementById('status')?.textContent === 'Your turn', null, { timeout: 20000 });
    await a.page.click('.hand .card');
    await a.page.click('.moves button');
    await a.page.waitForFunction(() => document.querySelectorAll('.hand .card').length === 3);
    await a.page.screenshot({ path: `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/games_jackaroo_en.png` });
  } finally {
    await a.close();
    await server.close();
  }
});

const artifact = (name) => `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/${name}`;

test('a room tournament: made, joined, started, and its match opens from the rounds', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno', 'ar');
  try {
    await a.page.waitForSelector('.create-tournament');
    await a.page.waitForSelector('.official-row');
    await a.page.screenshot({ path: artifact('games_lobby_en.png') });
    await a.page.selectOption('.tournament-game', 'chess');
    await a.page.click('.create-tournament');
    await a.page.waitForSelector('.start-tournament');
    await b.run('window.IvraGamesRefresh()');
    await b.page.click('.tournament-row button');
    await b.page.waitForFunction(() => document.querySelectorAll('.seats .seat').length === 2);
    await a.page.click('.start-tournament');
    await a.page.waitForSelector('.pairing.mine .play');
    assert.deepEqual(await a.run("[...document.querySelectorAll('.pairing.mine .player')].map((p) => p.textContent)"), ['alice', 'bruno']);
    await a.page.screenshot({ path: artifact('games_tournament_en.png') });
    await b.run('window.IvraGamesRefresh()');
    await b.page.waitForSelector('.pairing.mine .play');
    await b.page.screenshot({ path: artifact('games_tournament_ar.png') });
    await b.page.click('.pairing.mine .play');
    await b.page.waitForSelector('.chess');
    assert.equal(await b.run("document.querySelector('.actions button').textContent"), 'العودة للبطولة');
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

test('an official tournament: registering signs in through the browser first, then check-in', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  try {
    await a.page.waitForSelector('.official-row button');
    await a.page.click('.official-row button');
    await a.page.waitForSelector('.register');
    await a.page.click('.register');
    // The toast while the browser signs in, then the poll finds the sign-in verified.
    await a.page.waitForFunction(() => /browser/.test(document.getElementById('toast').textContent));
    await a.page.waitForSelector('.checkin', { timeout: 15000 });
    const polls = a.messages.map((t) => JSON.parse(t)).filter((m) => m.command === 'official/google/poll');
    assert.ok(polls.length >= 1 && polls.every((m) => /^[0-9a-f]{32}$/.test(m.data.flowId)));
    await a.page.click('.checkin');
    await a.page.waitForFunction(() => /checked in/.test(document.getElementById('status').textContent));
    await a.page.screenshot({ path: artifact('games_official_en.png') });
  } finally {
    await a.close();
    await server.close();
  }
});

test('a partner is asked from the room players who are not seated', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno');
  try {
    await a.page.click('[data-game="jackaroo"] .create');
    await a.page.waitForSelector('.partner');
    await a.page.click('.partner');
    await a.page.waitForSelector('.picker .candidate');
    const names = await a.run("[...document.querySelectorAll('.picker .candidate')].map((c) => c.textContent)");
    assert.ok(names.includes('bruno') && !names.includes('alice'), names.join());
    await a.page.click('.picker .candidate >> text=bruno');
    await a.page.waitForFunction(() => /bruno/.test(document.getElementById('toast').textContent));
    assert.equal(await a.run("document.querySelector('.picker')"), null);
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

test('a Tarneeb table with bots: bidding, the trump and a card played by the rules', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice', 'ar');
  try {
    await a.page.click('[data-game="tarneeb"] .create');
    await a.page.click('.bots');
    await a.page.waitForSelector('.tarneeb-table');
    assert.equal(await a.run("document.querySelectorAll('.tarneeb-hand .card').length"), 13);
    // Alice bids the least she may (or passes when the bidding is past 12), names a trump when
    // hers, then plays one of the cards the rules allow.
    const started = Date.now();
    for (;;) {
      const left = await a.run("document.querySelectorAll('.tarneeb-hand .card').length");
      if (left === 12) break;
      assert.ok(Date.now() - started < 40000, 'alice never played a card');
      await a.run(`(() => {
        const bid = document.querySelector('.bid'); if (bid) return bid.click();
        const suit = document.querySelector('.suit'); if (suit) return suit.click();
        const card = document.querySelector('.tarneeb-hand .card:not([disabled])'); if (card) return card.click();
      })()`);
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.match(await a.run("document.querySelector('.contract').textContent"), /الطرنيب/);
    await a.page.screenshot({ path: artifact('games_tarneeb_ar.png') });
  } finally {
    await a.close();
    await server.close();
  }
});

test('a Trix table with bots: the king chooses a contract and plays a card the rules allow', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  try {
    await a.page.click('[data-game="trix"] .create');
    await a.page.click('.bots');
    await a.page.waitForSelector('.contract-choice');
    assert.equal(await a.run("document.querySelectorAll('.contract-choice').length"), 5, 'alice is the first king');
    await a.page.click('.contract-choice[data-contract="collections"]');
    await a.page.waitForFunction(() => /Collections/.test(document.querySelector('.contract')?.textContent || ''));
    await a.page.click('.tarneeb-hand .card:not([disabled])');
    await a.page.waitForFunction(() => document.querySelectorAll('.tarneeb-hand .card').length === 12);
    await a.page.screenshot({ path: artifact('games_trix_en.png') });
  } finally {
    await a.close();
    await server.close();
  }
});

test('a Hand table with a bot: a discard, the bot\'s turn, and a draw from the stock', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice', 'ar');
  try {
    await a.page.selectOption('[data-game="hand"] select', '2');
    await a.page.click('[data-game="hand"] .create');
    await a.page.click('.bots');
    await a.page.waitForSelector('.hand-game');
    assert.equal(await a.run("document.querySelectorAll('.tarneeb-hand .card').length"), 15, 'the first player holds 15');
    assert.equal(await a.run("document.querySelector('.discard').disabled"), true, 'nothing chosen');
    await a.page.click('.tarneeb-hand .card');
    await a.page.click('.discard');
    await a.page.waitForFunction(() => document.querySelectorAll('.tarneeb-hand .card').length === 14);
    await a.page.waitForSelector('.draw-stock', { timeout: 20000 });
    await a.page.click('.draw-stock');
    await a.page.waitForFunction(() => document.querySelectorAll('.tarneeb-hand .card').length === 15);
    await a.page.screenshot({ path: artifact('games_hand_ar.png') });
  } finally {
    await a.close();
    await server.close();
  }
});

test('at a table: reactions reach the other player, a seat shows its portrait', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno', 'ar');
  try {
    await a.page.click('[data-game="chess"] .create');
    await a.page.waitForSelector('.start');
    await b.run('window.IvraGamesRefresh()');
    await b.page.click('.table-row button');
    await a.page.waitForFunction(() => !/Free seat/.test(document.querySelector('.seats')?.textContent || 'Free seat'));
    assert.equal(await a.run("document.querySelector('.reactions-bar')"), null, 'no reactions before the game runs');
    await a.page.click('.start');
    await b.page.waitForSelector('.reactions-bar .reaction[data-code="clap"]');
    await a.page.click('.reactions-bar .reaction[data-code="clap"]');
    // Bruno's held poll answers on the reaction: the newest one stands out.
    await b.page.waitForFunction(() => document.querySelector('.reactions-recent .reaction-said.new')?.textContent === 'alice 👏');
    const sent = a.messages.map((t) => JSON.parse(t)).filter((m) => m.command === 'react');
    assert.deepEqual(sent.map((m) => [m.data.code, typeof m.data.operationId]), [['clap', 'string']]);
    await b.page.screenshot({ path: artifact('games_reaction_ar.png') });

    await b.page.click('.seat[data-seat="0"]');
    await b.page.waitForSelector('.portrait h3');
    assert.equal(await b.run("document.querySelector('.portrait h3').textContent"), 'alice');
    assert.equal(await b.run("document.querySelector('.portrait-face').textContent"), 'A');
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});

test('a player who left a game of three returns to the seat a bot kept', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno');
  const c = await player(server.ports, 'carla');
  try {
    await a.page.selectOption('[data-game="ludo"] select', '3');
    await a.page.click('[data-game="ludo"] .create');
    await a.page.waitForSelector('.start');
    for (const p of [b, c]) {
      await p.run('window.IvraGamesRefresh()');
      await p.page.click('.table-row button');
    }
    await a.page.waitForFunction(() => !/Free seat/.test(document.querySelector('.seats')?.textContent || 'Free seat'));
    await a.page.click('.start');
    await b.page.waitForSelector('svg.ludo');
    await b.page.click('.leave');
    await b.page.waitForSelector('.table-row button');
    await a.page.waitForFunction(() => /🤖/.test(document.querySelector('.seat[data-seat="1"]').textContent));
    await b.page.click('.table-row button');
    await b.page.waitForSelector('.return');
    await b.page.click('.return');
    await b.page.waitForFunction(() => /bruno \(you\)/.test(document.querySelector('.seat[data-seat="1"]')?.textContent || ''));
    assert.equal(await b.run("document.querySelector('.return')"), null);
  } finally {
    await a.close();
    await b.close();
    await c.close();
    await server.close();
  }
});

test('a team tournament: a registered player makes a team and the partner joins with its code', { timeout: 60000 }, async () => {
  const server = await startDevServer();
  for (const username of ['alice', 'bruno']) await call(server.ports.http, 'POST', '/__control/games/official/link', {}, JSON.stringify({ username }));
  const a = await player(server.ports, 'alice');
  const b = await player(server.ports, 'bruno', 'ar');
  try {
    const openPairs = async (p) => {
      await p.page.waitForSelector('.official-row button');
      await p.page.click('.official-row:has-text("Jackaroo") button, .official-row:has-text("جاكارو") button');
      await p.page.click('.register');
      await p.page.waitForSelector('.team');
    };
    await openPairs(a);
    await a.page.click('.team-create');
    await a.page.waitForSelector('.team-code');
    const code = (await a.run("document.querySelector('.team-code').textContent")).split(': ')[1];
    assert.match(code, /^[0-9A-F]{8}$/);
    await openPairs(b);
    await b.page.fill('.team-input', code);
    await b.page.click('.team-join');
    await b.page.waitForSelector('.team-code');
    assert.equal(await b.run("document.querySelector('.team .muted').textContent"), 'alice & bruno');
    await b.page.screenshot({ path: artifact('games_team_ar.png') });
  } finally {
    await a.close();
    await b.close();
    await server.close();
  }
});
