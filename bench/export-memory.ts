// One PDF export of a 100 KB document in the real window (build/rizurazede under Xvfb, driven
// through WebDriver; the native save dialog answered by a script): how long it takes, the web
// process's anonymous memory at its peak, and the process's PSS and anonymous memory before the
// export and once settled after it (sampled every second until it moved less than 2 % over 5 s).
// EXPORTS sets how many exports follow each other (default 2). RIZU_PROGRAM runs another build
// (a baseline). Run through bench/export-memory.sh; no budget is asserted.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, waitForPage, webProcessOf, type DesktopApp } from '../ui/e2e-desktop/desktop';
import { startupDocument } from './startup-document.mjs';
import { settled, smapsMb } from './web-memory';

const EXPORTS = Number(process.env.EXPORTS ?? 2);
const memory = (pid: string) => `PSS ${smapsMb(pid).toFixed(0)} MB, anonymous ${smapsMb(pid, 'Anonymous').toFixed(0)} MB`;

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-bench-export-'));
  const doc = path.join(dir, 'notes.md');
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(doc, startupDocument(102_400));
  fs.writeFileSync(script, JSON.stringify({ answers: [] }));
  const answers: { kind: string; result: string }[] = [];
  let app: DesktopApp | undefined;
  try {
    app = await launchDesktop({ args: [doc], env: { RIZU_TEST_DIALOGS: script } });
    const s = app.session;
    await s.setScriptTimeout(120_000);
    await waitForPage(s);
    await s.waitFor('the preview', () => s.execute<boolean>("return !!document.querySelector('#preview-content h2');"), 60_000);
    const web = webProcessOf(app);
    if (!web) throw new Error('no web process');
    await settled(web);
    console.log(`before: ${memory(web)}`);
    for (let n = 1; n <= EXPORTS; n++) {
      const file = path.join(dir, `out-${n}.pdf`);
      answers.push({ kind: 'save', result: file });
      fs.writeFileSync(script, JSON.stringify({ answers }));
      const started = Date.now();
      await s.execute(`document.querySelector('.menubar button[title="Exports"]').click();`);
      await s.waitFor('the Export dialog', () => s.execute<boolean>(`return !!document.querySelector('.export-tile');`));
      await s.execute(`Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes('Export to PDF')).click();`);
      let peak = 0;
      await s.waitFor(file, async () => {
        peak = Math.max(peak, smapsMb(web, 'Anonymous'));
        return fs.existsSync(file);
      }, 900_000, 200);
      const seconds = (Date.now() - started) / 1000;
      await s.waitFor('the Export dialog to close', async () => !(await s.execute<boolean>("return !!document.querySelector('[role=dialog]');")));
      await settled(web);
      console.log(`export ${n}: ${seconds.toFixed(1)} s, ${(fs.statSync(file).size / 1e6).toFixed(1)} MB written, peak anonymous ${peak.toFixed(0)} MB; settled after: ${memory(web)}`);
    }
  } finally {
    await app?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
