// The client's signalling codec against the protocol's own definitions (@livekit/protocol): every
// request the client writes decodes to the intended message, and every response the client reads,
// encoded by the protocol package, is read back field for field.
//   node lk_codec_check.mjs TOOL TREE
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  DisconnectReason, ICEServer, JoinResponse, LeaveRequest, LeaveRequest_Action, ParticipantInfo, ParticipantInfo_State,
  ParticipantPermission, ParticipantUpdate, RequestResponse, RequestResponse_Reason, SessionDescription, SignalRequest,
  SignalResponse, SignalTarget, TrackInfo, TrackPublishedResponse, TrackSource, TrackType, TrickleRequest, AddTrackRequest,
  Encryption_Type, Room,
} from '@livekit/protocol';
import { Checks, ROOT, hostPath } from './fixture.mjs';

const [tool, tree = 'native'] = process.argv.slice(2);
const c = new Checks();
const run = (args) => {
  const [cmd, a] = tree === 'win32' ? [path.join(ROOT, 'tools', 'wine-run.sh'), [tool, ...args]] : [tool, args];
  return execFileSync(cmd, a, { encoding: 'utf8', env: { ...process.env, IVRA_SOURCE_ROOT: ROOT } }).replace(/\r/g, '');
};
const eq = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Requests written by the client.
const requests = Object.fromEntries(run(['requests']).trim().split('\n').filter((l) => /^\w+ [0-9a-f]*$/.test(l))
  .map((l) => l.split(' ')).map(([n, h]) => [n, SignalRequest.fromBinary(Buffer.from(h, 'hex'))]));
const msg = (n) => requests[n] && requests[n].message;

c.check('offer', msg('offer').case === 'offer' && msg('offer').value.type === 'offer' && msg('offer').value.id === 3 &&
  msg('offer').value.sdp.startsWith('v=0\r\nm=audio') &&
  eq(msg('offer').value.midToTrackId, { a1: 'ivra-a-0123456789', v2: 'ivra-v-9876543210' }), JSON.stringify(msg('offer')));
c.check('answer (id 0 still parses)', msg('answer').case === 'answer' && msg('answer').value.type === 'answer' &&
  msg('answer').value.id === 0 && msg('answer').value.sdp === 'v=0\r\n');
const tr = msg('trickle').value;
c.check('trickle to the subscriber', msg('trickle').case === 'trickle' && tr.target === SignalTarget.SUBSCRIBER &&
  eq(JSON.parse(tr.candidateInit), { candidate: 'candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host', sdpMid: '0', sdpMLineIndex: 0 }),
  JSON.stringify(tr));
const at = msg('addTrackAudio').value;
c.check('add audio track', msg('addTrackAudio').case === 'addTrack' && at.cid === 'ivra-a-0123456789' && at.name === 'microphone' &&
  at.type === TrackType.AUDIO && at.source === TrackSource.MICROPHONE && at.disableRed === true && at.width === 0 &&
  at.encryption === Encryption_Type.NONE, JSON.stringify(at));
const vt = msg('addTrackVideo').value;
c.check('add encrypted video track', vt.cid === 'ivra-v-0123456789' && vt.name === 'camera' && vt.type === TrackType.VIDEO &&
  vt.width === 320 && vt.height === 240 && vt.source === TrackSource.CAMERA && vt.disableRed === true &&
  vt.encryption === Encryption_Type.GCM, JSON.stringify(vt));
const sp = msg('subscriptionPermission').value;
c.check('subscription permission', msg('subscriptionPermission').case === 'subscriptionPermission' && sp.allParticipants === false &&
  eq(sp.trackPermissions.map((p) => [p.participantIdentity, p.allTracks, p.trackSids.length]), [['u1', true, 0], ['u2:camera', true, 0]]),
  JSON.stringify(sp));
c.check('empty subscription permission', msg('subscriptionPermissionEmpty').case === 'subscriptionPermission' &&
  msg('subscriptionPermissionEmpty').value.trackPermissions.length === 0);
c.check('legacy ping', msg('legacyPing').case === 'ping' && msg('legacyPing').value === 1700000000123n);
c.check('ping', msg('ping').case === 'pingReq' && msg('ping').value.timestamp === 1700000000123n);
c.check('every request decoded', Object.keys(requests).length === 9, Object.keys(requests).join(','));

// Responses read by the client, encoded by the protocol package.
const participant = (sid, identity, extra = {}) => new ParticipantInfo({ sid, identity, name: `${identity} name`,
  metadata: 'm', joinedAt: 1700000000n, version: 4, region: 'r', isPublisher: true, ...extra });
