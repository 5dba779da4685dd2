// What the user reads when something they asked for is refused or waits on an answer, in the real
// window with real keys and clicks (xdotool), the program started on a document as a user starts
// it. A Save As onto a place the program never writes (a folder on PATH, git's own settings file)
// writes nothing and says why in the interface language, naming the file and the file the
// document still is; the next Ctrl+S writes that file. In a German window the question before an
// import over unsaved text, its buttons and its notice, and KevoAI's message about an agent it
// cannot reach, are German. The save and open dialogs are answered by the dialog stand-in.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { makeDocx, para } from '../src/import/testing/docx';
import { homeEnv, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { realWindow, withText, type RealWindow } from './xinput';

const DOC = '# Todo\n';

// The text the editor shows, line by line (the documents are short enough to be laid out whole).
const editorText = (s: Session) =>
  s.execute<string>(`return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`);

let app: DesktopApp | undefined;
let home: string;
let script: string;
const at = (...parts: string[]) => path.join(home, ...parts);

beforeEach(() => {
  home = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-words-'));
  fs.writeFileSync(at('todo.md'), DOC);
  script = at('dialogs.json');
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
  fs.rmSync(home, { recursive: true, force: true });
});

/** The program started on ~/todo.md with this test's home, ~/bin first on PATH, the dialogs answered in turn. */
async function start(answers: Array<{ kind: string; result: unknown }>): Promise<{ s: Session; x: RealWindow }> {
  fs.writeFileSync(script, JSON.stringify({ answers }));
  // The data and cache folders stay the launcher's own, by which the real window is found.
  const { XDG_DATA_HOME: _data, XDG_CACHE_HOME: _cache, ...userEnv } = homeEnv(home);
  app = await launchDesktop({
    args: [at('todo.md')],
    env: { ...userEnv, RIZU_TEST_DIALOGS: script },
  });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await s.waitFor('todo.md in the editor', async () => (await editorText(s)) === DOC);
  return { s, x: await realWindow(app, s) };
}

const dialogLog = (): Array<{ kind: string }> =>
  fs.existsSync(`${script}.log`) ? fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];

/** Every notice shown from now on, in order (a notice may be replaced before it is read). */
async function watchNotices(s: Session) {
  await s.execute(
    `window.__notices = [];
     const seen = (n) => { if (n instanceof Element) for (const el of [n, ...n.querySelectorAll('.toast')]) if (el.matches('.toast')) window.__notices.push({ type: el.className, text: el.textContent.trim() }); };
     new MutationObserver((records) => { for (const r of records) r.addedNodes.forEach(seen); }).observe(document.body, { childList: true, subtree: true });`,
  );
  return () => s.execute<Array<{ type: string; text: string }>>('return window.__notices;');
}

/** xdotool's names of the keys that type `text`. */
const keysOf = (text: string) =>
  [...text].map((c) => ({ ' ': 'space', '.': 'period', '@': 'at', '-': 'minus', '/': 'slash', '\n': 'Return' })[c] ?? c);

/** Picks a language as a user does: File, then Select Language, then its card. */
async function pickLanguage(x: RealWindow, card: string) {
  await x.click('the File button', 'return document.querySelector(".help-menubar-btn[title=\\"File\\"]");');
  await x.click('the Select Language tile', withText('.file-tile'), ['Select Language']);
  await x.click(`the ${card} card`, withText('.theme-card'), [card]);
}

