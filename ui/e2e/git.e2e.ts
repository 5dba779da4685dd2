// KevoGit in Chromium against the loopback `git http-backend` (Basic authentication, CORS):
// clone -> master password -> credentials -> edit -> Save & Stage -> commit -> push, then the
// system git checks the commit and its content; a push the server refuses shows its error and the
// commit stays.
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { commitFiles, runGit, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';
import { launchBrowser, openApp } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const USER = 'ann';
const PASS = 'browser-token';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-git-e2e-'));
const root = path.join(tmp, 'srv');
let server: GitStandIn;
let browser: Browser;

const git = (cwd: string, ...args: string[]) => runGit(tmp, cwd, ...args);
const commitElsewhere = (bare: string, file: string) => commitFiles(tmp, bare, { [file]: `${file}\n` }, `Add ${file}`);

beforeAll(async () => {
  fs.mkdirSync(root);
  const bare = path.join(root, 'notes.git');
  git(root, 'init', '-q', '--bare', '-b', 'main', bare);
  commitElsewhere(bare, 'README.md');
  server = await startGitServer({ root, user: USER, password: PASS, mode: 'all' });
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

async function gitTile(page: Page, title: string): Promise<void> {
  await page.click('button[title="Git Operations"]');
  await page.locator('.git-modal .git-tile-title').getByText(title, { exact: true }).click();
}

const toast = (page: Page, text: string) => page.getByText(text, { exact: false }).first().waitFor({ timeout: HANG_LIMIT_MS });

describe('KevoGit in the browser', () => {
  it('clones with new credentials, saves, stages, commits and pushes; a refused push keeps the commit', async () => {
    const bare = path.join(root, 'notes.git');
    const { context, page } = await openApp(browser);
    // The loopback server answers cross-origin requests itself: no CORS proxy.
    await page.evaluate(() => localStorage.setItem('rizurazede_git_cors_proxy', ''));
    await page.reload();

    await gitTile(page, 'Clone Repository');
    await page.fill('.clone-modal input >> nth=0', server.url('notes.git'));
    await page.fill('.clone-modal input >> nth=1', 'work');
    await page.click('.clone-modal button.primary');
    await page.getByRole('button', { name: 'Setup Credentials' }).click();
    await page.fill('.master-password-modal input >> nth=0', 'master-password');
    await page.fill('.master-password-modal input >> nth=1', 'master-password');
    await page.click('.master-password-modal button.primary');
    await page.fill('.git-credentials-modal input[placeholder="your-git-username"]', USER);
    await page.fill('.git-credentials-modal input[placeholder="your-access-token"]', PASS);
    await page.click('.git-credentials-modal button.primary');
    await page.locator('.file-browser-modal li', { hasText: 'README.md' }).dblclick();
    await toast(page, 'Opened: README.md');
    expect(await page.evaluate(() => localStorage.getItem('rizurazede_git_credentials'))).not.toContain(PASS);

    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Edited in the browser\n');
    await gitTile(page, 'Save & Stage');
    await toast(page, 'Saved and staged: README.md');
    await gitTile(page, 'Commit');
    await page.fill('.commit-modal input', 'Edit from the browser');
    await page.click('.commit-modal button.primary');
    await toast(page, 'Successfully pushed changes!');
    expect(git(bare, 'log', '-1', '--format=%s|%an')).toBe('Edit from the browser|RizuRazede User\n');
    expect(git(bare, 'show', 'main:README.md')).toContain('Edited in the browser');
    git(bare, 'fsck', '--strict');
    await page.locator('.git-status-indicator', { hasText: 'Up to date' }).waitFor();

    commitElsewhere(bare, 'theirs.md');
    await page.click('.cm-content');
    await page.keyboard.type('Second edit\n');
    await gitTile(page, 'Save & Stage');
    await toast(page, 'Saved and staged: README.md');
    await gitTile(page, 'Commit');
    await page.fill('.commit-modal input', 'Refused edit');
    await page.click('.commit-modal button.primary');
    await toast(page, "Push rejected: Remote has changes you don't have. Please Pull first.");
    expect(git(bare, 'log', '-1', '--format=%s')).toBe('Add theirs.md\n');
    await gitTile(page, 'View History');
    expect(await page.locator('.git-history-list li').first().textContent()).toContain('Refused edit');
    await context.close();
  });
});
