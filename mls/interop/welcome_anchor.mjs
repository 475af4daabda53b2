// Welcome processing of the Ivra MLS library against ts-mls, side by side in one run: for groups of
// 2, 8 and 64 members, the join of a newcomer from the Welcome that adds it (ratchet tree in the
// group info), timed in each library's own process, the two sides interleaved round by round (the
// order flips every round) and reported as medians with the median of the rounds' time ratios.
//
// ts-mls is measured twice: with its own P-256 signatures (@noble/curves, plain JavaScript, about
// fifty times slower per check than OpenSSL here) and with its signature checks on Node's crypto
// (OpenSSL), so that the comparison is not only one of signature arithmetic. The goal is judged
// against the second, the faster anchor.
//
// usage: node welcome_anchor.mjs PATH-TO-mls-welcome-timer [rounds]
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { createPublicKey, verify as nodeVerify } from "node:crypto";
import { readFileSync } from "node:fs";
import * as mls from "ts-mls";
import { p256 } from "@noble/curves/nist.js";

const timerPath = process.argv[2];
const rounds = Number(process.argv[3] || 7);
if (!timerPath) {
  console.error("usage: node welcome_anchor.mjs PATH-TO-mls-welcome-timer [rounds]");
  process.exit(2);
}
const sizes = [2, 8, 64];
const text = (s) => new TextEncoder().encode(s);

const stock = await mls.getCiphersuiteImpl(mls.getCiphersuiteFromName("MLS_128_DHKEMP256_AES128GCM_SHA256_P256"));
// Signature checks on Node's crypto: the key from its uncompressed point, the DER signature as is.
const nodeSignature = {
  ...stock.signature,
  async verify(publicKey, message, signature) {
    if (publicKey.length !== 65 || publicKey[0] !== 4) return false;
    const b64 = (b) => Buffer.from(b).toString("base64url");
    const key = createPublicKey({
      key: { kty: "EC", crv: "P-256", x: b64(publicKey.subarray(1, 33)), y: b64(publicKey.subarray(33)) },
      format: "jwk",
    });
    return nodeVerify("sha256", message, { key, dsaEncoding: "der" }, signature);
  },
};
const withNodeSignatures = { ...stock, signature: nodeSignature };

async function member(name) {
  const signKey = p256.utils.randomSecretKey();
  const pair = { signKey, publicKey: p256.getPublicKey(signKey, false) };
  return mls.generateKeyPackageWithKey(
    { credentialType: "basic", identity: text(name) }, mls.defaultCapabilities(), mls.defaultLifetime, [], pair, stock);
}

// A group of n members made by one commit, and the Welcome of a second commit that adds a newcomer.
async function fixture(n) {
  const creator = await member("member-0");
  let state = await mls.createGroup(text("bench"), creator.publicPackage, creator.privatePackage, [], stock);
  const add = (kp) => ({ proposalType: "add", add: { keyPackage: kp.publicPackage } });
  if (n > 1) {
    const others = [];
    for (let i = 1; i < n; ++i) others.push(await member(`member-${i}`));
    state = (await mls.createCommit({ state, cipherSuite: stock }, { extraProposals: others.map(add) })).newState;
  }
  const newcomer = await member("newcomer");
  const r = await mls.createCommit({ state, cipherSuite: stock }, { extraProposals: [add(newcomer)], ratchetTreeExtension: true });
  return { welcome: r.welcome, newcomer };
}

async function theirJoinUs(f, impl, joins) {
  const us = [];
  for (let i = 0; i < joins; ++i) {
    const start = process.hrtime.bigint();
    const s = await mls.joinGroup(f.welcome, f.newcomer.publicPackage, f.newcomer.privatePackage, mls.emptyPskIndex, impl);
    us.push(Number(process.hrtime.bigint() - start) / 1000);
    if (s.groupContext.epoch !== 2n && s.groupContext.epoch !== 1n) throw new Error("unexpected epoch");
  }
  return median(us);
}

const timer = spawn(timerPath, [], { stdio: ["pipe", "pipe", "inherit"] });
const replies = [];
createInterface({ input: timer.stdout }).on("line", (line) => replies.shift()(Number(line)));
const ourJoinUs = (n, joins) =>
  new Promise((resolve) => {
    replies.push(resolve);
    timer.stdin.write(`time ${n} ${joins}\n`);
  });

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}
function loadAverage() {
  try {
    return readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  } catch {
    return "?";
  }
}

const fixtures = {};
for (const n of sizes) {
  fixtures[n] = await fixture(n);
  await ourJoinUs(n, 1);  // makes our fixture and warms up
  await theirJoinUs(fixtures[n], withNodeSignatures, 1);
  await theirJoinUs(fixtures[n], stock, 1);
}
const results = {};
for (const n of sizes) results[n] = { ours: [], node: [], noble: [], rNode: [], rNoble: [] };
for (let round = 0; round < rounds; ++round) {
  for (const n of sizes) {
    const r = results[n];
    const joinsOurs = n >= 64 ? 10 : 40, joinsNode = n >= 64 ? 3 : 10, joinsNoble = n >= 64 ? 1 : 3;
    let ours, node, noble;
    if (round % 2 === 0) {
      ours = await ourJoinUs(n, joinsOurs);
      node = await theirJoinUs(fixtures[n], withNodeSignatures, joinsNode);
      noble = await theirJoinUs(fixtures[n], stock, joinsNoble);
    } else {
      noble = await theirJoinUs(fixtures[n], stock, joinsNoble);
      node = await theirJoinUs(fixtures[n], withNodeSignatures, joinsNode);
      ours = await ourJoinUs(n, joinsOurs);
    }
    r.ours.push(ours);
    r.node.push(node);
    r.noble.push(noble);
    r.rNode.push(ours / node);
    r.rNoble.push(ours / noble);
  }
}
timer.stdin.end();
const ms = (us) => (median(us) / 1000).toFixed(3);
for (const n of sizes) {
  const r = results[n];
  console.log(
    `Welcome processing, group of ${n} (interleaved, medians of ${rounds} rounds, load ${loadAverage()}): ours ${ms(r.ours)} ms, ` +
      `ts-mls with Node's ECDSA ${ms(r.node)} ms, time ratio ${median(r.rNode).toFixed(2)}` +
      (n >= 8 ? " (goal <= 0.5)" : "") +
      `; ts-mls as shipped (noble P-256) ${ms(r.noble)} ms, ratio ${median(r.rNoble).toFixed(3)}`);
}