/** Types at the end of the document with real keys. */
async function typeAtEnd(s: Session, x: RealWindow, text: string) {
  await x.click('the editor', 'return document.querySelector(".cm-content");');
  await s.waitFor('the caret in the editor', () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');"));
  x.key('ctrl+End', ...keysOf(text));
  await s.waitFor('the typed text', async () => (await editorText(s)).endsWith(text));
}

it.each([
  {
    place: 'a folder on PATH',
    target: () => at('bin', 'notes.md'),
    language: 'German (DE)',
    exports: 'Exporte',
    saveAs: 'Speichern unter',
    said: (target: string) => [
      `In „${target}“ wurde nichts geschrieben: aus diesem Ordner werden Programme gestartet (er steht in PATH)`,
      `Das Dokument ist weiterhin „${at('todo.md')}“: Speichern schreibt dorthin.`,
    ],
  },
  {
    place: "git's own settings file",
    target: () => at('.gitconfig'),
    language: null,
    exports: 'Exports',
    saveAs: 'Save As',
    said: (target: string) => [
      `Nothing was written to "${target}": it is one of git's own settings files, which RizuRazede never writes.`,
      `The document is still "${at('todo.md')}": Save writes there.`,
    ],
  },
])('Save As onto $place says why and keeps the document where it was; Ctrl+S writes that file', async ({ target, language, exports, saveAs, said }) => {
  fs.mkdirSync(at('bin'));
  fs.writeFileSync(at('.gitconfig'), '[core]\n\tautocrlf = false\n');
  const refused = target();
  const before = fs.existsSync(refused) ? fs.readFileSync(refused, 'utf8') : null;
  const { s, x } = await start([{ kind: 'save', result: refused }]);
  if (language) await pickLanguage(x, language);
  const notices = await watchNotices(s);
  await typeAtEnd(s, x, 'more');

  await x.click('the Exports button', "return Array.from(document.querySelectorAll('.fixed-menubar-btn')).find((b) => b.title === arguments[0]) ?? null;", [exports]);
  await x.click(`the ${saveAs} tile`, withText('.export-tile'), [saveAs]);
  const failure = await s.waitFor('the notice of the refused write', async () => (await notices()).find((n) => n.type.includes('error')));
  for (const part of said(refused)) expect(failure!.text).toContain(part);
  expect(dialogLog().map((d) => d.kind)).toEqual(['save']);
  expect(fs.existsSync(refused) ? fs.readFileSync(refused, 'utf8') : null).toBe(before);
  expect(await s.title()).toBe('todo.md - RizuRazede');

  x.key('ctrl+s');
  await s.waitFor('the edit in todo.md', async () => fs.readFileSync(at('todo.md'), 'utf8') === `${DOC}more`);
  expect(fs.existsSync(refused) ? fs.readFileSync(refused, 'utf8') : null).toBe(before);
});

it('in a German window the question before an import over unsaved text and KevoAI\'s unreachable agent speak German', async () => {
  fs.writeFileSync(at('words.docx'), await makeDocx(para('Imported words')));
  // An agent on this computer that is not running: a port nothing listens on.
  const port = await new Promise<number>((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(free));
    });
  });
  fs.mkdirSync(at('.rizurazede'));
  fs.writeFileSync(at('.rizurazede', 'kevoai-config.env'), `KEVOAI_AGENT=Ollama\nKEVOAI_HOST=http://127.0.0.1:${port}\nKEVOAI_MODEL=m\nKEVOAI_API_KEY=\n`, {
    mode: 0o600,
  });
  const { s, x } = await start([{ kind: 'open', result: at('words.docx') }]);
  await pickLanguage(x, 'German (DE)');
  const notices = await watchNotices(s);
  await typeAtEnd(s, x, 'unsaved');

  await x.click('the Extra button', withText('.menubar-bottom button'), ['Extra']);
  await x.click('the Import Docx tile', withText('.auto-modal button'), ['Docx importieren']);
  const question = await s.waitFor('the question', () =>
    s.execute<{ title: string; message: string; buttons: string[] } | null>(
      `const q = document.querySelector('.modal-dialog');
       return q && { title: q.querySelector('h2, h3').textContent.trim(), message: q.querySelector('p').textContent.trim(),
                     buttons: Array.from(q.querySelectorAll('button'), (b) => b.textContent.trim()) };`,
    ),
  );
  expect(question).toEqual({
    title: 'Dokument ersetzen?',
    message: 'Das Dokument hat ungespeicherte Änderungen. Durch den importierten Text ersetzen? Die ungespeicherten Änderungen gehen verloren.',
    buttons: ['Abbrechen', 'Ersetzen'],
  });
  await x.click('Abbrechen', withText('.modal-dialog button'), ['Abbrechen']);
  await s.waitFor('the notice', async () =>
    (await notices()).some((n) => n.text.includes('Der Import wurde nicht übernommen; das Dokument ist unverändert.')),
  );
  expect(await editorText(s)).toBe(`${DOC}unsaved`);

  await x.click('the KevoAI button', withText('.help-menubar-btn'), ['KevoAI']);
  // The panel slides in: it is clicked once it stands at the window's edge.
  await s.waitFor('the panel in place', () =>
    s.execute<boolean>("const p = document.querySelector('.kevoai-panel-open'); return !!p && Math.abs(p.getBoundingClientRect().right - window.innerWidth) < 1;"),
  );
  // Clicked until it holds the focus: the panel takes clicks once its content has loaded.
  const prompt = 'return document.querySelector(".kevoai-panel-open textarea");';
  await s.waitFor('the prompt focused', async () => {
    await x.click('the prompt', prompt);
    return s.execute<boolean>("return document.activeElement === document.querySelector('.kevoai-panel-open textarea');");
  });
  x.key(...keysOf('a list'));
  await s.waitFor('the typed prompt', () => s.execute<boolean>("return document.querySelector('.kevoai-panel-open textarea').value === 'a list';"));
  await x.click('the first action', 'return document.querySelector(".kevoai-panel-open .kevoai-action");');
  const where = `http://127.0.0.1:${port}`;
  const failure = await s.waitFor('the error', async () => (await notices()).find((n) => n.type.includes('error')));
  expect(failure!.text).toContain(`KevoAI error: Ollama unter ${where} ist nicht erreichbar — läuft es? (Datei → APIConfig legt den Agenten fest)`);
});
