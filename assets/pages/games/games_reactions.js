// Reactions at a table: the bar of the reactions the server accepts, and the latest ones sent,
// the newest (not seen before) marked so that it stands out. Texts are set as text.
window.IvraGamesReactions = Object.freeze({
  bar(codes, label, send) {
    const bar = document.createElement('div');
    bar.className = 'reactions-bar';
    for (const r of window.IvraReactionsCatalog) {
      if (!codes.includes(r.code)) continue;
      const b = document.createElement('button');
      b.className = 'light reaction';
      b.dataset.code = r.code;
      b.title = label(r);
      b.textContent = r.emoji;
      b.addEventListener('click', () => send(r.code));
      bar.appendChild(b);
    }
    return bar;
  },
  recent(reactions, seenVersion) {
    const box = document.createElement('div');
    box.className = 'reactions-recent';
    for (const r of (reactions || []).slice(-5)) {
      const known = window.IvraReactionsCatalog.find((x) => x.code === r.code);
      if (!known) continue;
      const s = document.createElement('span');
      s.className = r.version > seenVersion ? 'reaction-said new' : 'reaction-said';
      s.textContent = `${r.username} ${known.emoji}`;
      box.appendChild(s);
    }
    return box;
  },
});
