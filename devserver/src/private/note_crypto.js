// Voice-note sealing and opening, written from the note format alone with Node's crypto: P-256
// ECDH, an HMAC-SHA256 extract and one expand block over a context of the conversation and both
// ids, then AES-256-GCM with the metadata as authenticated data. The stand-in seals its simulated
// members' notes with it and the client's interop fixture is made with it.
import crypto from 'node:crypto';

const LABEL = Buffer.from('Ivra.private.v1', 'utf8');

export function noteContext(parts) {
  const chunks = [LABEL];
  for (const part of parts) chunks.push(Buffer.from([0]), Buffer.from(String(part), 'utf8'));
  return Buffer.concat(chunks);
}

export function newKeyPair() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
  return {
    privateKey,
    publicKey,
    pkcs8: privateKey.export({ type: 'pkcs8', format: 'der' }).toString('base64'),
    spki: publicKey.export({ type: 'spki', format: 'der' }).toString('base64'),
  };
}

export function privateKeyFromPkcs8(base64) {
  return crypto.createPrivateKey({ key: Buffer.from(base64, 'base64'), format: 'der', type: 'pkcs8' });
}

// The key of notes sent by senderId to recipientId; either side computes it with its own private
// key and the other side's public key (Base64 SubjectPublicKeyInfo).
export function noteKey(privateKey, otherPublicSpki, conversationId, senderId, recipientId) {
  const der = Buffer.from(otherPublicSpki, 'base64');
  if (der.length < 60 || der.length > 200) throw new Error('peer key length');
  const publicKey = crypto.createPublicKey({ key: der, format: 'der', type: 'spki' });
  const shared = crypto.diffieHellman({ privateKey, publicKey });
  const [low, high] = Buffer.compare(Buffer.from(senderId), Buffer.from(recipientId)) < 0
    ? [senderId, recipientId] : [recipientId, senderId];
  const salt = crypto.createHash('sha256').update(noteContext(['conversation', conversationId, low, high])).digest();
  const prk = crypto.createHmac('sha256', salt).update(shared).digest();
  const info = Buffer.concat([noteContext(['note', conversationId, senderId, recipientId]), Buffer.from([1])]);
  const key = crypto.createHmac('sha256', prk).update(info).digest();
  shared.fill(0);
  prk.fill(0);
  return key;
}

function noteAad(conversationId, senderId, recipientId, durationMs) {
  return noteContext(['note', conversationId, senderId, recipientId, String(Math.trunc(durationMs))]);
}

export function sealNote(key, { conversationId, senderId, recipientId, durationMs, audio, nonce }) {
  const iv = nonce ?? crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, iv);
  cipher.setAAD(noteAad(conversationId, senderId, recipientId, durationMs));
  const body = Buffer.concat([cipher.update(audio), cipher.final(), cipher.getAuthTag()]);
  return {
    algorithm: 'AES-256-GCM',
    conversationId,
    durationMs: Math.trunc(durationMs),
    nonce: iv.toString('base64'),
    ciphertext: body.toString('base64'),
  };
}

// The audio of a record, or null when anything does not match.
export function openNote(key, record, { senderId, recipientId, durationMs }) {
  try {
    if (record.algorithm !== 'AES-256-GCM' || Math.trunc(record.durationMs) !== durationMs) return null;
    if (!(durationMs >= 1 && durationMs <= 180000)) return null;
    const iv = Buffer.from(record.nonce, 'base64');
    const body = Buffer.from(record.ciphertext, 'base64');
    if (iv.length !== 12 || body.length < 17) return null;
    const decipher = crypto.createDecipheriv('aes-256-gcm', key, iv);
    decipher.setAAD(noteAad(record.conversationId, senderId, recipientId, durationMs));
    decipher.setAuthTag(body.subarray(body.length - 16));
    return Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]);
  } catch {
    return null;
  }
}
