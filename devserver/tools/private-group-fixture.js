#!/usr/bin/env node
// Runs the private-groups peer fixture on loopback until it is stopped.
// Usage: private-group-fixture.js [--port N]   (N = 0 picks a free port; the port is printed)
import { DEFAULT_GROUP_FIXTURE_PORT, createGroupFixture } from '../src/private/group_fixture.js';

const i = process.argv.indexOf('--port');
const port = i > 0 ? Number(process.argv[i + 1]) : Number(process.env.IVRA_GROUP_FIXTURE_PORT || DEFAULT_GROUP_FIXTURE_PORT);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('private-group-fixture: bad port');
  process.exit(2);
}
const fixture = createGroupFixture();
const actual = await fixture.listen(port);
console.log(`group-fixture-port ${actual}`);
const stop = () => fixture.close().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
