// Writes private-notes-interop.json: a receiver's key pair, a sender's key, and a voice note the
// sender sealed for the receiver with the stand-in's independent note crypto; also the sender's
// private key and a note sealed the other way, so a test can check both directions.
// Usage: node make_notes_interop.mjs OUT.json
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { newKeyPair, noteKey, sealNote, openNote } = await import(
  path.join(here, '../../devserver/src/private/note_crypto.js'));

const out = process.argv[2];
if (!out) {
  console.error('usage: make_notes_interop.mjs OUT.json');
  process.exit(2);
}
const me = newKeyPair();
const sender = newKeyPair();
const from = 'phone-a';
const own = 'desktop';
const conversation = 'conv-7dcf44b4';
const durationMs = 4321;
const plain = 'independent Node AAC frame \u0645\u0631\u062d\u0628\u0627';

const key = noteKey(sender.privateKey, me.spki, conversation, from, own);
const note = sealNote(key, { conversationId: conversation, senderId: from, recipientId: own, durationMs,
  audio: Buffer.from(plain, 'utf8') });
// The receiver's side of the same derivation must agree.
const check = openNote(noteKey(me.privateKey, sender.spki, conversation, from, own), note,
  { senderId: from, recipientId: own, durationMs });
if (!check || check.toString('utf8') !== plain) throw new Error('self-check failed');

const replyPlain = 'reply from the desktop side';
const back = sealNote(noteKey(me.privateKey, sender.spki, conversation, own, from),
  { conversationId: conversation, senderId: own, recipientId: from, durationMs: 180000,
    audio: Buffer.from(replyPlain, 'utf8') });

const fixture = {
  ownPrivateKey: me.pkcs8,
  ownPublicKey: me.spki,
  peerPublicKey: sender.spki,
  peerPrivateKey: sender.pkcs8,
  from,
  me: own,
  conversation,
  durationMs,
  plain,
  ...note,
  reverse: { ...back, plain: replyPlain },
};
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, JSON.stringify(fixture, null, 1));
