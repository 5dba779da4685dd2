// PNG and PDF export of a 20-page mixed document (headings, prose, lists, tables, code, display
// math and a diagram): time from the tile's click to the finished file, in chromium (the built
// interface served by `vite preview`, a download) and in the real window (build/rizurazede under
// Xvfb, the native save dialog answered by a script). Best and median of RUNS exports each.
// Run through bench/export.sh. No budget is asserted: the figures are for reading.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { pdfPageCount } from '../ui/src/export/targets';
import { launchDesktop, waitForPage, type DesktopApp } from '../ui/e2e-desktop/desktop';

const RUNS = Number(process.env.RUNS ?? 3);
const PAGES = 20;
const PORT = Number(process.env.PORT ?? 4471);

const DIAGRAM = '```mermaid\ngraph LR\n  A[Write] --> B{Review}\n  B -->|ok| C[Publish]\n  B -->|changes| A\n```\n\n';
const SECTION = [
  '## Section',
  '',
  'A paragraph of prose with **bold**, *italic*, `inline code` and a [link](https://example.com), long enough to wrap.',
  '',
  '- first item',
  '- second item with more words',
  '',
  '| Quantity | Value | Unit |',
  '|----------|------:|------|',
  '| mass     | 1.5   | kg   |',
  '| speed    | 3.0   | m/s  |',
  '',
  '$$',
  '\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}',
  '$$',
  '',
  '```ts',
  'const energy = (m: number) => m * 299_792_458 ** 2;',
  '```',
  '',
].join('\n');

// The diagram comes last, far from the view: the preview leaves it undrawn and the export draws it.
const documentOf = (sections: number) => `# Export benchmark\n\n${SECTION.repeat(sections)}${DIAGRAM}`;

const summary = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return `best ${s[0].toFixed(0)} ms, median ${s[s.length >> 1].toFixed(0)} ms`;
};

/** Sections for about PAGES pages, from the preview's height with `probe` sections. */
const sectionsFor = (probe: number, size: { width: number; height: number }) =>
  Math.max(1, Math.round((probe * PAGES) / (size.height / ((size.width * 297) / 210))));

const PREVIEW_SIZE = `const p = document.getElementById('preview-content'); return { width: p.scrollWidth, height: p.scrollHeight };`;

async function chromiumRuns(): Promise<void> {
  const root = path.resolve(__dirname, '..', 'ui');
  // RIZU_E2E_DIST serves another build of the interface than ui/dist.
  const dist = process.env.RIZU_E2E_DIST ? ['--outDir', process.env.RIZU_E2E_DIST] : [];
  const server = spawn('npx', ['vite', 'preview', '--host', '127.0.0.1', '--port', String(PORT), '--strictPort', ...dist], {
    cwd: root,
    stdio: 'ignore',
    detached: true,
  });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`http://127.0.0.1:${PORT}/`)).ok) break;
      } catch {
        if (i > 150) throw new Error('vite preview did not start');
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    const context = await browser.newContext({ acceptDownloads: true });
    await context.route('**/*', (r) => {
      const url = new URL(r.request().url());
      return ['data:', 'blob:'].includes(url.protocol) || url.hostname === '127.0.0.1' ? r.continue() : r.abort();
    });
    await context.addInitScript(() => delete (window as unknown as Record<string, unknown>).showSaveFilePicker);
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    page.on('dialog', (d) => {
      console.log(`export chromium: alert "${d.message()}"`);
      void d.accept();
    });
    await page.goto(`http://127.0.0.1:${PORT}/`);
    await page.waitForSelector('#editor-textarea');
    const setDocument = async (text: string) => {
      await page.click('#editor-textarea');
      await page.keyboard.press('Control+a');
      await page.keyboard.insertText(text);
      await page.waitForFunction(() => document.querySelector('#preview-content .mermaid'));
      await page.waitForTimeout(1500);
    };
    await setDocument(documentOf(10));
    const probe = await page.evaluate(new Function(PREVIEW_SIZE) as () => { width: number; height: number });
    await setDocument(documentOf(sectionsFor(10, probe)));
    const exportOnce = async (tile: string) => {
      await page.click('.menubar button:has-text("Exports")');
      const started = Date.now();
      const downloaded = page.waitForEvent('download');
      await page.click(`.export-tile:has-text("${tile}")`);
      await (await downloaded).path();
      return Date.now() - started;
    };
    await report('chromium', () => page.evaluate(new Function(PREVIEW_SIZE) as () => { width: number; height: number }), exportOnce);
  } finally {
    await browser.close();
    try {
      process.kill(-server.pid!, 'SIGTERM');
    } catch {
      /* gone */
    }
  }
}

async function report(where: string, measure: () => Promise<{ width: number; height: number }>, exportOnce: (tile: string) => Promise<number>) {
  const figures: string[] = [];
  for (const [label, tile] of [
    ['PNG', 'Export to PNG'],
    ['PDF', 'Export to PDF'],
  ]) {
    const times: number[] = [];
    for (let i = 0; i < RUNS; i++) times.push(await exportOnce(tile));
    figures.push(`${label} ${summary(times)}`);
  }
  // Measured after the exports, which drew the diagram.
  const size = await measure();
  console.log(
    `export ${where}: ${pdfPageCount(size.width, size.height)} pages (preview ${size.width}x${size.height} px): ${figures.join('; ')}`,
  );
}

async function desktopRuns(): Promise<void> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-bench-export-'));
  const script = path.join(dir, 'dialogs.json');
  const doc = path.join(dir, 'doc.md');
  let app: DesktopApp | undefined;
  const open = async (sections: number) => {
    await app?.stop();
    fs.writeFileSync(doc, documentOf(sections));
    fs.writeFileSync(script, JSON.stringify({ answers: [] }));
    app = await launchDesktop({ args: [doc], env: { RIZU_TEST_DIALOGS: script } });
    await waitForPage(app.session);
    await new Promise((r) => setTimeout(r, 1500));
    return app.session.execute<{ width: number; height: number }>(PREVIEW_SIZE);
  };
  try {
    const probe = await open(10);
    await open(sectionsFor(10, probe));
    let n = 0;
    const answers: { kind: string; result: string }[] = [];
    const exportOnce = async (tile: string) => {
      const s = app!.session;
      const file = path.join(dir, `out-${n++}.${tile.endsWith('PNG') ? 'png' : 'pdf'}`);
      // Each save dialog takes the next answer of the script, counted from the program's start.
      answers.push({ kind: 'save', result: file });
      fs.writeFileSync(script, JSON.stringify({ answers }));
      await s.execute(`document.querySelector('.menubar button[title="Exports"]').click();`);
      await s.waitFor('the Export dialog', () => s.execute<boolean>(`return !!document.querySelector('.export-tile');`));
      const started = Date.now();
      await s.execute(
        `Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes(arguments[0])).click();`,
        [tile],
      );
      // The file is written in one piece (temporary file, then rename).
      await s.waitFor(file, async () => fs.existsSync(file), 300_000, 20);
      return Date.now() - started;
    };
    await report('real window', () => app!.session.execute<{ width: number; height: number }>(PREVIEW_SIZE), exportOnce);
  } finally {
    await app?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  await chromiumRuns();
  if (fs.existsSync(path.resolve(__dirname, '..', process.env.BUILD ?? 'build', 'rizurazede')) || process.env.RIZU_PROGRAM) await desktopRuns();
  else console.log('export real window: build/rizurazede is not built; skipped');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
