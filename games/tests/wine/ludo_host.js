// The host: makes a two-seat Ludo table, waits for the guest, starts and plays to the end.
(async () => {
  const t = window.ivraTest;
  try {
    const card = await t.wait(() => document.querySelector('[data-game="ludo"]'));
    card.querySelector('select').value = '2';
    card.querySelector('.create').click();
    await t.wait(() => document.querySelector('.start'));
    t.log('table created');
    await t.wait(() => document.querySelectorAll('.seat').length === 2 && !/Free seat|مقعد فارغ/.test(document.querySelector('.seats').textContent), 90000);
    document.querySelector('.start').click();
    await t.wait(() => document.querySelector('svg.ludo'));
    t.log('game started');
    setTimeout(() => chrome.webview.postMessage(JSON.stringify({ action: 'games.snap' })), 1500);
    t.log('finished ' + (await t.play()));
  } catch (e) {
    t.log('error ' + e.message);
  }
})();
