// The talk test's reading of a recorded tone: what a working voice path leaves passes its limit of
// broken blocks, what a broken one leaves does not.
import assert from 'node:assert/strict';
import test from 'node:test';

import { MAX_BROKEN_SHARE, toneBlocks } from './room_talk_clients.mjs';

const RATE = 48000;

// Three seconds of a 440 Hz tone at the level a talker sends (RMS 3500), then changed by `hurt`,
// which gets each sample's index and value and gives the sample recorded.
function recording(hurt = (i, x) => x) {
  const out = new Int16Array(3 * RATE);
  for (let i = 0; i < out.length; i++) out[i] = hurt(i, Math.round(3500 * Math.SQRT2 * Math.sin((2 * Math.PI * 440 * i) / RATE)));
  return out;
}
const ms = (t) => Math.round((t * RATE) / 1000);
// A little noise that stands for what a garbled frame plays.
let seed = 7;
const noise = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 8000) - 4000;

const cases = [
  // [what, the recording, within the limit]
  ['the tone whole', recording(), true],
  ['a 1 ms gap of the sound output every 400 ms', recording((i, x) => (i % ms(400) < ms(1) ? 0 : x)), true],
  ['a 2 ms gap every 200 ms', recording((i, x) => (i % ms(200) < ms(2) ? 0 : x)), true],
  ['every third frame lost and not concealed', recording((i, x) => (Math.floor(i / ms(20)) % 3 === 1 ? 0 : x)), false],
  ['a stutter: 5 ms of silence every 40 ms', recording((i, x) => (i % ms(40) < ms(5) ? 0 : x)), false],
  ['every other frame garbled', recording((i, x) => (Math.floor(i / ms(20)) % 2 === 1 ? noise() : x)), false],
];

for (const [what, samples, passes] of cases) {
  test(what, () => {
    const t = toneBlocks(samples, 440);
    assert.equal(t.missed <= MAX_BROKEN_SHARE, passes, `${(t.missed * 100).toFixed(0)}% broken`);
    if (passes) assert.ok(Math.abs(t.hz - 440) < 2 && Math.abs(t.rms - 3500) < 100, JSON.stringify(t));
  });
}
