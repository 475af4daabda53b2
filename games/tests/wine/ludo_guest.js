// The guest: waits for the host's table in the lobby, joins it and plays to the end.
(async () => {
  const t = window.ivraTest;
  try {
    const join = await t.wait(() => {
      const b = document.querySelector('.table-row button');
      if (!b) window.IvraGamesRefresh();
      return b;
    }, 90000);
    join.click();
    await t.wait(() => document.querySelector('.seats'));
    t.log('joined');
    await t.wait(() => document.querySelector('svg.ludo'), 90000);
    t.log('game started');
    setTimeout(() => chrome.webview.postMessage(JSON.stringify({ action: 'games.snap' })), 2500);
    t.log('finished ' + (await t.play()));
  } catch (e) {
    t.log('error ' + e.message);
  }
})();
