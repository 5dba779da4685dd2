// A 10 MB file through the real bridge, from the page of the real program (under Xvfb, driven by
// WebKitWebDriver), as ui/src/platform/fs.ts does it: on the binary road (raw bytes both ways)
// when the bridge offers it, else base64 in the page + plugin:fs|write_file, and
// plugin:fs|read_file + base64 back to bytes. Median of several runs.
// Budget: under 200 ms each way. Run through bench/bridge.sh.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, waitForPage } from '../ui/e2e-desktop/desktop';

const BUDGET_MS = 200;
const RUNS = 7;
const SIZE = 10 * 1024 * 1024;

// The file is the document on the command line (a Markdown name, which the program opens): the
// page may reach it and its folder only so.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-bridge-'));
const file = path.join(folder, 'ten-megabytes.md');
fs.writeFileSync(file, '');
const app = await launchDesktop({ args: [file] });
let failed = false;
try {
  await app.session.setScriptTimeout(60_000);
  await waitForPage(app.session);
  const times = await app.session.executeAsync<
    { write: number[]; read: number[]; encode: number[]; decode: number[]; same: boolean; road: string } | string
  >(
    `const [file, size, runs, done] = arguments;
     // The wrappers' conversions (ui/src/platform/base64.ts): the engine's own where it has them.
     function toBase64(bytes) {
       if (bytes.toBase64) return bytes.toBase64();
       let out = '';
       for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
       return btoa(out);
     }
     function fromBase64(text) {
       if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
       const bin = atob(text);
       const bytes = new Uint8Array(bin.length);
       for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
       return bytes;
     }
     (async () => {
       const bridge = window.__RIZU_INTERNALS__;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
       const write = [], read = [], encode = [], decode = [];
       let back = null;
       for (let r = 0; r < runs; r++) {
         if (bridge.invokeBinary) {
           let t = performance.now();
           await bridge.invokeBinary('plugin:fs|write_file', { path: file }, bytes);
           write.push(performance.now() - t);
           t = performance.now();
           back = await bridge.invokeBinary('plugin:fs|read_file', { path: file });
           read.push(performance.now() - t);
           encode.push(0);
           decode.push(0);
           continue;
         }
         let t = performance.now();
         const data = toBase64(bytes);
         const t1 = performance.now();
         await bridge.invoke('plugin:fs|write_file', { path: file, data });
         write.push(performance.now() - t);
         encode.push(t1 - t);
         t = performance.now();
         const text = await bridge.invoke('plugin:fs|read_file', { path: file });
         const t2 = performance.now();
         back = fromBase64(text);
         read.push(performance.now() - t);
         decode.push(performance.now() - t2);
       }
       let same = back.length === size;
       for (let i = 0; same && i < size; i++) same = back[i] === bytes[i];
       done({ write, read, encode, decode, same, road: bridge.invokeBinary ? 'binary' : 'base64' });
     })().catch((e) => done(String(e)));`,
    [file, SIZE, RUNS],
    120_000,
  );
  if (typeof times === 'string') throw new Error(times);
  if (!times.same || fs.statSync(file).size !== SIZE) throw new Error('the file did not come back whole');
  const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const write = median(times.write);
  const read = median(times.read);
  const encode = median(times.encode);
  const decode = median(times.decode);
  console.log(
    times.road === 'binary'
      ? `bridge (desktop, page to file and back, 10 MB, binary road): write ${write.toFixed(1)} ms, ` +
          `read ${read.toFixed(1)} ms; budget ${BUDGET_MS} ms each way`
      : `bridge (desktop, page to file and back, 10 MB, base64): write ${write.toFixed(1)} ms ` +
          `(base64 in the page ${encode.toFixed(1)} + bridge and fs ${(write - encode).toFixed(1)}), ` +
          `read ${read.toFixed(1)} ms (bridge and fs ${(read - decode).toFixed(1)} + base64 in the page ${decode.toFixed(1)}); ` +
          `budget ${BUDGET_MS} ms each way`,
  );
  failed = write >= BUDGET_MS || read >= BUDGET_MS;
} finally {
  await app.stop();
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 2 : 0);
