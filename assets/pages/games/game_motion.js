// A short highlight of what changed on a board.
window.IvraGameMotion = Object.freeze({
  flash(el) {
    if (!el || !el.animate) return;
    el.animate([{ opacity: 0.4 }, { opacity: 1 }], { duration: 300 });
  },
});
