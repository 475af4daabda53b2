// Bounds on what a call may make the server read and count.

// Bodies of the calls that carry only short texts, ids and flags: a larger one is refused (413
// "request-too-large") before it is read whole or parsed. Used as a route's option object.
export const SHORT_BODY_BYTES = 65536;
export const shortBody = Object.freeze({ bodyLimit: SHORT_BODY_BYTES });

// Does the text hold at most max code points? A code point takes one or two UTF-16 units, so a
// longer text is decided by its length alone and only a text of at most 2 * max units is split.
export function codePointsAtMost(text, max) {
  if (text.length <= max) return true;
  if (text.length > 2 * max) return false;
  return [...text].length <= max;
}
