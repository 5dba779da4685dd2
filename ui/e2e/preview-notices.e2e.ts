// What the preview says of its own work, in chromium: that it is working while its renderer is on
// a part that takes long, which lines it left out and after how long, that the document itself is
// not changed; and text past the nesting bound stays in the pane.
import { beforeEach, expect, it } from 'vitest';
import { appPagePerTest, replaceEditorText } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const current = appPagePerTest();
let page: ReturnType<typeof current>;
beforeEach(() => {
  page = current();
});

it('shows that it is working on a part it cannot render, then names its one line, the time waited and that the document is unchanged', async () => {
  // Within the bounds, but the parser would take minutes over it: the part is left out.
  const stuck = 'x ' + '<!-- '.repeat(50_000);
  const text = `Keep me\n\n${stuck}\n\nAfter the part.`;
  // When the working sign and the notice first show, from the moment the text is put in.
  await page.evaluate(() => {
    const w = window as unknown as { seen: { working: number | null; notice: number | null }; start: number };
    w.seen = { working: null, notice: null };
    w.start = performance.now();
    const look = () => {
      const preview = document.querySelector('#preview-content')!;
      if (w.seen.working === null && preview.querySelector('.preview-working')) w.seen.working = performance.now() - w.start;
      if (w.seen.notice === null && preview.querySelector('.preview-limits')) w.seen.notice = performance.now() - w.start;
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await replaceEditorText(page, text);
  await page.waitForFunction(() => document.querySelector('#preview-content .preview-limits') !== null, null, { timeout: 3 * HANG_LIMIT_MS });
  const seen = await page.evaluate(() => (window as unknown as { seen: { working: number | null; notice: number } }).seen);
  expect(seen.working, 'the working sign, before the notice').not.toBeNull();
  expect(seen.working!).toBeLessThan(seen.notice);

  const notice = (await page.textContent('#preview-content .preview-limits'))!;
  const said = /^Line 3 is left out of the preview: it could not be rendered within (\d+) seconds\. The document itself is unchanged; the rest is shown\.$/.exec(notice);
  expect(said, notice).not.toBeNull();
  // The time it names is the time the preview worked on the part: no more than passed until the
  // notice, and most of it (the rest went to starting workers and rendering the other lines).
  const seconds = Number(said![1]);
  expect(seconds).toBeLessThanOrEqual(Math.ceil(seen.notice / 1000));
  expect(seconds).toBeGreaterThan(seen.notice / 1000 / 2);

  await page.waitForFunction(() => {
    const preview = document.querySelector('#preview-content')!;
    return preview.querySelector('.preview-working') === null && [...preview.querySelectorAll('p')].some((p) => p.textContent === 'After the part.');
  });
  expect(await page.textContent('#preview-content > p')).toBe('Keep me');
});

it('wraps text past the nesting bound within the pane, as other text', async () => {
  const words = 'past the bound '.repeat(60).trim();
  await replaceEditorText(page, `Keep me\n\n${'>'.repeat(120)} ${words}`);
  await page.waitForFunction(() => document.querySelector('#preview-content .preview-limits')?.textContent?.includes('nested deeper than 32 levels'));
  const box = await page.evaluate(() => {
    const pane = document.querySelector('#preview-content')!.getBoundingClientRect();
    let deepest: Element | null = document.querySelector('#preview-content blockquote');
    while (deepest?.querySelector(':scope > blockquote')) deepest = deepest.querySelector(':scope > blockquote');
    const text = deepest!.querySelector(':scope > p')!;
    const range = document.createRange();
    range.selectNodeContents(text);
    const lines = [...range.getClientRects()];
    return {
      pane: { left: pane.left, right: pane.right },
      left: Math.min(...lines.map((r) => r.left)),
      right: Math.max(...lines.map((r) => r.right)),
      height: text.getBoundingClientRect().height,
      lineHeight: parseFloat(getComputedStyle(text).lineHeight) || 20,
    };
  });
  expect(box.left, 'the text starts inside the pane').toBeGreaterThanOrEqual(box.pane.left);
  expect(box.right, 'the text ends inside the pane').toBeLessThanOrEqual(box.pane.right + 1);
  // A readable width: the words wrap over lines, not one word a line down a sliver.
  expect(box.right - box.left).toBeGreaterThan((box.pane.right - box.pane.left) / 3);
  expect(box.height).toBeGreaterThan(box.lineHeight);
});
