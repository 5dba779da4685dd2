// One PDF export of a 100 KB document in the real window (build/rizurazede under Xvfb, driven
// through WebDriver; the native save dialog answered by a script): how long it takes, the web
// process's anonymous memory at its peak, and the process's PSS and anonymous memory before the
// export and once settled after it (sampled every second until it moved less than 2 % over 5 s).
// EXPORTS sets how many exports follow each other (default 2). RIZU_PROGRAM runs another build
// (a baseline). Run through bench/export-memory.sh; no budget is asserted.
import fs from 'node:fs';
import path from 'node:path';
import { openDocumentWindow, type DocumentWindow } from './document-window';
import { settled, smapsMb } from './web-memory';

const EXPORTS = Number(process.env.EXPORTS ?? 2);
const memory = (pid: string) => `PSS ${smapsMb(pid).toFixed(0)} MB, anonymous ${smapsMb(pid, 'Anonymous').toFixed(0)} MB`;

async function main() {
  let window: DocumentWindow | undefined;
  try {
    window = await openDocumentWindow('rizu-bench-export-');
    const { web, dir } = window;
    await settled(web);
    console.log(`before: ${memory(web)}`);
    for (let n = 1; n <= EXPORTS; n++) {
      const file = path.join(dir, `out-${n}.pdf`);
      const started = Date.now();
      let peak = 0;
      let seconds = 0;
      await window.exportTo('Export to PDF', file, () => {
        peak = Math.max(peak, smapsMb(web, 'Anonymous'));
        seconds = (Date.now() - started) / 1000;
      });
      await settled(web);
      console.log(`export ${n}: ${seconds.toFixed(1)} s, ${(fs.statSync(file).size / 1e6).toFixed(1)} MB written, peak anonymous ${peak.toFixed(0)} MB; settled after: ${memory(web)}`);
    }
  } finally {
    await window?.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
