// The player of an official Ludo tournament in the games window of a program under test: opens
// the tournament from the lobby, registers (the stand-in counts the player as signed in) and checks
// in; once the match opens from the room's notice it closes the window and waits for the rival's
// move to reach the hidden page. Runs after ludo_common.js.
(async () => {
  const t = window.ivraTest;
  const TOURNAMENT = '9a8b7c6d-5e4f-4321-8765-43210fedcba9';
  try {
    const open = await t.wait(() => document.querySelector(`[data-official="${TOURNAMENT}"] button`), 60000);
    open.click();
    (await t.wait(() => document.querySelector('.register'))).click();
    (await t.wait(() => document.querySelector('.checkin'))).click();
    await t.wait(() => /checked in/.test(document.getElementById('status')?.textContent || ''));
    t.log('official checked in');
    await t.wait(() => document.querySelector('svg.ludo') && /tournament/.test(document.querySelector('.actions button')?.textContent || ''), 60000);
    const before = document.getElementById('status').textContent;
    t.log('official match shown: ' + before);
    chrome.webview.postMessage(JSON.stringify({ action: 'games.snap' }));
    await new Promise((r) => setTimeout(r, 1500));
    chrome.webview.postMessage(JSON.stringify({ action: 'close' }));
    t.log('official hidden');
    await t.wait(() => document.getElementById('status')?.textContent === 'Your turn', 60000);
    t.log('official served while hidden');
  } catch (e) {
    t.log('error ' + e.message);
  }
})();
