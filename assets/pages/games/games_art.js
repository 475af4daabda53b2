// Colours and dice faces the games page draws with.
window.IvraGamesArt = Object.freeze({
  seatColours: { red: '#d9453b', green: '#3b9b4f', yellow: '#e8b923', blue: '#3a6fd0' },
  dice: ['', '⚀', '⚁', '⚂', '⚃', '⚄', '⚅'],
  chessPieces: { p: '♟', r: '♜', n: '♞', b: '♝', q: '♛', k: '♚', P: '♙', R: '♖', N: '♘', B: '♗', Q: '♕', K: '♔' },
});
