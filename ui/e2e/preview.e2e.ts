// The live preview in chromium: diagrams, math without network, links and scrolling.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, afterEach, describe, expect, it } from 'vitest';
import { BASE_URL, launchBrowser, openApp, replaceEditorText } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { caretAtShownLine, fullLayoutProbe, syncDocument, syncProbe, watchVisibleAfterKey, type FullLayout, type SyncSample } from './syncProbes';

// The app by default; RIZU_PREVIEW_E2E_URL points the same checks at another page that wires
// an editor and the preview the same way.
const PAGE_URL = process.env.RIZU_PREVIEW_E2E_URL ?? BASE_URL;
const LOCAL = new Set([new URL(PAGE_URL).host, new URL(BASE_URL).host]);

let browser: Browser;
let context: BrowserContext;
let page: Page;
let foreignRequests: string[];
let policyViolations: string[];

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  foreignRequests = [];
  policyViolations = [];
  ({ context, page } = await openApp(browser, { url: 'about:blank' }));
  // Nothing may leave the machine: every request elsewhere is recorded and refused.
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'data:' || url.protocol === 'blob:' || LOCAL.has(url.host)) return route.continue();
    foreignRequests.push(url.href);
    return route.abort();
  });
  page.on('console', (m) => {
    if (/Content[- ]Security[- ]Policy/i.test(m.text())) policyViolations.push(m.text());
  });
  await page.goto(PAGE_URL, { timeout: HANG_LIMIT_MS });
  await page.waitForSelector('#editor-textarea');
  await page.waitForSelector('#preview-content');
});

afterEach(async () => {
  expect(policyViolations).toEqual([]);
  await context?.close();
});

const setText = (text: string) => replaceEditorText(page, text);

/**
 * Milliseconds from the last change of the text (the editor's input event, timed in the page) until
 * the preview shows a drawn diagram, and the labels of the diagrams drawn in between. Only the
 * least time is a fixed figure (the renderer's delay): on a busy machine the drawing comes later,
 * never sooner.
 */
async function timeToDiagram(text: string, expectedLabel: string): Promise<{ ms: number; drawn: string[] }> {
  await page.evaluate(() => {
    const w = window as unknown as { drawnLabels: string[]; changedAt: number; drawnWatch?: MutationObserver };
    w.drawnLabels = [];
    w.drawnWatch?.disconnect();
    w.drawnWatch = new MutationObserver(() => {
      const label = document.querySelector('#preview-content .mermaid svg')?.textContent ?? '';
      if (label && w.drawnLabels[w.drawnLabels.length - 1] !== label) w.drawnLabels.push(label);
    });
    w.drawnWatch.observe(document.getElementById('preview-content')!, { childList: true, subtree: true, characterData: true });
    // The editing surface takes plain insertions itself (no input event follows), so the change is
    // timed from whichever of the two events comes.
    for (const type of ['beforeinput', 'input']) document.addEventListener(type, () => (w.changedAt = performance.now()), { capture: true });
  });
  await setText(text);
  const drawnAt = await page.waitForFunction(
    (label) => {
      const svg = document.querySelector('#preview-content .mermaid svg');
      return svg && svg.textContent?.includes(label) ? performance.now() : false;
    },
    expectedLabel,
    { polling: 10 },
  );
  const { changedAt, drawn } = await page.evaluate(() => {
    const w = window as unknown as { drawnLabels: string[]; changedAt: number };
    return { changedAt: w.changedAt, drawn: w.drawnLabels };
  });
  return { ms: ((await drawnAt.jsonValue()) as number) - changedAt, drawn };
}

const flow = (to: string) => '# Diagram\n\n```mermaid\ngraph TD\n  Start --> ' + to + '\n```\n';

async function cycleView(): Promise<void> {
  const button = page.locator('button', { hasText: /^(Split View|Edit Mode|Preview Mode)$/ }).first();
  await button.click();
}

