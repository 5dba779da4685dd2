// A repository scan started from the KevoAI panel in the real program, against the AI host's
// stand-in: while the scan layer covers the window, the panel stays above it and usable, and a
// trusted click on its own "Cancel Scan" stops the scan as the layer's Cancel does.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startAIStandin, type AIStandin } from '../../tests/standins/ai.mjs';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';

let app: DesktopApp;
let ai: AIStandin;
let root: string;
let release: () => void = () => {};

beforeAll(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-scan-cancel-'));
  ai = await startAIStandin();
  // The first request is held until the test lets it go: the scan is under way while it waits.
  const held = new Promise<void>((resolve) => (release = resolve));
  ai.respond = async (req) => {
    if (ai.requests.indexOf(req) === 0) await held;
    return `summary of ${req.userPrompt.length} characters`;
  };
  const home = path.join(root, 'home');
  fs.mkdirSync(path.join(home, '.rizurazede'), { recursive: true });
  fs.writeFileSync(
    path.join(home, '.rizurazede', 'kevoai-config.env'),
    `KEVOAI_AGENT=Ollama\nKEVOAI_HOST=${ai.url}\nKEVOAI_MODEL=standin\nKEVOAI_API_KEY=\n`,
  );
  const repo = path.join(root, 'repo');
  fs.mkdirSync(repo);
  for (let i = 1; i <= 6; i++) fs.writeFileSync(path.join(repo, `part${i}.md`), `# Part ${i}\n\nText ${i}.\n`);
  fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n');
  const env = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
  const git = (...args: string[]) => execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.org', ...args], { cwd: repo, env });
  git('init', '-q', '-b', 'main');
  git('add', '.');
  git('commit', '-q', '-m', 'first');
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify({ answers: [] }));
  app = await launchDesktop({ args: [path.join(repo, 'notes.md')], env: { HOME: home, RIZU_TEST_DIALOGS: dialogs } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
}, 4 * HANG_LIMIT_MS);

afterAll(async () => {
  release();
  await app?.stop();
  await ai?.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

/**
 * A trusted click on the first element matching `css` whose text is `text`, once there is one and
 * nothing else is drawn over its middle (the panel slides in, the notices fade in).
 */
async function clickText(s: Session, css: string, text: string): Promise<void> {
  const found = await s.waitFor(`"${text}" on top`, () =>
    s.execute<Record<string, string> | null>(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
       if (!el) return null;
       const box = el.getBoundingClientRect();
       return el.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)) ? el : null;`,
      [css, text],
    ),
  );
  await s.click(Object.values(found!)[0]);
}

const toasts = (s: Session) => s.execute<string[]>("return [...document.querySelectorAll('.toast')].map((t) => t.textContent.trim());");

it("a click on the panel's Cancel Scan stops the scan: the layer goes and no request follows", async () => {
  const s = app.session;
  await s.waitFor('the repository opened', async () => (await toasts(s)).some((t) => t.includes('Opened file from Git repository')));
  await clickText(s, '.menubar button', 'KevoAI');
  await s.waitFor('the configuration read', () => s.execute<boolean>("return !!document.querySelector('.kevoai-config-status');"));
  await s.waitFor('the panel in place', () =>
    s.execute<boolean>("return Math.round(document.querySelector('.kevoai-panel').getBoundingClientRect().right) === window.innerWidth;"),
  );
  // The notices of the start would cover the prompt.
  await clickText(s, '.kevoai-panel button', 'Clear Toasts');
  await s.waitFor('the notices gone', async () => (await toasts(s)).length === 0);
  await s.click(await s.findElement('.kevoai-prompt'));
  await s.typeKeys('Describe the project');
  await clickText(s, '.kevoai-action', 'Documenting Repo');
  await s.waitFor('the scan layer and the first request', async () =>
    ai.requests.length > 0 && (await s.execute<boolean>("return !!document.querySelector('.kevoai-scan-overlay');")),
  );

  // The panel is drawn above the layer where the button is, and nothing in it is inert.
  expect(
    await s.execute<boolean>(
      `const button = [...document.querySelectorAll('.kevoai-panel button')].find((b) => b.textContent.trim() === 'Cancel Scan');
       const box = button.getBoundingClientRect();
       return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === button && !button.closest('[inert]');`,
    ),
  ).toBe(true);

  const before = ai.requests.length;
  await clickText(s, '.kevoai-panel button', 'Cancel Scan');
  release();
  await s.waitFor('"Scan cancelled."', async () => (await toasts(s)).some((t) => t.includes('Scan cancelled.')));
  await s.waitFor('the layer gone', async () => !(await s.execute<boolean>("return !!document.querySelector('.kevoai-scan-overlay');")));
  expect(await s.execute<string>("return document.querySelector('.kevoai-status-message')?.textContent ?? '';")).toBe('Scan cancelled.');
  expect(ai.requests.length).toBe(before);
});
