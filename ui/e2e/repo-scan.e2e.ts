// The documentation action's browser scan over a repository folder in the browser's private file
// system (OPFS): what reaches the agent.
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { BASE_URL, launchBrowser } from './browser';

let browser: Browser;
let bundle: string;
const HARNESS_URL = `${BASE_URL}repo-scan-harness.html`;

beforeAll(async () => {
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'repo-scan-harness.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    loader: { '.css': 'empty' },
    define: { 'process.env.NODE_ENV': '"production"', 'import.meta.env': '{}' },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  browser = await launchBrowser();
}, 60_000);
afterAll(async () => {
  await browser?.close();
});

it('sends no file that a nested ignore file or .git/info/exclude excludes, nor anything inside a .git folder', async () => {
  const context = await browser.newContext();
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  await page.route(HARNESS_URL, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><p>scan</p>' }));
  await page.goto(HARNESS_URL);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addScriptTag({ content: bundle });
  expect(errors).toEqual([]);
  const files: Record<string, string> = {
    '.git/HEAD': 'ref: refs/heads/main\n',
    '.git/config': '[remote "origin"]\n\turl = https://u:TOKEN-ROOT@example.org/x.git\n',
    '.git/info/exclude': 'local.env\n',
    '.gitignore': '*.log\n',
    'readme.md': '# Project\n',
    'debug.log': 'SECRET-ROOT-IGNORE\n',
    'local.env': 'SECRET-EXCLUDE\n',
    'src/.gitignore': 'secret.ts\n',
    'src/app.ts': 'export const app = 1;\n',
    'src/secret.ts': 'SECRET-NESTED-IGNORE\n',
    'src/deep/secret.ts': 'SECRET-NESTED-DEEPER\n',
    'vendor/lib/.git/config': '[remote "origin"]\n\turl = https://u:TOKEN-NESTED@example.org/y.git\n',
    'vendor/lib/readme.md': 'SECRET-NESTED-REPO\n',
  };
  const sent = await page.evaluate(async (files) => {
    const root = await navigator.storage.getDirectory();
    const repo = await root.getDirectoryHandle(`repo-${Date.now()}`, { create: true });
    for (const [p, text] of Object.entries(files)) {
      const parts = p.split('/');
      let dir = repo;
      for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
      const w = await (await dir.getFileHandle(parts.at(-1)!, { create: true })).createWritable();
      await w.write(text);
      await w.close();
    }
    const prompts: string[] = [];
    const scan = (window as unknown as { scanRepositoryWeb: (a: unknown) => Promise<{ cache: { getAll(): { filePath: string; summary: string }[] } }> }).scanRepositoryWeb;
    const result = await scan({ dirHandle: repo, userPrompt: 'Docs', agent: async (_s: string, user: string) => (prompts.push(user), 'ok') });
    return { prompts, tree: result.cache.getAll()[0].summary };
  }, files);
  const kept = ['.gitignore', 'readme.md', 'src/.gitignore', 'src/app.ts'];
  expect(sent.tree.split('\n').slice(3).sort()).toEqual(kept);
  expect(sent.prompts.map((p) => /^File path: (.*)$/m.exec(p)?.[1]).sort()).toEqual(kept);
  expect(sent.prompts.filter((p) => /SECRET|TOKEN/.test(p))).toEqual([]);
  await context.close();
});
