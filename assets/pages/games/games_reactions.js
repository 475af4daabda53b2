// Reactions at a table: shown when the match carries them (none are offered yet).
window.IvraGamesReactions = Object.freeze({ render() {} });
