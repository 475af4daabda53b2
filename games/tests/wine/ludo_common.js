// Shared by the scripts that play Ludo in the games window of a program under test: logging to
// the room test log, waiting for the page, and playing until the game ends.
window.ivraTest = {
  log(text) { chrome.webview.postMessage(JSON.stringify({ action: 'games.log', text })); },
  async wait(find, ms = 60000) {
    const t0 = Date.now();
    for (;;) {
      const v = find();
      if (v) return v;
      if (Date.now() - t0 > ms) throw new Error('timeout');
      await new Promise((r) => setTimeout(r, 100));
    }
  },
  async play() {
    const t0 = Date.now();
    for (;;) {
      const status = document.getElementById('status')?.textContent || '';
      if (/won|Winner|فزت|الفائز/.test(status)) return status;
      if (Date.now() - t0 > 240000) throw new Error('no end: ' + status);
      const token = document.querySelector('.token.movable');
      const roll = document.querySelector('.roll');
      if (token) token.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      else if (roll && !roll.disabled) roll.click();
      await new Promise((r) => setTimeout(r, 30));
    }
  },
};
