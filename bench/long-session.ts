// A long editing session in the real window (build/rizurazede under Xvfb, driven through
// WebDriver): keys typed into a 100 KB document, the preview following them, the dialogs of the
// bars opened and closed in turn, and an export every few minutes (PDF unless EXPORT names another
// tile: PNG, TXT, Markdown; the native save dialog
// answered by a script). The web process's PSS is taken once the window has settled after the
// first minute and again at the end (sampled every second until it moved less than 2 % over 5 s),
// and printed with their ratio and how much the document grew meanwhile; beside it the process's
// anonymous memory, which other WebKit processes starting or ending do not move (PSS splits the
// pages of shared libraries among the processes that map them).
//   MINUTES=60 EXPORT_EVERY=5 EXPORT=PDF bash bench/long-session.sh
// Run through bench/long-session.sh. No budget is asserted: the figures are for reading.
import fs from 'node:fs';
import path from 'node:path';
import { driverCall, type Session } from '../ui/e2e-desktop/driver';
import { dialogOpen, openDocumentWindow, type DocumentWindow } from './document-window';
import { settled, smapsMb } from './web-memory';

const MINUTES = Number(process.env.MINUTES ?? 60);
const EXPORT_EVERY_MS = Number(process.env.EXPORT_EVERY ?? 5) * 60_000;
const EXPORT = process.env.EXPORT ?? 'PDF';
const EXTENSION: Record<string, string> = { PDF: 'pdf', PNG: 'png', TXT: 'txt', Markdown: 'md' };
const ESCAPE = '\uE00C';
const END = '\uE010';

// The bars' buttons that open a dialog, visited in turn.
const OPENERS = ['File', 'Exports', 'Tasks', 'Formatting', 'Insert', 'Images', 'Tables', 'Footnotes', 'Extra', 'Templates', 'Icons'];
const BAR_BUTTON = `return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button'))
  .find((b) => b.title === arguments[0] || b.textContent.trim() === arguments[0]) ?? null;`;
const pressKey = (s: Session, key: string) =>
  driverCall('POST', `${s.server}/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function main() {
  let window: DocumentWindow | undefined;
  try {
    window = await openDocumentWindow('rizu-bench-long-');
    const { session: s, web, dir } = window;

    const started = Date.now();
    let exports = 0;
    let lastExport: number | null = null;
    let nextExport = started + EXPORT_EVERY_MS;
    let opener = 0;
    let keys = 0;
    let first: { pss: number; anon: number; keys: number } | null = null;
    const end = started + MINUTES * 60_000;
    await s.click(await s.findElement('#editor-textarea .cm-line'));
    while (Date.now() < end) {
      // A line typed at the end of the document, then the preview shows it.
      await pressKey(s, END);
      const word = `edit${keys}`;
      await s.typeKeys(` ${word}`);
      keys += word.length + 1;
      await s.waitFor('the typed word in the preview', () =>
        s.execute<boolean>('return document.getElementById("preview-content").textContent.includes(arguments[0]);', [word]),
      );
      // A dialog opened and closed.
      const name = OPENERS[opener++ % OPENERS.length];
      const button = await s.waitFor(`the ${name} button`, () => s.execute<Record<string, string> | null>(BAR_BUTTON, [name]));
      await s.click(Object.values(button!)[0]);
      await s.waitFor(`the dialog of ${name}`, () => dialogOpen(s));
      await pressKey(s, ESCAPE);
      await s.waitFor(`the dialog of ${name} to close`, async () => !(await dialogOpen(s)));
      if (Date.now() >= nextExport) {
        const file = path.join(dir, `out-${exports++}.${EXTENSION[EXPORT] ?? 'out'}`);
        await window.exportTo(`Export to ${EXPORT}`, file);
        fs.rmSync(file, { force: true });
        lastExport = Date.now();
        nextExport += EXPORT_EVERY_MS;
        await s.click(await s.findElement('#editor-textarea .cm-line'));
      }
      if (!first && Date.now() - started >= 60_000) {
        first = { pss: await settled(web), anon: smapsMb(web, 'Anonymous'), keys };
        console.log(
          `after the first minute: web process ${first.pss.toFixed(0)} MB settled (anonymous ${first.anon.toFixed(0)}), ${keys} characters typed`,
        );
      }
      await sleep(200);
    }
    if (!first) throw new Error('MINUTES is under one minute: nothing to compare');
    const last = { pss: await settled(web), anon: smapsMb(web, 'Anonymous'), keys };
    const minutes = ((Date.now() - started) / 60_000).toFixed(1);
    // An export ends by giving back the page's compiled code, which typing then builds up again:
    // an end just after an export reads lower than one minutes later.
    const sinceExport = lastExport === null ? '' : `, the last ${((Date.now() - lastExport) / 60_000).toFixed(1)} minutes before`;
    console.log(
      `after ${minutes} minutes (${keys} keys, ${opener} dialogs, ${exports} exports${sinceExport}): web process ${last.pss.toFixed(0)} MB settled (anonymous ${last.anon.toFixed(0)})`,
    );
    console.log(
      `end against the first minute: ${((last.pss / first.pss) * 100).toFixed(0)} % (${(last.pss - first.pss).toFixed(0)} MB; anonymous ${((last.anon / first.anon) * 100).toFixed(0)} %; the document grew ${((last.keys - first.keys) / 1024).toFixed(1)} KB)`,
    );
  } finally {
    await window?.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