const responses = {
  join: { case: 'join', value: new JoinResponse({
    room: new Room({ sid: 'RM_1', name: 'room' }), serverVersion: '1.8.0', subscriberPrimary: false,
    participant: participant('PA_self', 'me', { state: ParticipantInfo_State.ACTIVE, permission: new ParticipantPermission({ canSubscribe: true, canPublish: true, canPublishData: true }) }),
    otherParticipants: [participant('PA_bob', 'bob', { state: ParticipantInfo_State.JOINED, tracks: [
      new TrackInfo({ sid: 'TR_a', type: TrackType.AUDIO, name: 'microphone', mid: '0', mimeType: 'audio/opus' }),
      new TrackInfo({ sid: 'TR_v', type: TrackType.VIDEO, name: 'camera', width: 320, height: 240 })] })],
    iceServers: [new ICEServer({ urls: ['stun:127.0.0.1:3478', 'turn:127.0.0.1:3478?transport=udp'], username: '1800000000:me', credential: 'pw' })],
    pingTimeout: 20, pingInterval: 4 }) },
  answer: { case: 'answer', value: new SessionDescription({ type: 'answer', sdp: 'v=0\r\ns=-\r\n', id: 5, midToTrackId: { a1: 'x' } }) },
  offer: { case: 'offer', value: new SessionDescription({ type: 'offer', sdp: 'v=0\r\nm=video 9 X 96\r\n', id: 4294967295 }) },
  trickle: { case: 'trickle', value: new TrickleRequest({ candidateInit: '{"candidate":"candidate:2 1 udp 1 127.0.0.2 9 typ host","sdpMid":"1"}', target: SignalTarget.SUBSCRIBER, final: false }) },
  tricklePublisher: { case: 'trickle', value: new TrickleRequest({ candidateInit: '{}', target: SignalTarget.PUBLISHER }) },
  update: { case: 'update', value: new ParticipantUpdate({ participants: [
    participant('PA_self', 'me', { permission: new ParticipantPermission({ canSubscribe: true, canPublish: false }) }),
    participant('PA_bob', 'bob', { state: ParticipantInfo_State.DISCONNECTED })] }) },
  trackPublished: { case: 'trackPublished', value: new TrackPublishedResponse({ cid: 'ivra-a-1', track: new TrackInfo({ sid: 'TR_x', type: TrackType.AUDIO }) }) },
  leave: { case: 'leave', value: new LeaveRequest({ canReconnect: false, reason: DisconnectReason.DUPLICATE_IDENTITY, action: LeaveRequest_Action.DISCONNECT }) },
  leaveReconnect: { case: 'leave', value: new LeaveRequest({ canReconnect: true, reason: DisconnectReason.SERVER_SHUTDOWN, action: LeaveRequest_Action.RECONNECT }) },
  requestResponse: { case: 'requestResponse', value: new RequestResponse({ requestId: 7, reason: RequestResponse_Reason.NOT_ALLOWED,
    message: 'no permission', request: { case: 'addTrack', value: new AddTrackRequest({ cid: 'ivra-a-1' }) } }) },
};
const file = path.join(os.tmpdir(), `lk-codec-check-${process.pid}.txt`);
fs.writeFileSync(file, Object.entries(responses).map(([n, m]) => `${n} ${Buffer.from(new SignalResponse({ message: m }).toBinary()).toString('hex')}`).join('\n') + '\n');
const read = Object.fromEntries(run(['responses', hostPath(file, tree)]).trim().split('\n').filter((l) => l.startsWith('{'))
  .map((l) => JSON.parse(l)).map((o) => [o.name, o]));
fs.rmSync(file);

const j = read.join;
c.check('join: own participant', eq(j.self, { sid: 'PA_self', identity: 'me', state: 2, tracks: [], canPublish: true }), JSON.stringify(j.self));
c.check('join: others with their track sids', eq(j.others, [{ sid: 'PA_bob', identity: 'bob', state: 1, tracks: ['TR_a', 'TR_v'], canPublish: null }]),
  JSON.stringify(j.others));
c.check('join: ICE servers', eq(j.iceServers, [{ urls: ['stun:127.0.0.1:3478', 'turn:127.0.0.1:3478?transport=udp'], username: '1800000000:me', credential: 'pw' }]),
  JSON.stringify(j.iceServers));
c.check('join: subscriber primary and ping settings', j.subscriberPrimary === false && j.pingTimeout === 20 && j.pingInterval === 4, JSON.stringify(j));
c.check('answer', read.answer.field === 2 && read.answer.sdp === 'v=0\r\ns=-\r\n' && read.answer.id === 5);
c.check('offer with the largest id', read.offer.field === 3 && read.offer.type === 'offer' && read.offer.id === 4294967295 &&
  read.offer.sdp === 'v=0\r\nm=video 9 X 96\r\n');
c.check('trickle', read.trickle.target === 1 && JSON.parse(read.trickle.candidate).sdpMid === '1' && read.tricklePublisher.target === 0);
c.check('participant update', eq(read.update.participants.map((p) => [p.sid, p.state, p.canPublish]), [['PA_self', null, false], ['PA_bob', 3, null]]),
  JSON.stringify(read.update));
c.check('track published', read.trackPublished.cid === 'ivra-a-1');
c.check('leave', read.leave.reason === 2 && read.leave.action === 0 && read.leaveReconnect.reason === 3 && read.leaveReconnect.action === 2);
c.check('request response names the add-track request', read.requestResponse.reason === 2 && read.requestResponse.message === 'no permission' &&
  read.requestResponse.request === 5, JSON.stringify(read.requestResponse));
console.log(`${c.passed} passed, ${c.failed} failed`);
process.exit(c.failed ? 1 : 0);
