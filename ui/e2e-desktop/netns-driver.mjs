// Runs inside a fresh network namespace (started as `unshare --net -- node netns-driver.mjs
// <socket> <port> <driver>`): brings the loopback device up, so that the driver and the program it
// starts reach each other over 127.0.0.1 as usual, starts the WebDriver server on <port> there,
// and hands every connection made to the Unix socket <socket> (a file, reachable from outside the
// namespace) on to that port. Nothing but loopback exists in here.
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';

const [socketPath, port, program] = process.argv.slice(2);

const up = spawnSync('ip', ['link', 'set', 'lo', 'up'], { stdio: 'inherit' });
if (up.status !== 0) {
  console.error('netns-driver: the loopback device could not be brought up');
  process.exit(1);
}

const driver = spawn(program, [`--port=${port}`, '--host=local'], { stdio: 'inherit' });
driver.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    driver.kill(signal);
  });
}

net
  .createServer((outside) => {
    const inside = net.connect(Number(port), '127.0.0.1');
    outside.pipe(inside);
    inside.pipe(outside);
    outside.on('error', () => inside.destroy());
    inside.on('error', () => outside.destroy());
  })
  .listen(socketPath);
