// Programs opened side by side, each on an X display of its own, as a test with many rounds of
// real input may open them: each program's keys and clicks go to its own window, each key once.
import { afterAll, expect, it } from 'vitest';
import { editorText, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { startScreen, type Screen } from './screen';
import { realWindow } from './xinput';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const apps: DesktopApp[] = [];
const screens: Screen[] = [];
afterAll(async () => {
  await Promise.all(apps.map((a) => a.stop()));
  for (const s of screens) s.stop();
});

/** Opens the program on a display of its own with the caret in the editor. */
async function openOnOwnScreen() {
  const screen = await startScreen(1920, 1080);
  screens.push(screen);
  const app = await launchDesktop({ env: { DISPLAY: screen.display } });
  apps.push(app);
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('.cm-content');"));
  const x = await realWindow(app, s);
  await x.click('the editor', "return document.querySelector('.cm-content');");
  return { s, x };
}

/** Opens the program on a display of its own, types the key three times and gives the editor's text. */
async function typeOnOwnScreen(key: string): Promise<string> {
  const { s, x } = await openOnOwnScreen();
  x.key(key, key, key);
  await s.waitFor('the keys in the editor', async () => (await editorText(s)).includes(key.repeat(3)));
  return editorText(s);
}

it('two programs on two displays each take their own keys', async () => {
  const [q, z] = await Promise.all([typeOnOwnScreen('q'), typeOnOwnScreen('z')]);
  expect(q).toContain('qqq');
  expect(q).not.toContain('z');
  expect(z).toContain('zzz');
  expect(z).not.toContain('q');
});

// A key's release that comes late (xdotool or the server kept off the CPU on a loaded machine)
// must not type the key again: the displays repeat no key. Held here well past the repeat delay
// a server that repeats keys has (660 ms unless set).
it('a key held down on a display of the tests types once', async () => {
  const { s, x } = await openOnOwnScreen();
  x.play('keydown h', 'sleep 2', 'keyup h', 'key period');
  await s.waitFor('the keys in the editor', async () => (await editorText(s)).includes('.'));
  expect(await editorText(s)).toBe('h.');
});
