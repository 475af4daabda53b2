#!/usr/bin/env python3
"""Voice notes sealed by an independent implementation: Python's cryptography package.

Writes OUT.json with a receiver's and a sender's P-256 keys, the note keys both directions derive
(ECDH, then HKDF-SHA256 with the SHA-256 of the conversation context as salt and the note context
as info: one 32-byte block), and notes sealed with AES-256-GCM over the note metadata. Each note
says what the receiver must make of it: its audio, or a refusal (metadata or bytes that do not
match, or values the format does not allow).

Usage: make_notes_python.py OUT.json
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = b"Ivra.private.v1"


def context(*parts):
    out = LABEL
    for p in parts:
        out += b"\0" + str(p).encode("utf-8")
    return out


def b64(data):
    return base64.b64encode(data).decode("ascii")


def note_key(private_key, other_public, conversation, sender, recipient):
    shared = private_key.exchange(ec.ECDH(), other_public)
    low, high = sorted([sender, recipient], key=lambda s: s.encode("utf-8"))
    salt = hashlib.sha256(context("conversation", conversation, low, high)).digest()
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt,
                info=context("note", conversation, sender, recipient)).derive(shared)


def seal(key, conversation, sender, recipient, duration, audio, nonce=None, aad_duration=None):
    nonce = nonce if nonce is not None else os.urandom(12)
    aad = context("note", conversation, sender, recipient, duration if aad_duration is None else aad_duration)
    body = AESGCM(key).encrypt(nonce, audio, aad)
    return {"algorithm": "AES-256-GCM", "conversationId": conversation, "durationMs": duration,
            "nonce": b64(nonce), "ciphertext": b64(body)}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_notes_python.py OUT.json")
    me = ec.generate_private_key(ec.SECP256R1())
    peer = ec.generate_private_key(ec.SECP256R1())
    pkcs8 = lambda k: b64(k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    spki = lambda k: b64(k.public_key().public_bytes(serialization.Encoding.DER,
                                                     serialization.PublicFormat.SubjectPublicKeyInfo))
    conversation, sender, own = "conv-\u0645-42", "phone-b", "desktop"
    receive_key = note_key(peer, me.public_key(), conversation, sender, own)
    # Both sides derive the same key of a direction; the other direction's differs.
    assert receive_key == note_key(me, peer.public_key(), conversation, sender, own)
    send_key = note_key(me, peer.public_key(), conversation, own, sender)
    assert send_key != receive_key

    audio = "Python-sealed AAC frame \u0645\u0631\u062d\u0628\u0627".encode("utf-8")
    long_audio = os.urandom(200000)
    ok = seal(receive_key, conversation, sender, own, 4321, audio)
    tampered = dict(ok)
    raw = bytearray(base64.b64decode(ok["ciphertext"]))
    raw[3] ^= 1
    tampered["ciphertext"] = b64(bytes(raw))
    bad_tag = dict(ok)
    raw = bytearray(base64.b64decode(ok["ciphertext"]))
    raw[-1] ^= 0x80
    bad_tag["ciphertext"] = b64(bytes(raw))
    other_nonce = dict(ok)
    other_nonce["nonce"] = b64(os.urandom(12))

    cases = [
        {"what": "a short note", "note": ok, "durationMs": 4321, "plain": b64(audio)},
        {"what": "200000 bytes at the longest duration",
         "note": seal(receive_key, conversation, sender, own, 180000, long_audio), "durationMs": 180000,
         "plain": b64(long_audio)},
        {"what": "one byte of audio", "note": seal(receive_key, conversation, sender, own, 1, b"x"), "durationMs": 1,
         "plain": b64(b"x")},
        {"what": "another duration than announced", "note": ok, "durationMs": 4322},
        {"what": "sender and recipient swapped", "note": ok, "durationMs": 4321, "swap": True},
        {"what": "a changed ciphertext byte", "note": tampered, "durationMs": 4321},
        {"what": "a changed tag", "note": bad_tag, "durationMs": 4321},
        {"what": "another nonce", "note": other_nonce, "durationMs": 4321},
        {"what": "the duration sealed differs from the record's",
         "note": seal(receive_key, conversation, sender, own, 4321, audio, aad_duration=4320), "durationMs": 4321},
        {"what": "sealed for another conversation",
         "note": seal(note_key(peer, me.public_key(), "conv-other", sender, own), "conv-other", sender, own, 4321,
                      audio), "durationMs": 4321},
        {"what": "sealed with the other direction's key",
         "note": seal(send_key, conversation, sender, own, 4321, audio), "durationMs": 4321},
        {"what": "a 16-byte nonce", "note": seal(receive_key, conversation, sender, own, 4321, audio, os.urandom(16)),
         "durationMs": 4321},
        {"what": "no audio at all", "note": seal(receive_key, conversation, sender, own, 4321, b""),
         "durationMs": 4321},
        {"what": "a duration of 0", "note": seal(receive_key, conversation, sender, own, 0, audio), "durationMs": 0},
        {"what": "a duration over 180 s", "note": seal(receive_key, conversation, sender, own, 180001, audio),
         "durationMs": 180001},
        {"what": "another algorithm", "note": dict(ok, algorithm="AES-128-GCM"), "durationMs": 4321},
    ]
    fixture = {
        "ownPrivateKey": pkcs8(me), "ownPublicKey": spki(me), "peerPublicKey": spki(peer),
        "conversation": conversation, "from": sender, "me": own,
        "receiveKey": receive_key.hex(), "sendKey": send_key.hex(), "cases": cases,
    }
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump(fixture, f, indent=1)


if __name__ == "__main__":
    main()