describe('preview in the browser', () => {
  it('draws a Mermaid block after the delay following the last change, again after an edit and a view switch', async () => {
    // Typing: a burst of changes, then the diagram follows the last one.
    for (const partial of ['```mermaid\ngraph TD\n  Start --> ', '```mermaid\ngraph TD\n  Start --> Fi']) {
      await setText(partial);
    }
    const first = await timeToDiagram(flow('First'), 'First');
    expect(first.ms).toBeGreaterThan(250);
    expect(first.drawn.at(-1)).toContain('First');

    const edited = await timeToDiagram(flow('Second'), 'Second');
    expect(edited.ms).toBeGreaterThan(250);
    expect(edited.drawn.at(-1)).toContain('Second');
    expect(edited.drawn.filter((label) => /syntax error/i.test(label))).toEqual([]);
    expect(await page.locator('#preview-content .mermaid').count()).toBe(1);

    // split -> edit only -> preview only -> split: every return draws the diagram from its source.
    for (const expectedClass of [null, 'preview-horizontal-full', 'preview-parallel']) {
      await cycleView();
      if (expectedClass === null) {
        await page.waitForSelector('#preview-content', { state: 'detached' });
        continue;
      }
      await page.waitForFunction(
        (cls) => document.querySelector(`#preview-content.${cls} .mermaid svg`)?.textContent?.includes('Second'),
        expectedClass,
      );
      const svgText = await page.locator('#preview-content .mermaid svg').first().textContent();
      expect(svgText).toContain('Second');
      expect(svgText).not.toMatch(/syntax error/i);
    }
  });

  it('draws nomnoml diagrams and typesets math with bundled fonts only', async () => {
    await setText(
      '```plantuml\n[Pirate|eyeCount: Int|raid()]->[Parrot]\n```\n\nInline $e^{i\\pi}+1=0$ and\n\n$$\n\\int_0^1 x\\,dx\n$$\n',
    );
    await page.waitForSelector('#preview-content .plantuml-diagram svg');
    expect(await page.locator('#preview-content .plantuml-diagram svg').textContent()).toContain('Pirate');
    await page.waitForSelector('#preview-content .katex-display');
    const fontsReady = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('20px KaTeX_Main') && document.fonts.check('20px KaTeX_Math');
    });
    expect(fontsReady).toBe(true);
    expect(foreignRequests).toEqual([]);
  });

  it('still renders text, math and diagrams when the rendering worker cannot run', async () => {
    // A worker script that fails as soon as it runs: the page then loads the renderer itself.
    await context.route('**/previewWorker*', (route) =>
      route.fulfill({ contentType: 'text/javascript', body: 'document.title;' }),
    );
    await page.reload();
    await page.waitForSelector('#editor-textarea');
    await setText('# Still shown $x^2$\n\n```plantuml\n[A]->[B]\n```\n');
    await page.waitForSelector('#preview-content h1 .katex');
    await page.waitForSelector('#preview-content .plantuml-diagram svg');
    expect(await page.locator('#preview-content h1').textContent()).toContain('Still shown');
    expect(foreignRequests).toEqual([]);
  });

  it('never navigates away when a preview link is clicked', async () => {
    const filler = Array.from({ length: 80 }, (_, i) => `Line ${i}`).join('\n\n');
    const text = `[outside](https://example.org/page) [relative](notes.md) [script](javascript:alert(1))\n\nSee the note[^1].\n\n${filler}\n\n[^1]: The note.\n`;
    await setText(text);
    await page.waitForSelector('#preview-content a[data-footnote-ref]');
    const url = page.url();
    for (const name of ['relative', 'script']) {
      await page.locator('#preview-content a', { hasText: name }).click();
    }
    await page.locator('#preview-content a', { hasText: 'outside' }).click({ modifiers: [] });
    await page.locator('#preview-content a[data-footnote-ref]').click();
    await page.waitForTimeout(200);
    expect(page.url()).toBe(url);
    // the editor lays out only the lines in sight: its whole text is read from its view
    const editorText = await page.$eval('#editor-textarea', (el) => (el as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());
    expect(editorText).toBe(text);
    const noteVisible = await page.evaluate(() => {
      const preview = document.getElementById('preview-content')!;
      const note = preview.querySelector('li[id^="user-content-fn-"]')!;
      const top = note.getBoundingClientRect().top - preview.getBoundingClientRect().top;
      return preview.scrollTop > 0 && top >= -2 && top < preview.clientHeight;
    });
    expect(noteVisible).toBe(true);
  });

  it('follows the editor scroll position within 2 px, far parts rendered as they come near, to the bottom', async () => {
    const text = Array.from({ length: 600 }, (_, i) => `Paragraph ${i} with some words.`).join('\n\n');
    await setText(text);
    // 600 blocks stand in ten runs; those far below the view wait as empty boxes.
    await page.waitForFunction(() => document.querySelectorAll('#preview-content > [data-run]').length === 10);
    await page.waitForTimeout(200);
    expect(await page.locator('#preview-content > .preview-pending').count()).toBeGreaterThan(0);
    expect(await page.locator('#preview-content').textContent()).not.toContain('Paragraph 300 ');
    for (const fraction of [0.5, 0.25, 1]) {
      const { expected, actual, shown } = await page.evaluate(async ({ f, limitMs }) => {
        const editor = document.getElementById('editor-textarea')!.closest('.cm-scroller') as HTMLElement;
        const preview = document.getElementById('preview-content')!;
        editor.scrollTop = f * (editor.scrollHeight - editor.clientHeight);
        const look = () => {
          const ratio = editor.scrollTop / (editor.scrollHeight - editor.clientHeight);
          // What the preview shows is rendered text, not a waiting box.
          const middle = preview.getBoundingClientRect();
          const hit = document.elementFromPoint(middle.left + 30, middle.top + middle.height / 2);
          return {
            expected: ratio * (preview.scrollHeight - preview.clientHeight),
            actual: preview.scrollTop,
            shown: hit?.closest('.preview-pending') ? 'waiting box' : 'text',
          };
        };
        // The preview follows and fills in on its own time: looked at until it has, or only a
        // hang explains it.
        const end = Date.now() + limitMs;
        for (;;) {
          await new Promise((r) => setTimeout(r, 50));
          const now = look();
          if ((Math.abs(now.actual - now.expected) <= 2 && now.shown === 'text') || Date.now() > end) return now;
        }
      }, { f: fraction, limitMs: HANG_LIMIT_MS });
      expect(Math.abs(actual - expected)).toBeLessThanOrEqual(2);
      expect(shown).toBe('text');
    }
    const bottom = await page.evaluate(() => {
      const preview = document.getElementById('preview-content')!;
      const last = [...preview.querySelectorAll('p')].find((p) => p.textContent?.startsWith('Paragraph 599'));
      return {
        atEnd: preview.scrollHeight - preview.clientHeight - preview.scrollTop,
        lastInView: !!last && last.getBoundingClientRect().bottom <= preview.getBoundingClientRect().bottom,
      };
    });
    expect(bottom.atEnd).toBeLessThanOrEqual(2);
    expect(bottom.lastInView).toBe(true);
  });

  it('lands where a full render would at 25, 50 and 90 % of a long document, and shows an edit typed there', async () => {
    const text = syncDocument(100 * 1024);
    await setText(text);
    // The preview has taken the whole text once its last paragraph shows at the bottom.
    const last = text.trimEnd().split('\n').at(-1)!;
    await page.waitForFunction((line) => {
      const preview = document.getElementById('preview-content')!;
      preview.scrollTop = preview.scrollHeight;
      return preview.textContent?.includes(line);
    }, last);
    await settled((s) => `${s.scrollHeight}`);
    const layout = await page.evaluate(fullLayoutProbe);
    for (const fraction of [0.25, 0.5, 0.9]) {
      await page.evaluate((f) => {
        const editor = document.getElementById('editor-textarea')!.closest('.cm-scroller') as HTMLElement;
        editor.scrollTop = f * (editor.scrollHeight - editor.clientHeight);
      }, fraction);
      const sample = await settled((s) => `${s.scrollTop} ${s.scrollHeight}`, layout);
      expect(sample.ratio).toBeCloseTo(fraction, 1);
      expect(Math.abs(sample.distance), `at ${fraction * 100} %`).toBeLessThanOrEqual(4);

      // A word typed into a line the preview shows (one in the editor's view too where there is
      // one) shows there.
      const marker = `Zq${fraction * 100}x`;
      expect((await page.evaluate(caretAtShownLine, 'preview' as const)).from).not.toBe('none');
      await page.evaluate(watchVisibleAfterKey, { text: marker, limitMs: HANG_LIMIT_MS });
      await page.keyboard.type(` ${marker}`);
      const shownAfter = await page.waitForFunction(() => {
        const ms = (window as unknown as { visibleAfterKey: number | null }).visibleAfterKey;
        return ms === null ? false : { ms };
      });
      expect(((await shownAfter.jsonValue()) as { ms: number }).ms, `edit at ${fraction * 100} % shown`).toBeGreaterThanOrEqual(0);
    }
  });
});

/**
 * Polls the preview's place against the full render until what `key` reads of it holds still over
 * half a second with no waiting box in view; gives the last sample.
 */
async function settled(key: (sample: SyncSample) => string, layout: FullLayout = { runs: [] }): Promise<SyncSample> {
  const end = Date.now() + HANG_LIMIT_MS;
  let last = '';
  let same = 0;
  for (;;) {
    const sample = await page.evaluate(syncProbe, layout);
    const now = key(sample);
    same = now === last && !sample.waiting ? same + 1 : 0;
    last = now;
    if (same >= 5) return sample;
    if (Date.now() > end) throw new Error(`the preview did not hold still (last: ${now})`);
    await page.waitForTimeout(100);
  }
}
