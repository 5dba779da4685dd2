// Another file's text over the current file, in the real window with real keys and clicks: after
// File → Open Markdown and File → Open TXT the Markdown file stays where Save writes, and Ctrl+S
// asks before its own content is replaced. Cancel writes nothing; Replace writes the text, and the
// saves after it ask no more. The open dialogs are answered by the dialog stand-in.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchWithDialogs, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { realWindow, withText } from './xinput';

const DOC = '# Doc\n\nIts own words, which must survive a Cancel.\n';
const TXT = 'Words of the text file.\nA second line.\n';

let app: DesktopApp;

// The text the editor shows, line by line (the documents are short enough to be laid out whole).
const editorText = (s: Session) =>
  s.execute<string>(`return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`);

let dir: string;
let doc: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-other-text-'));
  fs.mkdirSync(path.join(dir, 'docs'));
  doc = path.join(dir, 'docs', 'doc.md');
  const txt = path.join(dir, 'docs', 'x.txt');
  fs.writeFileSync(doc, DOC);
  fs.writeFileSync(txt, TXT);
  app = await launchWithDialogs(dir, [doc, txt].map((result) => ({ kind: 'open', result })));
});

afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

it('Open Markdown, Open TXT, Ctrl+S asks; Cancel leaves the file as it was, Replace writes the text', async () => {
  const s = app.session;
  // Every question and notice that shows, in order.
  await s.execute(
    `window.__shown = { questions: [], notices: [] };
     new MutationObserver((records) => {
       for (const r of records) for (const n of r.addedNodes) {
         if (!(n instanceof Element)) continue;
         for (const el of [n, ...n.querySelectorAll('*')]) {
           if (el.matches('.modal-dialog')) window.__shown.questions.push(el.querySelector('p').textContent);
           if (el.matches('.toast-message')) window.__shown.notices.push(el.textContent.trim());
         }
       }
     }).observe(document.body, { childList: true, subtree: true });`,
  );
  const shown = () => s.execute<{ questions: string[]; notices: string[] }>('return window.__shown;');
  const questionOpen = () => s.execute<boolean>("return !!document.querySelector('.modal-dialog');");
  const x = await realWindow(app, s);
  const fileCommand = async (tile: string) => {
    await x.click('the File button', withText('.menubar button'), ['File']);
    await x.click(`the ${tile} tile`, withText('.file-tile'), [tile]);
  };

  await fileCommand('Open Markdown');
  await s.waitFor('doc.md in the editor', async () => (await editorText(s)) === DOC);
  await fileCommand('Open TXT');
  await s.waitFor("the text file's words in the editor", async () => (await editorText(s)) === TXT);
  expect(await s.title()).toBe('doc.md - RizuRazede');

  x.key('ctrl+s');
  await s.waitFor('the question', questionOpen);
  expect((await shown()).questions).toEqual(['Save the text of x.txt into doc.md? Its content will be replaced.']);
  expect(await s.execute<string[]>("return Array.from(document.querySelectorAll('.modal-dialog button'), (b) => b.textContent.trim());")).toEqual([
    'Cancel',
    'Replace',
  ]);
  await x.click('Cancel', withText('.modal-dialog button'), ['Cancel']);
  await s.waitFor('the question to go', async () => !(await questionOpen()));
  expect(fs.readFileSync(doc, 'utf8')).toBe(DOC);
  expect((await shown()).notices).not.toContain('File saved successfully!');
  expect(await editorText(s)).toBe(TXT);

  x.key('ctrl+s');
  await s.waitFor('the question again', questionOpen);
  await x.click('Replace', withText('.modal-dialog button'), ['Replace']);
  await s.waitFor('the text written', async () => fs.readFileSync(doc, 'utf8') === TXT);
  await s.waitFor('the saved notice', async () => (await shown()).notices.includes('File saved successfully!'));

  // Said once: the next save writes at once.
  x.key('ctrl+s');
  await s.waitFor('a second saved notice', async () => (await shown()).notices.filter((n) => n === 'File saved successfully!').length === 2);
  expect((await shown()).questions).toHaveLength(2);
  expect(fs.readFileSync(doc, 'utf8')).toBe(TXT);
});
