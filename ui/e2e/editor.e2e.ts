// The editor pane in the browser: table and list assistance typed with real keys, the context
// menu, and, as a property over random sequences of real input events (typing, handled keys, the
// surface's own undo and redo, cut, paste, drag and drop, a replacement made by the browser's own
// editing, input-method composition), the document always equals the text the pane shows.
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { BASE_URL, launchBrowser, openApp } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let harness: string;
beforeAll(async () => {
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'editor-harness.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  });
  harness = out.outputFiles[0].text;
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const EDITOR = '#editor-textarea';

// What the pane shows, read from the page as a user sees it: its lines, and the caret as an offset.
function editorState(page: Page) {
  return page.$eval(EDITOR, (el) => {
    const lines = [...el.querySelectorAll('.cm-line')];
    const value = lines.map((l) => l.textContent).join('\n');
    const offsetOf = (node: Node | null, at: number) => {
      let before = 0;
      for (const line of lines) {
        if (line.contains(node)) {
          const range = document.createRange();
          range.setStart(line, 0);
          range.setEnd(node!, at);
          return before + range.toString().length;
        }
        before += (line.textContent ?? '').length + 1;
      }
      return -1;
    };
    const sel = getSelection()!;
    const a = offsetOf(sel.anchorNode, sel.anchorOffset);
    const b = offsetOf(sel.focusNode, sel.focusOffset);
    return { value, caret: Math.min(a, b), end: Math.max(a, b) };
  });
}

async function settled(page: Page, value: string) {
  await page.waitForFunction(
    ([sel, v]) => [...document.querySelectorAll(`${sel} .cm-line`)].map((l) => l.textContent).join('\n') === v,
    [EDITOR, value] as const,
  );
  return editorState(page);
}

describe('editor pane in the browser', () => {
  it('re-formats a table row on "|", adds a row on Enter and moves by cell on Tab', async () => {
    const { context, page } = await openApp(browser);
    await page.click(EDITOR);
    await page.keyboard.type('| Name | Age');
    await page.keyboard.type('|');
    expect(await settled(page, '| Name | Age |')).toMatchObject({ caret: 14, end: 14 });

    await page.keyboard.press('Enter');
    const withRow = '| Name | Age |\n|      |     |';
    expect(await settled(page, withRow)).toMatchObject({ caret: 17 });
    await page.keyboard.type('Al');
    expect((await settled(page, '| Name | Age |\n| Al     |     |')).caret).toBe(19);

    await page.keyboard.press('Tab');
    await vi.waitFor(async () =>
      expect(await editorState(page)).toMatchObject({ value: '| Name | Age |\n| Al     |     |', caret: 26 }),
    );
    await context.close();
  });

  it('continues a dash list and a quote on Enter', async () => {
    const { context, page } = await openApp(browser);
    await page.click(EDITOR);
    await page.keyboard.type('- one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('> said');
    await page.keyboard.press('Enter');
    await page.keyboard.type('more');
    expect(await settled(page, '- one\n- two\n> said   \n> more')).toMatchObject({ caret: 28 });
    await context.close();
  });

  it('Cut puts the selection on the clipboard and removes it; the menu closes on Escape and on typing', async () => {
    const { context, page } = await openApp(browser, { permissions: ['clipboard-read', 'clipboard-write'] });
    await page.click(EDITOR);
    await page.keyboard.type('keep CUT keep');
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowLeft');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowLeft');
    const box = (await page.locator(EDITOR).boundingBox())!;
    const menu = page.locator('.context-menu-container');
    // the pane's right-click handler with "CUT" selected (a real right click may move the caret)
    const openMenu = () =>
      page.$eval(EDITOR, (el, [x, y]) => {
        el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
      }, [box.x + 20, box.y + 40] as const);
    await openMenu();
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    await openMenu();
    await page.locator('.context-menu-item', { hasText: 'Cut' }).hover();
    await page.mouse.down();
    await page.mouse.up();
    expect(await settled(page, 'keep  keep')).toMatchObject({ caret: 5 });
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('CUT');
    await expect.poll(() => menu.count()).toBe(0);
    await openMenu();
    await page.keyboard.type('x');
    await expect.poll(() => menu.count()).toBe(0);
    expect(await settled(page, 'keep x keep')).toMatchObject({ caret: 6 });
    await context.close();
  });
});

// A small seeded generator, so a failing sequence can be run again.
function random(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

type Step = (page: Page) => Promise<void>;

const WORDS = ['- item', '> quote', '| a | b', 'plain words', 'x', '😀', '\t', 'two\nlines'];

function steps(pick: (n: number) => number): Array<[string, Step]> {
  const word = () => WORDS[pick(WORDS.length)];
  return [
    ['type', (p) => p.keyboard.type(word().replace(/[\t\n]/g, ' '))],
    ['Enter', (p) => p.keyboard.press('Enter')],
    ['Tab', (p) => p.keyboard.press('Tab')],
    ['pipe', (p) => p.keyboard.type('|')],
    ['Backspace', (p) => p.keyboard.press('Backspace')],
    ['Delete', (p) => p.keyboard.press('Delete')],
    ['move', (p) => p.keyboard.press(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'][pick(6)])],
    ['select', (p) => p.keyboard.press(['Shift+ArrowLeft', 'Shift+Home', 'Shift+ArrowUp', 'Control+a'][pick(4)])],
    ['undo', (p) => p.keyboard.press('Control+z')],
    ['redo', (p) => p.keyboard.press('Control+Shift+z')],
    ['cut', (p) => p.keyboard.press('Control+x')],
    ['copy', (p) => p.keyboard.press('Control+c')],
    ['paste', (p) => p.keyboard.press('Control+v')],
    // A drop of text at a point of the pane, as dragging from elsewhere delivers it.
    [
      'drop',
      (p) =>
        p.$eval(
          EDITOR,
          (el, text) => {
            const r = el.getBoundingClientRect();
            const data = new DataTransfer();
            data.setData('text/plain', text);
            const at = { clientX: r.left + 30, clientY: r.top + 8, bubbles: true, cancelable: true, dataTransfer: data };
            el.dispatchEvent(new DragEvent('dragover', at));
            el.dispatchEvent(new DragEvent('drop', at));
          },
          word(),
        ),
    ],
    // The browser's own editing replacing the selection, as a spelling replacement does.
    ['replace', (p) => p.evaluate((text) => void document.execCommand('insertText', false, text), word())],
    // An input method: a composition that is updated and then committed.
    [
      'compose',
      async (p) => {
        const cdp = await p.context().newCDPSession(p);
        await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 });
        await cdp.send('Input.imeSetComposition', { text: 'nih', selectionStart: 3, selectionEnd: 3 });
        await cdp.send('Input.insertText', { text: '你好' });
        await cdp.detach();
      },
    ],
  ];
}

async function openHarness(): Promise<Page> {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: BASE_URL });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  const page = await context.newPage();
  const url = `${BASE_URL}editor-harness.html`;
  await page.route(url, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><div id="harness"></div>' }));
  await page.goto(url);
  await page.addScriptTag({ content: harness });
  await page.click(EDITOR);
  return page;
}

// After the surface has taken the event in (it reads changes made by the browser on its next turn).
async function documentAndShown(page: Page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  const { value } = await editorState(page);
  const doc = await page.evaluate(() => (window as unknown as { editorDocument(): string }).editorDocument());
  return { doc, value };
}

describe('the document is the text shown', () => {
  it('after the key-handled edits that once left the document behind', async () => {
    const page = await openHarness();
    await page.keyboard.type('abc');
    await page.keyboard.press('Tab');
    for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Tab');
    expect(await documentAndShown(page)).toEqual({ doc: 'abc    ', value: 'abc    ' });
    await page.context().close();
  });

  it.each([
    ['a key over the whole text', ['Control+a'], 'Z', 'Z'],
    ['a key over a selection from offset 1 to the end', ['Control+Home', 'ArrowRight', 'Control+Shift+End'], 'Z', 'oZ'],
    ['a key over the last line', ['Control+End', 'Shift+Home'], 'Z', 'one\nZ'],
    ['an input method inserting a leading line feed into an empty text', ['Control+a', 'Backspace'], '\nabc', '\nabc'],
    ['an input method inserting at the end', ['Control+End'], '\nabc', 'one\ntwo\nabc'],
  ])('is exactly what was typed: %s', async (_name, select, typed, expected) => {
    const page = await openHarness();
    await page.keyboard.type('one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    for (const key of select) await page.keyboard.press(key);
    if (typed.length === 1) await page.keyboard.type(typed);
    else {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.insertText', { text: typed });
      await cdp.detach();
    }
    expect(await documentAndShown(page)).toEqual({ doc: expected, value: expected });
    await page.context().close();
  });

  it('after each kind of input: composition, drop, a replacement by the browser, paste, undo of the surface', async () => {
    const page = await openHarness();
    const all = Object.fromEntries(steps(() => 0));
    await page.keyboard.type('- a');
    await page.keyboard.press('Enter');
    await all.compose(page); // 你好
    expect(await documentAndShown(page)).toEqual({ doc: '- a\n- 你好', value: '- a\n- 你好' });
    await all.drop(page); // "- item" dropped into the first line
    const dropped = await documentAndShown(page);
    expect(dropped.doc).toBe(dropped.value);
    expect(dropped.value).toMatch(/^- a?- item/);
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    await all.replace(page); // "- item" in place of the line of the drop
    const replaced = await documentAndShown(page);
    expect(replaced.doc).toBe(replaced.value);
    expect(replaced.value).toBe('- item\n- 你好');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+x');
    expect(await documentAndShown(page)).toEqual({ doc: '', value: '' });
    await page.keyboard.press('Control+v');
    await page.keyboard.press('Control+v');
    const twice = replaced.value + replaced.value;
    expect(await documentAndShown(page)).toEqual({ doc: twice, value: twice });
    await page.keyboard.press('Control+z');
    expect(await documentAndShown(page)).toEqual({ doc: replaced.value, value: replaced.value });
    await page.context().close();
  });

  it.each([1, 2, 3])('after every step of a random sequence of input events (seed %i)', async (seed) => {
    const page = await openHarness();
    const pick = random(seed);
    const all = steps(pick);
    const done: string[] = [];
    for (let i = 0; i < 40; i++) {
      const [name, step] = all[pick(all.length)];
      done.push(name);
      await step(page);
      const { doc, value } = await documentAndShown(page);
      expect({ steps: done.join(' '), doc }).toEqual({ steps: done.join(' '), doc: value });
    }
    await page.context().close();
  });
});
