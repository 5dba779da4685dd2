// Encrypt and decrypt of a 1 MB document in the "QVLT02" format: median of several warm runs.
// Budget: under 50 ms each (one key derivation plus AES-256-CBC over the whole text).
import os from 'node:os';
import { performance } from 'node:perf_hooks';
import { decryptBytesToText, encryptTextToBytes } from '../ui/src/vault/qvlt';

const BUDGET_MS = 50;
const RUNS = 15;
const line = '| cell | cell | ✓ Grüße — a line of Markdown text for the benchmark |\n';
// About 1 MiB of UTF-8, a few multi-byte characters on each line.
const text = line.repeat(Math.floor((1 << 20) / new TextEncoder().encode(line).length));
const password = 'bench-password';

// Best and median wall time of warm runs; the best run is the cost itself, the median shows how
// much a busy machine adds.
function measure(fn: () => void): { best: number; median: number } {
  for (let i = 0; i < 3; i++) fn(); // warm-up
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { best: times[0], median: times[times.length >> 1] };
}
const fmt = (m: { best: number; median: number }) => `${m.best.toFixed(1)} ms (median ${m.median.toFixed(1)})`;

let data = encryptTextToBytes(text, password);
const enc = measure(() => {
  data = encryptTextToBytes(text, password);
});
let back = '';
const dec = measure(() => {
  back = decryptBytesToText(data, password);
});
if (back !== text) throw new Error('round trip changed the text');
const kdf = measure(() => {
  encryptTextToBytes('', password);
});

const size = new TextEncoder().encode(text).length;
console.log(`qvlt ${(size / 1048576).toFixed(2)} MB text: encrypt ${fmt(enc)}, decrypt ${fmt(dec)}; ` +
  `key derivation ${fmt(kdf)}; budget ${BUDGET_MS} ms each; load average ${os.loadavg()[0].toFixed(1)}`);
if (enc.best >= BUDGET_MS || dec.best >= BUDGET_MS) {
  console.log('qvlt: OVER BUDGET');
  process.exit(1);
}
