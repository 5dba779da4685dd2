// The documentation action: ignore rules, the scan of a real repository folder through the shell's
// services, the synthesis with its batches and merge passes, and the whole run from the runner.
import { execFileSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import * as nodePath from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAIStandin, type AIStandin } from '../../../tests/standins/ai.mjs';
import { createAppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { FileSummaryCache, GitignoreMatcher, scanRepositoryDesktop, TREE_PATH } from './repoScanner';
import { batchRecords, formatSummaries, generateDocumentation, LOCAL_SYNTHESIS_THRESHOLD } from './docGenerator';
import { createAIRunner, createAIRunStore, IDLE_SCAN } from './runner';
import { installShellBridge } from './testing/shellBridge';

describe('ignore rules', () => {
  it.each([
    // [rules, path, ignored]
    [[], 'node_modules/x.js', false],
    [null, 'a/node_modules/x.js', true],
    [null, 'src/build', true],
    [null, '.git/HEAD', true],
    [[], 'img/Logo.PNG', true],
    [[], 'yarn.lock', true],
    [['*.log', '!keep.log'], 'keep.log', false],
    [['*.log', '!keep.log', 'keep*'], 'keep.log', true],
    [['/top.txt'], 'top.txt', true],
    [['/top.txt'], 'sub/top.txt', false],
    [['top.txt'], 'sub/top.txt', true],
    [['docs/*.md'], 'docs/a.md', true],
    [['docs/*.md'], 'x/docs/a.md', false],
    [['out/'], 'out', true],
    [['**/**/**/tmp'], 'a/b/tmp/x.txt', true],
    [['file?.txt'], 'file1.txt', true],
    [['[ab].txt'], 'b.txt', true],
  ] as const)('%j: %s ignored = %s', (rules, path, ignored) => {
    const m = rules === null ? GitignoreMatcher.fromText(null) : new GitignoreMatcher(rules);
    expect(m.isIgnored(path)).toBe(ignored);
  });

  it('skips and reports a rule that does not compile; repeated "**/" become one', () => {
    const m = new GitignoreMatcher(['[z-a].txt', '*.tmp']);
    expect(m.badRules.map((b) => b.line)).toEqual(['[z-a].txt']);
    expect(m.isIgnored('x.tmp')).toBe(true);
    expect(GitignoreMatcher.globToRegex('**/**/**/a', false)).toBe('(?:^|/)(?:.+/)?a(?:/|$)');
    // Thirty of them compile to the expression of one, which fails a deep path at once (kept as
    // written they would try each way of splitting the path's forty folders among them).
    const slow = new GitignoreMatcher(['**/'.repeat(30) + 'x']);
    expect(slow.rules[0].regex.source).toBe(new GitignoreMatcher(['**/x']).rules[0].regex.source);
    expect(slow.isIgnored('a/'.repeat(40) + 'y')).toBe(false);
  });
});

describe('synthesis', () => {
  const record = (filePath: string, n: number) => ({ filePath, fileType: 'ts', summary: 'x'.repeat(n) });
  const cacheOf = (...records: ReturnType<typeof record>[]) => {
    const c = new FileSummaryCache();
    for (const r of records) c.add(r);
    return c;
  };

  it('sends a text of exactly the threshold in one request and batches one character more', async () => {
    // "Documentation request: p\n\n--- a (ts) ---\n" + summary + "\n" = 42 + n characters.
    const fits = cacheOf(record('a', LOCAL_SYNTHESIS_THRESHOLD - 42));
    expect(formatSummaries(fits.getAll(), 'p')).toHaveLength(LOCAL_SYNTHESIS_THRESHOLD);
    const agent = vi.fn(async () => 'DOC');
    expect(await generateDocumentation({ cache: fits, userPrompt: 'p', agent })).toBe('DOC');
    expect(agent).toHaveBeenCalledTimes(1);
    agent.mockClear();
    await generateDocumentation({ cache: cacheOf(record('a', LOCAL_SYNTHESIS_THRESHOLD - 41)), userPrompt: 'p', agent });
    expect(agent).toHaveBeenCalledTimes(2); // one partial, one merge
    expect(batchRecords([record('a', 2000), record('b', 1000), record('c', 1), record('d', 5000)]).map((b) => b.length)).toEqual([2, 1, 1]);
  });

  it('stops merging when a pass no longer shortens the text, and gives the empty text once cancelled', async () => {
    const cache = cacheOf(...Array.from({ length: 6 }, (_, i) => record(`f${i}`, 2900)));
    let calls = 0;
    const stubborn = vi.fn(async () => {
      calls++;
      return 'y'.repeat(2900); // never shorter
    });
    const doc = await generateDocumentation({ cache, userPrompt: 'p', agent: stubborn });
    expect(doc.length).toBeGreaterThan(LOCAL_SYNTHESIS_THRESHOLD);
    expect(calls).toBeLessThan(20);

    const controller = new AbortController();
    const cancelling = vi.fn(async () => {
      controller.abort();
      return 'z';
    });
    expect(await generateDocumentation({ cache, userPrompt: 'p', signal: controller.signal, agent: cancelling })).toBe('');
    expect(cancelling).toHaveBeenCalledTimes(1);
  });
});

describe('repository scan over a real folder', () => {
  let ai: AIStandin;
  let home: string;
  let repo: string;
  let bridge: ReturnType<typeof installShellBridge>;

  beforeAll(async () => {
    ai = await startAIStandin();
  });
  afterAll(() => ai.stop());

  beforeEach(() => {
    home = nodeFs.mkdtempSync(nodePath.join(tmpdir(), 'kevoai-docs-'));
    repo = nodePath.join(home, 'project');
    const put = (rel: string, content: string | Buffer) => {
      nodeFs.mkdirSync(nodePath.dirname(nodePath.join(repo, rel)), { recursive: true });
      nodeFs.writeFileSync(nodePath.join(repo, rel), content);
    };
    put('.git/HEAD', 'ref: refs/heads/main\n');
    put('.gitignore', '*.log\n!keep.log\n[z-a]bad\n/rootonly.txt\n');
    put('src/app.ts', 'export const app = 1;\n');
    put('keep.log', 'kept\n');
    put('other.log', 'ignored\n');
    put('rootonly.txt', 'ignored\n');
    put('sub/rootonly.txt', 'kept\n');
    put('empty.txt', '');
    put('logo.PNG', Buffer.from([0x89, 0x50, 0x4e, 0x47]));
    put('data.bin', Buffer.from([0x00, 0xff, 0x00]));
    put('big.txt', 'b'.repeat(51_201));
    nodeFs.symlinkSync(repo, nodePath.join(repo, 'loop'));
    nodeFs.mkdirSync(nodePath.join(home, '.rizurazede'));
    nodeFs.writeFileSync(
      nodePath.join(home, '.rizurazede', 'kevoai-config.env'),
      `KEVOAI_AGENT=Ollama\nKEVOAI_HOST=${ai.url}\nKEVOAI_MODEL=m\nKEVOAI_API_KEY=\n`,
    );
    bridge = installShellBridge({ home });
    ai.requests.length = 0;
    ai.respond = (req) => {
      const file = /^File path: (.*)$/m.exec(req.userPrompt);
      return file ? `Summary of ${file[1]}` : `# Documentation\n\n${req.userPrompt.length} chars of summaries`;
    };
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    bridge.uninstall();
    nodeFs.rmSync(home, { recursive: true, force: true });
    vi.restoreAllMocks();
  });

  it('summarises each kept file, never follows the link, cuts large files and skips unreadable ones', async () => {
    const progress: string[] = [];
    const result = await scanRepositoryDesktop({
      repoPath: repo,
      userPrompt: 'Overview please',
      onProgress: (done, total, path) => progress.push(`${done}/${total} ${path}`),
    });
    const kept = ['.gitignore', 'big.txt', 'data.bin', 'empty.txt', 'keep.log', 'src/app.ts', 'sub/rootonly.txt'];
    expect(progress.map((p) => p.replace(/ .*/, ''))).toEqual(kept.map((_, i) => `${i + 1}/${kept.length}`));
    expect(progress.map((p) => p.replace(/^\S+ /, '')).sort()).toEqual(kept);
    expect(result.cancelled).toBe(false);
    expect(result.badRules.map((b) => b.line)).toEqual(['[z-a]bad']);
    expect(result.cache.getByPath(TREE_PATH)?.summary.split('\n').slice(0, 3)).toEqual(['Repository: project', '', 'Files:']);
    expect(
      result.cache
        .getAll()
        .map((r) => r.filePath)
        .filter((p) => p !== TREE_PATH)
        .sort(),
    ).toEqual(['.gitignore', 'big.txt', 'keep.log', 'src/app.ts', 'sub/rootonly.txt']);
    const big = ai.requests.find((r) => r.userPrompt.startsWith('File path: big.txt'))!;
    expect(big.userPrompt).toContain('b'.repeat(51_200) + '\n\n[Content truncated — file exceeds 50 KB]\n--- END FILE CONTENT ---');
    expect(big.systemPrompt.endsWith('Describe how it fits into the larger project.')).toBe(true);
    expect(ai.requests.some((r) => r.userPrompt.includes('loop/'))).toBe(false);
  });

  it.each([
    ['git lists the files', true],
    ['git is not there: the walk', false],
  ] as const)('sends nothing that an ignore source excludes or that lies in a .git folder (%s)', async (_, withGit) => {
    nodeFs.rmSync(repo, { recursive: true });
    const put = (rel: string, content: string) => {
      nodeFs.mkdirSync(nodePath.dirname(nodePath.join(repo, rel)), { recursive: true });
      nodeFs.writeFileSync(nodePath.join(repo, rel), content);
    };
    const git = (cwd: string, ...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.org', ...args], { cwd, env: { PATH: process.env.PATH, HOME: home } });
    nodeFs.mkdirSync(repo);
    git(repo, 'init', '-q');
    put('.gitignore', '*.log\n');
    put('src/app.ts', 'export const app = 1;\n');
    put('src/.gitignore', 'secret.ts\n');
    put('src/secret.ts', 'SECRET-NESTED-IGNORE\n');
    put('debug.log', 'SECRET-ROOT-IGNORE\n');
    nodeFs.appendFileSync(nodePath.join(repo, '.git/info/exclude'), 'local.env\n');
    put('local.env', 'SECRET-EXCLUDE\n');
    put('vendor/lib/readme.md', 'SECRET-NESTED-REPO\n');
    git(nodePath.join(repo, 'vendor/lib'), 'init', '-q');
    nodeFs.appendFileSync(nodePath.join(repo, 'vendor/lib/.git/config'), '[remote "origin"]\n\turl = https://u:TOKEN-123@example.org/x.git\n');
    put('mod/.git', 'gitdir: ../elsewhere\n');
    put('mod/readme.md', 'SECRET-SUBMODULE\n');
    nodeFs.writeFileSync(nodePath.join(home, 'outside.md'), 'SECRET-OUTSIDE\n');
    nodeFs.symlinkSync(nodePath.join(home, 'outside.md'), nodePath.join(repo, 'link.md'));
    put('readme.md', '# Project\n');
    git(repo, 'add', '.gitignore', 'src', 'link.md', 'readme.md');
    git(repo, 'commit', '-q', '-m', 'first');
    // The user's own excludes file: git reads it, and so does the walk.
    nodeFs.mkdirSync(nodePath.join(home, '.config/git'), { recursive: true });
    nodeFs.writeFileSync(nodePath.join(home, '.config/git/ignore'), '*.pem\n');
    put('key.pem', 'SECRET-GLOBAL\n');
    bridge.uninstall();
    bridge = installShellBridge(withGit ? { home } : { home, git: false });

    const result = await scanRepositoryDesktop({ repoPath: repo, userPrompt: 'Docs' });
    const files = ['.gitignore', 'readme.md', 'src/.gitignore', 'src/app.ts'];
    expect(result.cache.getByPath(TREE_PATH)?.summary.split('\n').slice(3).sort()).toEqual(files);
    expect(ai.requests.map((r) => /^File path: (.*)$/m.exec(r.userPrompt)?.[1]).sort()).toEqual(files);
    expect(ai.requests.filter((r) => /SECRET|TOKEN/.test(r.userPrompt))).toEqual([]);
    const read = bridge.calls.filter((c) => c.cmd === 'plugin:fs|read_text_file').map((c) => String(c.args.path));
    // Only the walk reads git's own rules file; nothing else in a .git folder is read.
    expect(read.filter((p) => p.includes('/.git/'))).toEqual(withGit ? [] : [`${repo}/.git/info/exclude`]);
  });

  it('scans from the folder of a document below the repository\'s top', async () => {
    nodeFs.rmSync(repo, { recursive: true });
    nodeFs.mkdirSync(nodePath.join(repo, 'docs'), { recursive: true });
    execFileSync('git', ['init', '-q', repo]);
    nodeFs.writeFileSync(nodePath.join(repo, 'README.md'), '# Top\n');
    nodeFs.writeFileSync(nodePath.join(repo, 'docs', 'guide.md'), '# Guide\n');
    const result = await scanRepositoryDesktop({ repoPath: nodePath.join(repo, 'docs'), userPrompt: 'Docs' });
    expect(result.cache.getByPath(TREE_PATH)?.summary.split('\n').slice(3)).toEqual(['guide.md']);
    expect(ai.requests.map((r) => /^File path: (.*)$/m.exec(r.userPrompt)?.[1])).toEqual(['guide.md']);
  });

  it('runs from the panel runner: progress, then the generated document replaces the text', async () => {
    const app = createAppStore();
    app.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
    app.actions.setText('old text');
    app.actions.updateFile({ repoPath: repo, isGitRepo: true });
    const state = createAIRunStore();
    const seen: string[] = [];
    state.subscribe((s) => s.scanProgress.isScanning && seen.push(`${s.scanProgress.filesProcessed}/${s.scanProgress.totalFiles}`));
    const runner = createAIRunner({ app, ai: state, trackFeature: vi.fn(), trackError: vi.fn() });
    await runner.runAIAction('documentation', 'Document the project');
    expect(app.getState().text).toMatch(/^# Documentation\n\n\d+ chars of summaries\n$/);
    expect(state.getState().sessionResult).toEqual({ status: 'success', message: 'Documentation generated and inserted into editor.' });
    expect(state.getState().scanProgress).toEqual(IDLE_SCAN);
    expect(seen).toContain('7/7');
    expect(app.getState().toasts.map((t) => t.message)).toEqual([
      expect.stringMatching(/^Ignore rule "\[z-a\]bad" was skipped: .*Range out of order/),
      'KevoAI (documentation) — documentation generated.',
    ]);
  });

  it('a cancel during the scan ends as "Scan cancelled." and keeps the document', async () => {
    const app = createAppStore();
    app.actions.setText('keep me');
    app.actions.updateFile({ repoPath: repo, isGitRepo: true });
    const state = createAIRunStore();
    const runner = createAIRunner({ app, ai: state, trackFeature: vi.fn(), trackError: vi.fn() });
    ai.inject({ agent: 'ollama', delayMs: 2_000 });
    const running = runner.runAIAction('documentation', 'Docs');
    await vi.waitFor(() => expect(ai.requests.length).toBe(1));
    runner.cancel();
    await running;
    expect(state.getState().sessionResult).toEqual({ status: 'info', message: 'Scan cancelled.' });
    expect(app.getState().text).toBe('keep me');
  });
});
