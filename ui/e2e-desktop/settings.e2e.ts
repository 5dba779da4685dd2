// The KevoAI API hosting settings in the real program: the dialog opens on the record stored in
// ~/.rizurazede, and Save, pressed the moment it can be pressed, writes what the dialog shows, never
// the defaults over the stored key.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';

const STORED = 'KEVOAI_AGENT=Gemini\nKEVOAI_HOST=http://models.test:8080\nKEVOAI_MODEL=gemini-x\nKEVOAI_API_KEY=kept-key-123\n';

let dir: string;
let app: DesktopApp | undefined;
beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-settings-'));
});
afterAll(async () => {
  await app?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

describe('KevoAI API hosting settings', () => {
  it('open on the stored record; an immediate Save keeps the stored key', async () => {
    const config = path.join(dir, '.rizurazede', 'kevoai-config.env');
    fs.mkdirSync(path.dirname(config), { recursive: true });
    fs.writeFileSync(config, STORED);
    app = await launchDesktop({ env: { HOME: dir } });
    const s = app.session;
    await waitForPage(s);
    await s.waitFor('the File button', () => s.execute<boolean>(`return !!document.querySelector('.help-menubar-btn[title="File"]');`));

    // The page presses Save the moment the dialog lets it, and notes what the fields showed then.
    await s.execute(
      `window.__pressed = null;
       const observer = new MutationObserver(() => {
         const save = Array.from(document.querySelectorAll('.kevoai-config-modal button')).find((b) => b.textContent === 'Save Config');
         if (!save || save.disabled || window.__pressed) return;
         const modal = document.querySelector('.kevoai-config-modal');
         window.__pressed = {
           agent: modal.querySelector('select').value,
           model: modal.querySelector('input[placeholder="ministral-3:3b"]').value,
           key: modal.querySelector('input[type="password"]').value,
         };
         observer.disconnect();
         save.click();
       });
       observer.observe(document.body, { childList: true, subtree: true, attributes: true });
       document.querySelector('.help-menubar-btn[title="File"]').click();`,
    );
    await s.waitFor('the File dialog', () => s.execute<boolean>(`return !!document.querySelector('.file-tile');`));
    await s.execute(
      `Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes('KevoAI API Hosting')).click();`,
    );
    await s.waitFor('the saved toast', () =>
      s.execute<boolean>(
        `return Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.includes('API Config natively saved to'));`,
      ),
    );
    expect(await s.execute('return window.__pressed;')).toEqual({ agent: 'Gemini', model: 'gemini-x', key: 'kept-key-123' });
    expect(fs.readFileSync(config, 'utf8')).toBe(STORED);
  });
});
