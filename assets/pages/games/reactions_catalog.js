// The reactions a player can send at a table (none are offered yet).
window.IvraReactionsCatalog = Object.freeze([]);
