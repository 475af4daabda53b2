// The games self-test's page checks: the lobby through the native bridge, a table made and shown,
// the window hidden and shown again, a picture of the page, then done.
(async () => {
  const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
  const test = (label, ok) => post({ action: 'game.test', label, ok: !!ok });
  const wait = async (f, ms = 20000) => {
    const t0 = Date.now();
    for (;;) {
      const v = f();
      if (v) return v;
      if (Date.now() - t0 > ms) return null;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  try {
    const ludo = await wait(() => document.querySelector('[data-game="ludo"]'));
    test('Lobby lists the games through the native bridge', ludo && document.querySelector('[data-game="chess"]'));
    test('Every game the program names can have a table',
      ['jackaroo', 'tarneeb', 'trix', 'hand'].every((id) => document.querySelector(`[data-game="${id}"] .create`)));
    ludo.querySelector('select').value = '2';
    ludo.querySelector('.create').click();
    const start = await wait(() => document.querySelector('.start'));
    test('A table is created and shown with its seats', start && /Windows/.test(document.querySelector('.seats').textContent));
    post({ action: 'game.hide' });
    test('The window hides and shows again', await wait(() => window.testRoundTrip === true, 10000));
    post({ action: 'game.capture', kind: 'table' });
    test('The capture reports back', await wait(() => window.testCaptureDone === true, 15000));
    document.querySelector('.bots').click();
    test('Bots fill the table and the board is drawn', await wait(() => document.querySelector('svg.ludo')));
    post({ action: 'game.done' });
  } catch (e) {
    post({ action: 'game.error', message: String(e && e.message || e) });
  }
})();
