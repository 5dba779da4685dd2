// The test runner's worker channel without a reply deadline (run by npm after installing ui/).
//
// Vitest 3.2 gives every call a test worker makes to the main process (a test's result, a
// console line) 60 seconds to be answered, after which the run ends with an unhandled error,
// though every test passed. Whether the answer makes it in time depends on nothing but the
// machine: a worker whose test holds its event loop (a long render, a synchronous git run) reads
// the answer only afterwards, and on a loaded machine that takes over a minute. Vitest 4 dropped
// the deadline (its worker channel is created with `timeout: -1`; a channel that closes still
// fails the calls under way); this gives the pinned 3.2 release the same setting. A release
// that already has it is left alone, and a 3.2 release this does not recognise stops the install.
import fs from 'node:fs';
import path from 'node:path';

const dist = path.resolve(process.argv[2] ?? 'node_modules/vitest', 'dist', 'chunks');
const { version } = JSON.parse(fs.readFileSync(path.join(dist, '..', '..', 'package.json'), 'utf8'));
const MARK = 'createBirpc({ onCancel: setCancel }, {';
const SET = `${MARK}\n\t\ttimeout: -1,`;

if (!version.startsWith('3.')) process.exit(0);
const file = fs
  .readdirSync(dist)
  .map((name) => path.join(dist, name))
  .find((f) => /^rpc\..*\.js$/.test(path.basename(f)) && fs.readFileSync(f, 'utf8').includes('function createRuntimeRpc('));
const text = file && fs.readFileSync(file, 'utf8');
if (!text || text.split(MARK).length !== 2) {
  console.error(`runner-channel: vitest ${version} has no worker channel where expected; check scripts/runner-channel.mjs`);
  process.exit(1);
}
if (!text.includes(SET)) fs.writeFileSync(file, text.replace(MARK, SET));
