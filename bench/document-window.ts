// The real window (build/rizurazede under Xvfb, driven through WebDriver) with the 100 KB bench
// document open and its preview shown, the native save dialog answered by a script, and the
// exports the benchmarks run through the Export dialog.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, waitForPage, webProcessOf, type DesktopApp } from '../ui/e2e-desktop/desktop';
import type { Session } from '../ui/e2e-desktop/driver';
import { startupDocument } from './startup-document.mjs';

export interface DocumentWindow {
  session: Session;
  /** The pid of the page's process. */
  web: string;
  /** A temporary folder, removed by close(). */
  dir: string;
  /**
   * Runs the Export dialog's tile `tile` ("Export to PDF", ...), the save dialog answering `file`;
   * `waiting` is called while the file is not there yet. Resolves once the file is written and the
   * dialog closed.
   */
  exportTo(tile: string, file: string, waiting?: () => void): Promise<void>;
  close(): Promise<void>;
}

export const dialogOpen = (s: Session) => s.execute<boolean>("return !!document.querySelector('[role=dialog]');");

export async function openDocumentWindow(prefix: string): Promise<DocumentWindow> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const doc = path.join(dir, 'notes.md');
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(doc, startupDocument(102_400));
  fs.writeFileSync(script, JSON.stringify({ answers: [] }));
  const answers: { kind: string; result: string }[] = [];
  let app: DesktopApp | undefined;
  const close = async () => {
    await app?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    app = await launchDesktop({ args: [doc], env: { RIZU_TEST_DIALOGS: script } });
    const s = app.session;
    await s.setScriptTimeout(120_000);
    await waitForPage(s);
    await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('#editor-textarea .cm-line');"));
    await s.waitFor('the preview', () => s.execute<boolean>("return !!document.querySelector('#preview-content h2');"), 60_000);
    const web = webProcessOf(app);
    if (!web) throw new Error('no web process');
    const exportTo = async (tile: string, file: string, waiting?: () => void) => {
      answers.push({ kind: 'save', result: file });
      fs.writeFileSync(script, JSON.stringify({ answers }));
      await s.execute(`document.querySelector('.menubar button[title="Exports"]').click();`);
      await s.waitFor('the Export dialog', () => s.execute<boolean>(`return !!document.querySelector('.export-tile');`));
      await s.execute(`Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes(arguments[0])).click();`, [tile]);
      await s.waitFor(file, async () => {
        waiting?.();
        return fs.existsSync(file);
      }, 900_000, 50);
      await s.waitFor('the Export dialog to close', async () => !(await dialogOpen(s)));
    };
    return { session: s, web, dir, exportTo, close };
  } catch (err) {
    await close();
    throw err;
  }
}
