// The theme and language templates saved through the native save dialog write the exact files.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let app: DesktopApp;
let script: string;
let themeFile: string;
let languageFile: string;

beforeAll(async () => {
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-templates-'));
  script = path.join(dir, 'dialogs.json');
  themeFile = path.join(dir, 'my-theme.css');
  languageFile = path.join(dir, 'to-translate.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'save', result: themeFile }, { kind: 'save', result: languageFile }] }));
  app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await app?.stop();
  if (script) fs.rmSync(path.dirname(script), { recursive: true, force: true });
});

async function clickBadge(tile: string, card: string) {
  const s = app.session;
  await s.execute(`document.querySelector('button[title="File"]').click();`);
  await s.waitFor('the File dialog', () => s.execute<boolean>(`return !!document.querySelector('.file-tile');`));
  await s.execute(
    `Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes(arguments[0])).click();`,
    [tile],
  );
  // The card's badge is pressed once it is drawn; a card of a dialog still closing does not count.
  await s.waitFor(`the card ${card}`, () =>
    s.execute<boolean>(
      `const badge = Array.from(document.querySelectorAll('.theme-card')).find((c) => c.isConnected && c.textContent.includes(arguments[0]))?.querySelector('.theme-badge-template');
       if (badge) badge.click();
       return !!badge;`,
      [card],
    ),
  );
}

const savedMessages = () => fs.readFileSync(`${script}.log`, 'utf8').match(/Template saved successfully!/g)?.length ?? 0;

it('saves the default theme and the English table as templates', async () => {
  await clickBadge('Select Theme', 'Default');
  await app.session.waitFor('the theme template and its message', async () => fs.existsSync(themeFile) && savedMessages() === 1);
  const served = fs.readFileSync(path.resolve(__dirname, '..', 'dist', 'themes', 'default.css'), 'utf8');
  expect(fs.readFileSync(themeFile, 'utf8')).toBe(served);

  await app.session.execute(`document.querySelector('.theme-close').click();`);
  await clickBadge('Select Language', 'English');
  await app.session.waitFor('the language template and its message', async () => fs.existsSync(languageFile) && savedMessages() === 2);
  const english = JSON.parse(fs.readFileSync(path.resolve(__dirname, '..', 'src', 'locales', 'en.json'), 'utf8'));
  expect(fs.readFileSync(languageFile, 'utf8')).toBe(JSON.stringify(english, null, 4));

  const asked = fs.readFileSync(`${script}.log`, 'utf8');
  expect(asked).toContain('rizurazede_template_theme.css');
  expect(asked).toContain('rizurazede_template_en.json');
});
