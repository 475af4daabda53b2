// Interoperability of the Ivra MLS library (through its mls-interop driver) with ts-mls, cipher
// suite MLS_128_DHKEMP256_AES128GCM_SHA256_P256. Two scenarios: a group created by ts-mls that
// adds our member from our key package, and one created by our side that adds ts-mls members;
// commits with and without paths by both sides, removals, a proposal committed by reference,
// and application messages both ways. Prints PASS/FAIL per check; exits 0 when all passed.
//
// usage: node interop.mjs PATH-TO-mls-interop
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import * as mls from "ts-mls";
import { encodeRatchetTree } from "ts-mls/ratchetTree.js";
import { p256 } from "@noble/curves/nist.js";

const driverPath = process.argv[2];
if (!driverPath) {
  console.error("usage: node interop.mjs PATH-TO-mls-interop");
  process.exit(2);
}

const hex = (b) => Buffer.from(b).toString("hex");
const unhex = (s) => new Uint8Array(Buffer.from(s, "hex"));
const text = (s) => new TextEncoder().encode(s);
const untext = (b) => new TextDecoder().decode(b);

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
    console.log(`PASS ${what}`);
  } else {
    failed++;
    console.log(`FAIL ${what}`);
  }
}

// One mls-interop process: one client of our library.
class Ours {
  constructor(name) {
    this.name = name;
    this.proc = spawn(driverPath, [], { stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = [];
    createInterface({ input: this.proc.stdout }).on("line", (line) => this.waiting.shift()(JSON.parse(line)));
  }
  call(req) {
    return new Promise((resolve, reject) => {
      this.waiting.push((reply) => (reply.error ? reject(new Error(`${this.name} ${req.op}: ${reply.error}`)) : resolve(reply)));
      this.proc.stdin.write(JSON.stringify(req) + "\n");
    });
  }
  async tryCall(req) {
    try {
      return await this.call(req);
    } catch (e) {
      return { error: e.message };
    }
  }
  close() {
    this.proc.stdin.write(JSON.stringify({ op: "quit" }) + "\n");
    this.proc.stdin.end();
    return new Promise((resolve) => this.proc.on("close", (code) => resolve(code)));
  }
}

const impl = await mls.getCiphersuiteImpl(mls.getCiphersuiteFromName("MLS_128_DHKEMP256_AES128GCM_SHA256_P256"));
const encode = (m) => mls.encodeMlsMessage({ version: "mls10", ...m });
const decode = (bytes) => mls.decodeMlsMessage(bytes, 0)[0];

// A ts-mls member: key package and, once in a group, its state.
class Theirs {
  constructor(name) {
    this.name = name;
  }
  // ts-mls 1.6.4 generates P-256 signature keys as compressed points, which RFC 9420 does not
  // allow (and this library refuses); its members get an uncompressed key pair from here instead.
  async keyPackage() {
    const credential = { credentialType: "basic", identity: text(this.name) };
    const signKey = p256.utils.randomSecretKey();
    const signatureKeyPair = { signKey, publicKey: p256.getPublicKey(signKey, false) };
    this.kp = await mls.generateKeyPackageWithKey(
      credential, mls.defaultCapabilities(), mls.defaultLifetime, [], signatureKeyPair, impl);
    return this.kp;
  }
  keyPackageMessage() {
    return encode({ wireformat: "mls_key_package", keyPackage: this.kp.publicPackage });
  }
  async create(groupId) {
    await this.keyPackage();
    this.state = await mls.createGroup(groupId, this.kp.publicPackage, this.kp.privatePackage, [], impl);
  }
  async join(welcomeBytes, tree) {
    const w = decode(welcomeBytes);
    this.state = await mls.joinGroup(w.welcome, this.kp.publicPackage, this.kp.privatePackage, mls.emptyPskIndex, impl, tree);
  }
  async commit(options) {
    const r = await mls.createCommit({ state: this.state, cipherSuite: impl }, options);
    this.state = r.newState;
    return { commit: encode(r.commit), welcome: r.welcome ? encode({ wireformat: "mls_welcome", welcome: r.welcome }) : null };
  }
  async receive(bytes) {
    const m = decode(bytes);
    const r = await mls.processMessage(m, this.state, mls.emptyPskIndex, mls.acceptAll, impl);
    this.state = r.newState;
    return r;
  }
  async send(plaintext) {
    const r = await mls.createApplicationMessage(this.state, text(plaintext), impl);
    this.state = r.newState;
    return encode({ wireformat: "mls_private_message", privateMessage: r.privateMessage });
  }
  authenticator() {
    return hex(this.state.keySchedule.epochAuthenticator);
  }
  async exported() {
    return hex(await mls.mlsExporter(this.state.keySchedule.exporterSecret, "interop", text("ctx"), 32, impl));
  }
  epoch() {
    return Number(this.state.groupContext.epoch);
  }
}

async function agree(label, ours, theirs) {
  for (const o of ours) {
    const info = await o.call({ op: "info", label: "interop", context: hex(text("ctx")), length: 32 });
    for (const t of theirs) {
      check(info.epoch === t.epoch(), `${label}: ${o.name} and ${t.name} are in epoch ${t.epoch()}`);
      check(info.authenticator === t.authenticator(), `${label}: ${o.name} and ${t.name} share the epoch authenticator`);
      check(info.exported === (await t.exported()), `${label}: ${o.name} and ${t.name} export the same secret`);
    }
  }
}

async function talk(label, ours, theirs) {
  for (const t of theirs) {
    const m = await t.send(`hello from ${t.name}`);
    for (const o of ours) {
      const r = await o.call({ op: "unprotect", message: hex(m) });
      check(untext(unhex(r.plaintext)) === `hello from ${t.name}` && r.sender === t.name, `${label}: ${o.name} reads ${t.name}`);
    }
    for (const other of theirs) {
      if (other === t) continue;
      const r = await other.receive(m);
      check(r.kind === "applicationMessage", `${label}: ${other.name} reads ${t.name}`);
    }
  }
  for (const o of ours) {
    const { message } = await o.call({ op: "protect", plaintext: hex(text(`hello from ${o.name}`)) });
    for (const t of theirs) {
      const r = await t.receive(unhex(message));
      check(r.kind === "applicationMessage" && untext(r.message) === `hello from ${o.name}`, `${label}: ${t.name} reads ${o.name}`);
    }
  }
}

// Scenario 1: ts-mls creates the group and adds our member (tree handed over separately).
async function theyCreate() {
  const alice = new Theirs("alice"), charlie = new Theirs("charlie"), dave = new Theirs("dave");
  const bob = new Ours("bob");
  await bob.call({ op: "init", identity: "bob" });
  await alice.create(text("ts-mls group"));
  const { keyPackage } = await bob.call({ op: "key-package" });
  const bobKp = decode(unhex(keyPackage));
  check(bobKp.wireformat === "mls_key_package", "ts-mls decodes our key package");
  await charlie.keyPackage();
  const add = (kp) => ({ proposalType: "add", add: { keyPackage: kp } });
  let out = await alice.commit({ extraProposals: [add(bobKp.keyPackage), add(charlie.kp.publicPackage)], ratchetTreeExtension: false });
  const tree = hex(encodeRatchetTree(alice.state.ratchetTree));
  await bob.call({ op: "join", welcome: hex(out.welcome), ratchetTree: tree });
  await charlie.join(out.welcome, alice.state.ratchetTree);
  await agree("ts-mls group", [bob], [alice, charlie]);
  await talk("ts-mls group", [bob], [alice, charlie]);

  // Our member commits with a path; ts-mls members follow.
  const ours = await bob.call({ op: "commit" });
  await bob.call({ op: "handle", message: ours.commit });
  await alice.receive(unhex(ours.commit));
  await charlie.receive(unhex(ours.commit));
  await agree("after our commit", [bob], [alice, charlie]);

  // Our member proposes an add; ts-mls commits it by reference; dave joins from the Welcome.
  await dave.keyPackage();
  const { proposal } = await bob.call({ op: "propose-add", keyPackage: hex(dave.keyPackageMessage()) });
  await bob.call({ op: "handle", message: proposal });
  await alice.receive(unhex(proposal));
  await charlie.receive(unhex(proposal));
  out = await alice.commit({ ratchetTreeExtension: true });
  check(out.welcome !== null, "ts-mls commits our add proposal with a Welcome");
  await bob.call({ op: "handle", message: hex(out.commit) });
  await charlie.receive(out.commit);
  await dave.join(out.welcome);
  await agree("after the proposal by reference", [bob], [alice, charlie, dave]);

  // ts-mls removes charlie, as a public message.
  out = await alice.commit({ extraProposals: [{ proposalType: "remove", remove: { removed: 2 } }], wireAsPublicMessage: true });
  const handled = await bob.call({ op: "handle", message: hex(out.commit) });
  check(handled.advanced && !handled.removed, "our member follows ts-mls's removal");
  await dave.receive(out.commit);
  await agree("after the removal", [bob], [alice, dave]);
  await talk("after the removal", [bob], [alice, dave]);

  // A changed byte in a ts-mls commit is refused, and the genuine one still applies.
  out = await alice.commit({});
  const bad = Buffer.from(out.commit);
  bad[bad.length - 5] ^= 1;
  check((await bob.tryCall({ op: "handle", message: hex(bad) })).error !== undefined, "our member refuses a tampered commit");
  await bob.call({ op: "handle", message: hex(out.commit) });
  await dave.receive(out.commit);
  await agree("after the refused tampering", [bob], [alice, dave]);
  check((await bob.close()) === 0, "mls-interop (bob) exits cleanly");
}

// Scenario 2: our side creates the group and adds ts-mls members.
async function weCreate() {
  const carol = new Ours("carol");
  const erin = new Theirs("erin"), frank = new Theirs("frank");
  await carol.call({ op: "init", identity: "carol" });
  await carol.call({ op: "create", group: hex(text("ivra group")) });
  await erin.keyPackage();
  let out = await carol.call({ op: "commit", add: [hex(erin.keyPackageMessage())] });
  await carol.call({ op: "handle", message: out.commit });
  await erin.join(unhex(out.welcome));
  await agree("our group", [carol], [erin]);
  await talk("our group", [carol], [erin]);

  // ts-mls commits with a path.
  const theirs = await erin.commit({});
  check((await carol.call({ op: "handle", message: hex(theirs.commit) })).advanced, "our member applies ts-mls's commit");
  await agree("after ts-mls's commit", [carol], [erin]);

  // An add without a path, sent as a public message.
  await carol.call({ op: "encrypt-handshake", value: false });
  await frank.keyPackage();
  out = await carol.call({ op: "commit", add: [hex(frank.keyPackageMessage())], forcePath: false });
  await carol.call({ op: "handle", message: out.commit });
  await erin.receive(unhex(out.commit));
  await frank.join(unhex(out.welcome));
  await carol.call({ op: "encrypt-handshake", value: true });
  await agree("after an add without a path", [carol], [erin, frank]);
  await talk("three members", [carol], [erin, frank]);

  // ts-mls proposes removing frank; our member commits by reference.
  const p = await mls.createProposal(erin.state, false, { proposalType: "remove", remove: { removed: 2 } }, impl);
  erin.state = p.newState;
  const proposalBytes = encode(p.message);
  await carol.call({ op: "handle", message: hex(proposalBytes) });
  await frank.receive(proposalBytes);
  out = await carol.call({ op: "commit" });
  await carol.call({ op: "handle", message: out.commit });
  await erin.receive(unhex(out.commit));
  await agree("after ts-mls's proposal committed by us", [carol], [erin]);
  const info = await carol.call({ op: "info" });
  check(info.roster.length === 2, "the removed member is gone from our roster");
  await talk("after the removal", [carol], [erin]);
  check((await carol.close()) === 0, "mls-interop (carol) exits cleanly");
}

try {
  await theyCreate();
  await weCreate();
} catch (e) {
  failed++;
  console.log(`FAIL ${e.stack || e}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
