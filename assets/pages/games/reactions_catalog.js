// The reactions a player can send at a table: the server's code, the picture and its names.
window.IvraReactionsCatalog = Object.freeze([
  { code: 'laugh', emoji: '😂', en: 'Laugh', ar: 'ضحك' },
  { code: 'clap', emoji: '👏', en: 'Well played', ar: 'أحسنت' },
  { code: 'wow', emoji: '😮', en: 'Wow', ar: 'واو' },
  { code: 'sad', emoji: '😢', en: 'Sad', ar: 'حزين' },
  { code: 'angry', emoji: '😠', en: 'Angry', ar: 'غاضب' },
  { code: 'love', emoji: '❤️', en: 'Love', ar: 'حب' },
  { code: 'thumbs', emoji: '👍', en: 'Nice', ar: 'جميل' },
  { code: 'think', emoji: '🤔', en: 'Thinking', ar: 'أفكر' },
].map(Object.freeze));
