// Starts the program as WebKitWebDriver's browser and writes down how it ended.
//   node exit-record.mjs <record.json> <program> <arguments...>
// The program runs as a child of this process; when it ends, the record gets {"code": n} or
// {"signal": "SIGSEGV"}, which the desktop harness reads (a crash ends a test as a failure). The
// child is killed if this process ends first (setpriv's parent-death signal), so the program never
// outlives the driver that started it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [record, program, ...args] = process.argv.slice(2);
const child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', program, ...args], { stdio: 'inherit' });
// The program's process number (setpriv becomes the program), beside the record: the harness
// tells by it that the program has ended and its record is still to come.
if (child.pid !== undefined) fs.writeFileSync(path.join(path.dirname(record), 'pid'), String(child.pid));
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => child.kill(signal));
child.on('error', (e) => {
  fs.writeFileSync(record, JSON.stringify({ error: String(e) }));
  process.exit(127);
});
child.on('exit', (code, signal) => {
  fs.writeFileSync(record, JSON.stringify({ code, signal }));
  process.exit(code ?? 128 + (os.constants.signals[signal] ?? 0));
});
