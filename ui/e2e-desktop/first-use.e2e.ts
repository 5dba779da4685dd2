// What a new user meets first in the real program: a report with emoji and a chart next to it,
// readable text in the bars, dialogs, toasts and menus.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { contrastProbe, emojiColourProbe, inPage, type ContrastPair } from '../e2e/probes';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

// A 4 by 4 red PNG.
const CHART_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==',
  'base64',
);

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-first-use-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

async function start(args: string[] = []): Promise<Session> {
  app = await launchDesktop({ args });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app.session;
}

describe('a report in the real window', () => {
  it('shows emoji in colour and the chart beside the report without asking the page server for it', async () => {
    const report = path.join(dir, 'report.md');
    fs.writeFileSync(report, '# Report :rocket:\n\nAll done :tada:\n\n![chart](chart.png)\n\n![again](./chart.png)\n');
    fs.writeFileSync(path.join(dir, 'chart.png'), CHART_PNG);
    const s = await start([report]);
    await s.waitFor('the chart read from the folder', () =>
      s.execute<boolean>(
        `const imgs = Array.from(document.querySelectorAll('#preview-content img'));
         return imgs.length === 2 && imgs.every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth === 4);`,
      ),
    );
    for (const glyph of ['🚀', '🎉']) {
      const sample = await s.execute<{ coloured: number; font: string } | null>(inPage(emojiColourProbe), [glyph]);
      expect(sample, glyph).not.toBeNull();
      expect(sample!.coloured, `${glyph} drawn with ${sample!.font}`).toBeGreaterThan(100);
    }
    // The program logs each request that ends at its fallback page.
    expect(app!.driver.log()).not.toMatch(/no asset for \/(\.\/)?chart\.png/);
  });

  it('keeps every text of the bars, the dialogs they open, toasts and the context menu at 4.5:1 or more', async () => {
    const s = await start();
    await s.waitFor('the editor', () => s.execute<boolean>("return !!document.getElementById('editor-textarea');"));
    const measure = (scope: string, skip: string) => s.execute<ContrastPair[]>(inPage(contrastProbe), [{ scope, skip }]);
    const PANES = '#editor-textarea, #preview-content';
    const surfaces: { surface: string; pairs: ContrastPair[] }[] = [];
    surfaces.push({ surface: 'bars', pairs: await measure('#root', `${PANES}, .modal-overlay, .toast-container`) });

    // Each button of the two rows that opens a dialog, pressed as a mouse does; its dialog is measured
    // once it has come in. The history, view and side-panel buttons open none, nor do the answers of
    // the analytics question (its banner comes in with its own chunk, sooner or later).
    const openers = await s.execute<string[]>(
      `return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button'))
         .filter((b) => !b.closest('.analytics-consent-banner'))
         .map((b) => b.textContent.trim())
         .filter((t) => t && !/^(Undo|Redo|Split View|Edit Mode|Preview Mode|RoroDivoz|KevoAI|KevoTeam)$/.test(t));`,
    );
    const settled = () =>
      s.waitFor('the animations to end', () =>
        s.execute<boolean>("return document.getAnimations().every((a) => a.playState !== 'running');"),
      );
    for (const opener of openers) {
      await s.execute(
        `const b = Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button'))
           .find((x) => x.textContent.trim() === arguments[0]);
         if (!b) return;
         for (const type of ['mousedown', 'mouseup', 'click']) b.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));`,
        [opener],
      );
      await s.waitFor(`the dialog of ${opener}`, () => s.execute<boolean>("return !!document.querySelector('.modal-overlay');"));
      await settled();
      surfaces.push({ surface: `dialog of ${opener}`, pairs: await measure('.modal-overlay', '') });
      await s.execute(
        `const o = document.querySelector('.modal-overlay');
         if (o) o.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));`,
      );
      await s.waitFor('the dialog to close', () => s.execute<boolean>("return !document.querySelector('.modal-overlay');"));
    }

    // A toast (Save with no file open), and the editor's context menu.
    await s.execute(
      `const t = document.getElementById('editor-textarea'); t.focus();
       t.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));`,
    );
    await s.waitFor('a toast', () => s.execute<boolean>("return !!document.querySelector('.toast');"));
    await settled();
    surfaces.push({ surface: 'toasts', pairs: await measure('.toast-container', '') });
    await s.execute(
      `const t = document.getElementById('editor-textarea'); const r = t.getBoundingClientRect();
       t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 20 }));`,
    );
    await s.waitFor('the context menu', () => s.execute<boolean>(`return !!document.querySelector('[class*="context-menu"]');`));
    surfaces.push({ surface: 'context menu', pairs: await measure('[class*="context-menu"]', '') });

    expect(surfaces.some((x) => x.surface.startsWith('dialog of File'))).toBe(true);
    expect(surfaces.find((x) => x.surface === 'toasts')!.pairs.length).toBeGreaterThan(0);
    const poor = surfaces.flatMap((x) =>
      x.pairs.filter((p) => p.ratio < 4.5).map((p) => `${x.surface}: "${p.text}" ${p.colour} on ${p.background} = ${p.ratio} (${p.where})`),
    );
    expect(poor).toEqual([]);
  });
});
