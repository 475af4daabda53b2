// Moves a Ludo token from its old place to its new one with a short slide.
window.IvraLudoMotion = Object.freeze({
  place(el, x, y) {
    el.setAttribute('transform', `translate(${x} ${y})`);
  },
});
