// The stand-in media server's subscriptions against a scripted Janus: a published track is
// subscribed by the others only once Janus reports the publisher's connection up (Janus refuses an
// earlier subscription with "428 No such feed").
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { test } from 'node:test';

import { TrackType } from '@livekit/protocol';

import { JanodeEvent } from '../src/rtc/janus_bridge.js';
import { MediaServer } from '../src/rtc/media_server.js';
import { createTokenKeys } from '../src/rtc/tokens.js';

const ANCHOR = 1;

// Janus as the media server sees it: feeds subscribable only after their publisher's webrtcup.
class FakeJanus {
  constructor() {
    this.handles = [];
    this.up = new Set([ANCHOR]);
    this.nextFeed = 100;
  }
  async attach() {
    const janus = this;
    const h = new (class extends EventEmitter {
      constructor() {
        super();
        this.calls = [];
      }
      check(streams) {
        for (const s of streams || []) if (!janus.up.has(s.feed)) throw new Error(`428 No such feed (${s.feed})`);
      }
      async joinPublisher() { this.feed = janus.nextFeed++; return { feed: this.feed }; }
      async publish() { return { jsep: { type: 'answer', sdp: 'v=0\r\n' }, streams: [{ mid: 'a1', type: 'audio', codec: 'opus' }] }; }
      async configure() { return this.publish(); }
      async joinSubscriber(req) { this.calls.push(['join', req.streams]); this.check(req.streams); return {}; }
      async update(req) { this.calls.push(['update', req.subscribe]); this.check(req.subscribe); return {}; }
      async start() { return {}; }
      async trickle() {}
      async detach() {}
      webrtcUp() { janus.up.add(this.feed); this.emit(JanodeEvent.HANDLE_WEBRTCUP, {}); }
    })();
    this.handles.push(h);
    return h;
  }
  async ensureRoom() { return 7; }
  async anchorFeed() { return ANCHOR; }
  async close() {}
}

const fakeWs = () => ({ OPEN: 1, readyState: 1, send() {}, on() {}, close() {} });
const settle = (ms = 30) => new Promise((r) => setTimeout(r, ms));

async function setup(t) {
  const janus = new FakeJanus();
  const logs = [];
  const media = new MediaServer({ keys: createTokenKeys({}), janus, log: (l) => logs.push(l) });
  t.after(() => media.close());
  const join = async (identity) => {
    media.onConnection(fakeWs(), { identity, name: identity, room: 'r', canPublish: true, canSubscribe: true, canPublishData: true }, true);
    await settle();
    return media.participant('r', identity);
  };
  const publishAudio = async (p) => {
    p.onAddTrack({ cid: `cid-${p.identity}`, type: TrackType.AUDIO, name: 'mic', source: 0 });
    p.onOffer({ id: 1, sdp: `v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a1\r\na=msid:s cid-${p.identity}\r\n`, midToTrackId: {} });
    await settle();
    return janus.handles.find((h) => h === p.pubHandle);
  };
  const subCalls = (p) => (p.subHandle ? p.subHandle.calls : []);
  return { janus, logs, media, join, publishAudio, subCalls };
}

test('others subscribe to a published track only once its publisher connection is up', async (t) => {
  const { logs, media, join, publishAudio, subCalls } = await setup(t);
  const alice = await join('alice');
  const bob = await join('bob');
  assert.deepEqual(subCalls(bob), [['join', [{ feed: ANCHOR }]]], 'bob negotiates on the anchor at join');

  const pub = await publishAudio(alice);
  assert.equal(alice.tracks.size, 1, 'the track is published on the answer');
  assert.equal(subCalls(bob).length, 1, 'no subscription before the publisher connection is up');

  pub.webrtcUp();
  await settle();
  assert.deepEqual(subCalls(bob).slice(1), [['update', [{ feed: pub.feed, mid: 'a1' }]]]);
  assert.deepEqual(media.snapshot().rooms.r.find((p) => p.identity === 'bob').subscribed, [...alice.tracks.keys()]);
  assert.ok(!logs.some((l) => l.includes('No such feed')), logs.join('\n'));
});

test('a member joining after the publisher is up subscribes to its track at once; a hung-up publisher is not subscribed', async (t) => {
  const { logs, media, join, publishAudio, subCalls } = await setup(t);
  const alice = await join('alice');
  const pub = await publishAudio(alice);
  pub.webrtcUp();
  const carol = await join('carol');
  assert.deepEqual(subCalls(carol), [['join', [{ feed: pub.feed, mid: 'a1' }]]]);

  pub.emit(JanodeEvent.HANDLE_HANGUP, {});
  const dave = await join('dave');
  assert.deepEqual(subCalls(dave), [['join', [{ feed: ANCHOR }]]], 'dave waits for alice to come up again');
  pub.webrtcUp();
  await settle();
  assert.deepEqual(subCalls(dave).slice(1), [['update', [{ feed: pub.feed, mid: 'a1' }]]]);
  assert.ok(!logs.some((l) => l.includes('No such feed')), logs.join('\n'));
});
