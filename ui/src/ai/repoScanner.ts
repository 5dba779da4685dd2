// The repository scan of the documentation action: walk the repository (skipping what the ignore
// rules, the default list and the binary extensions exclude) and ask the agent for a short summary
// of each file. One walk over a small source interface serves the browser's directory handles and
// the desktop file-system service alike.
import { createLogger, fs, shell } from '../platform';
import { callAgent, isCancelled, type RequestOptions } from './agents';
import { FILE_SUMMARY_INSTRUCTION, FOCUS_SENTENCES } from './prompts.generated';

export const BINARY_EXTENSIONS = [
  '.png', '.jpg', '.jpeg', '.gif', '.bmp', '.ico', '.svg', '.woff', '.woff2', '.ttf', '.eot',
  '.mp3', '.mp4', '.zip', '.tar', '.gz', '.exe', '.dll', '.so', '.dylib', '.pdf', '.lock',
] as const;
export const DEFAULT_IGNORE_PATTERNS = ['.git', 'node_modules', 'dist', 'build', '__pycache__'] as const;
export const FILE_CUT = 50 * 1024;
export const TREE_PATH = '__directory_tree__';

export interface FileSummaryRecord {
  filePath: string;
  fileType: string;
  summary: string;
}

export class FileSummaryCache {
  private records = new Map<string, FileSummaryRecord>();
  add(record: FileSummaryRecord): void {
    this.records.delete(record.filePath);
    this.records.set(record.filePath, record);
  }
  getAll(): FileSummaryRecord[] {
    return [...this.records.values()];
  }
  getByPath(path: string): FileSummaryRecord | undefined {
    return this.records.get(path);
  }
  clear(): void {
    this.records.clear();
  }
  get size(): number {
    return this.records.size;
  }
}

export interface IgnoreRule {
  regex: RegExp;
  negated: boolean;
}

/** Whether a path runs through git's own folder (the repository's or a nested one's). */
export const hasGitSegment = (path: string): boolean => path.replace(/\\/g, '/').split('/').includes('.git');

const isBinary = (path: string): boolean => {
  const dot = path.lastIndexOf('.');
  return dot >= 0 && (BINARY_EXTENSIONS as readonly string[]).includes(path.slice(dot).toLowerCase());
};

const ignoreLines = (text: string) => text.split(/\r?\n/);

/** The rules of one ignore file (last match wins) plus the fixed skips. */
export class GitignoreMatcher {
  readonly rules: IgnoreRule[] = [];
  /** Rules that could not be compiled: skipped, with the reason. */
  readonly badRules: { line: string; reason: string }[] = [];

  constructor(lines: readonly string[]) {
    for (const line of lines) {
      try {
        const rule = GitignoreMatcher.parseLine(line);
        if (rule) this.rules.push(rule);
      } catch (err) {
        this.badRules.push({ line, reason: err instanceof Error ? err.message : String(err) });
      }
    }
  }

  /** Rules from the ignore file's text, or the defaults when there is none. */
  static fromText(text: string | null): GitignoreMatcher {
    return new GitignoreMatcher(text === null ? DEFAULT_IGNORE_PATTERNS : ignoreLines(text));
  }

  static async fromDirHandle(dir: FileSystemDirectoryHandle): Promise<GitignoreMatcher> {
    let text: string | null = null;
    try {
      const handle = await dir.getFileHandle('.gitignore');
      text = await (await handle.getFile()).text();
    } catch {
      text = null;
    }
    return GitignoreMatcher.fromText(text);
  }

  /** One line as a rule; nothing for blanks and comments. Throws when the rule does not compile. */
  static parseLine(line: string): IgnoreRule | undefined {
    let rule = line.replace(/\s+$/, '');
    if (rule === '' || rule.startsWith('#')) return undefined;
    let negated = false;
    if (rule.startsWith('!')) {
      negated = true;
      rule = rule.slice(1);
    }
    rule = rule.replace(/^\s+/, '');
    if (rule === '') return undefined;
    if (rule.endsWith('/')) rule = rule.slice(0, -1);
    let anchored = false;
    if (rule.startsWith('/')) {
      anchored = true;
      rule = rule.slice(1);
    }
    if (rule.includes('/')) anchored = true;
    return { regex: new RegExp(GitignoreMatcher.globToRegex(rule, anchored)), negated };
  }

  static globToRegex(glob: string, anchored: boolean): string {
    // Runs of "**/" mean the same as one and would only make the expression slow.
    const g = glob.replace(/(?:\*\*\/){2,}/g, '**/');
    let body = '';
    for (let i = 0; i < g.length; i++) {
      const c = g[i];
      if (c === '*' && g[i + 1] === '*' && g[i + 2] === '/') {
        body += '(?:.+/)?';
        i += 2;
      } else if (c === '*' && g[i + 1] === '*') {
        body += '.*';
        i += 1;
      } else if (c === '*') body += '[^/]*';
      else if (c === '?') body += '[^/]';
      else if (c === '[') {
        const close = g.indexOf(']', i + 1);
        if (close < 0) body += '\\[';
        else {
          body += g.slice(i, close + 1);
          i = close;
        }
      } else if (c === '.') body += '\\.';
      else if ('{}()+^$|\\'.includes(c)) body += '\\' + c;
      else body += c;
    }
    return anchored ? `^${body}(?:/|$)` : `(?:^|/)${body}(?:/|$)`;
  }

  static matchesPattern(path: string, pattern: RegExp | string): boolean {
    return (typeof pattern === 'string' ? new RegExp(pattern) : pattern).test(path);
  }

  /** What the last matching rule says of the path (true: ignored), or undefined when none matches. */
  decide(path: string): boolean | undefined {
    let ignored: boolean | undefined;
    for (const rule of this.rules) if (rule.regex.test(path)) ignored = !rule.negated;
    return ignored;
  }

  isIgnored(rawPath: string): boolean {
    const path = rawPath.replace(/\\/g, '/');
    return hasGitSegment(path) || isBinary(path) || this.decide(path) === true;
  }
}

/**
 * Every ignore file git honours inside a repository, as git weighs them: a folder's own
 * ".gitignore" before its parents', the root one before ".git/info/exclude"; within one file the
 * last matching rule decides. Rules of a folder's file are relative to that folder.
 */
export class IgnoreRules {
  /** Lowest precedence first. */
  private levels: { base: string; matcher: GitignoreMatcher }[] = [];

  add(base: string, matcher: GitignoreMatcher): void {
    this.levels.push({ base, matcher });
  }

  get badRules(): { line: string; reason: string }[] {
    return this.levels.flatMap((l) => l.matcher.badRules);
  }

  isIgnored(rawPath: string): boolean {
    const path = rawPath.replace(/\\/g, '/');
    if (hasGitSegment(path) || isBinary(path)) return true;
    for (let i = this.levels.length - 1; i >= 0; i--) {
      const { base, matcher } = this.levels[i];
      if (base && !path.startsWith(`${base}/`)) continue;
      const decided = matcher.decide(base ? path.slice(base.length + 1) : path);
      if (decided !== undefined) return decided;
    }
    return false;
  }

  /** Ignored itself or inside an ignored folder (a listed path whose folders the walk never saw). */
  isIgnoredWithin(path: string): boolean {
    const parts = path.split('/');
    return parts.some((_, i) => this.isIgnored(parts.slice(0, i + 1).join('/')));
  }
}

export function truncateFileContent(text: string): string {
  return text.length <= FILE_CUT ? text : text.slice(0, FILE_CUT) + '\n\n[Content truncated — file exceeds 50 KB]';
}

export type SummaryFocus = keyof typeof FOCUS_SENTENCES;

export function detectSummaryFocus(prompt: string): SummaryFocus {
  const p = prompt.toLowerCase();
  if (p.includes('diagram')) return 'diagram';
  if (p.includes('overview') || p.includes('architecture')) return 'overview';
  if (p.includes('folder') || p.includes('structure')) return 'folder';
  return 'default';
}

export function getFileType(path: string): string {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? 'text' : path.slice(dot + 1).toLowerCase();
}

export function buildFileSummaryPrompt(
  path: string,
  content: string,
  prompt: string,
  focus: SummaryFocus,
): { systemPrompt: string; userPromptText: string } {
  return {
    systemPrompt: FILE_SUMMARY_INSTRUCTION + FOCUS_SENTENCES[focus],
    userPromptText: [
      `File path: ${path}`,
      `User documentation request: ${prompt}`,
      '',
      '--- BEGIN FILE CONTENT ---',
      content,
      '--- END FILE CONTENT ---',
      '',
      'Provide a brief 2-4 sentence summary of this file based ONLY on the content above.',
    ].join('\n'),
  };
}

export interface RepoEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

/** What a scan needs of a repository, wherever it lives. Paths are repository-relative with "/". */
export interface RepoSource {
  readonly name: string;
  /** Log tag of this kind of scan. */
  readonly tag: string;
  hasGitDir(): Promise<boolean>;
  /** The text of an ignore file (".gitignore", "<folder>/.gitignore", ".git/info/exclude"), or null when there is none or it cannot be read. */
  readIgnoreFile(path: string): Promise<string | null>;
  /** The text of the user's own global excludes file, or null when there is none. */
  readUserExcludes?(): Promise<string | null>;
  /** The entries of a folder ("" is the top). */
  list(dir: string): Promise<RepoEntry[]>;
  readText(path: string): Promise<string>;
  /**
   * The files git itself lists (tracked, and untracked ones no ignore source excludes), each a
   * regular file and not reached through a link; null when git cannot tell.
   */
  gitFiles?(): Promise<string[] | null>;
}

export type ScanProgress = (done: number, total: number, path: string) => void;

export interface ScanResult {
  cache: FileSummaryCache;
  cancelled: boolean;
  /** Ignore rules that were skipped because they could not be compiled. */
  badRules: { line: string; reason: string }[];
}

/**
 * Kept paths in the order the source lists them. Symbolic links are never followed; a folder that
 * holds a repository of its own is left out, as git leaves it out; a folder's ignore file applies
 * below it.
 */
async function walk(source: RepoSource, rules: IgnoreRules, dir: string, out: string[], signal?: AbortSignal) {
  if (signal?.aborted) return;
  const entries = await source.list(dir);
  if (dir && entries.some((e) => e.name === '.git')) return;
  if (dir && entries.some((e) => e.name === '.gitignore' && e.isFile)) {
    const text = await source.readIgnoreFile(`${dir}/.gitignore`);
    if (text !== null) rules.add(dir, new GitignoreMatcher(ignoreLines(text)));
  }
  for (const entry of entries) {
    if (entry.isSymlink) continue;
    const path = dir ? `${dir}/${entry.name}` : entry.name;
    if (rules.isIgnored(path)) continue;
    if (entry.isDirectory) await walk(source, rules, path, out, signal);
    else if (entry.isFile) out.push(path);
  }
}

/**
 * The files to summarise, never one inside a ".git" folder: git's own list when it can give one,
 * less what the root ignore file (or the default list) and the binary extensions exclude; else a
 * walk under the user's global excludes file, ".git/info/exclude", the root ignore file and each
 * folder's own.
 */
async function keptPaths(source: RepoSource, signal?: AbortSignal): Promise<{ paths: string[]; rules: IgnoreRules }> {
  const listed = source.gitFiles ? await source.gitFiles() : null;
  const rules = new IgnoreRules();
  if (!listed) {
    for (const text of [await source.readUserExcludes?.(), await source.readIgnoreFile('.git/info/exclude')])
      if (typeof text === 'string') rules.add('', new GitignoreMatcher(ignoreLines(text)));
  }
  rules.add('', GitignoreMatcher.fromText(await source.readIgnoreFile('.gitignore')));
  let paths: string[] = [];
  if (listed) paths = listed.filter((p) => !rules.isIgnoredWithin(p));
  else await walk(source, rules, '', paths, signal);
  return { paths: paths.filter((p) => !hasGitSegment(p)), rules };
}

export interface ScanOptions {
  userPrompt: string;
  onProgress?: ScanProgress;
  signal?: AbortSignal;
  /** The agent (tests); defaults to {@link callAgent}. */
  agent?: (system: string, user: string, options?: RequestOptions) => Promise<string>;
}

/** Summarises every kept file of the repository, one request per file. */
export async function scanRepository(source: RepoSource, options: ScanOptions): Promise<ScanResult> {
  const log = createLogger(source.tag, { always: true });
  const agent = options.agent ?? callAgent;
  const { signal, userPrompt } = options;
  const { paths, rules } = await keptPaths(source, signal);
  for (const bad of rules.badRules) log.warn(`Skipped ignore rule "${bad.line}": ${bad.reason}`);
  log.log(`Found ${paths.length} files to scan`);

  const cache = new FileSummaryCache();
  const name = source.name || 'repository';
  cache.add({ filePath: TREE_PATH, fileType: 'tree', summary: [`Repository: ${name}`, '', 'Files:', ...paths].join('\n') });
  const focus = detectSummaryFocus(userPrompt);
  const cancelled = (): ScanResult => {
    cache.clear();
    return { cache, cancelled: true, badRules: rules.badRules };
  };
  let skipped = 0;
  for (let i = 0; i < paths.length; i++) {
    const path = paths[i];
    if (signal?.aborted) return cancelled();
    try {
      const text = await source.readText(path);
      if (text.includes('\0')) throw new Error('not a text file');
      if (text !== '') {
        const prompts = buildFileSummaryPrompt(path, truncateFileContent(text), userPrompt, focus);
        const summary = await agent(prompts.systemPrompt, prompts.userPromptText, { signal });
        cache.add({ filePath: path, fileType: getFileType(path), summary });
      }
    } catch (err) {
      if (isCancelled(err) || signal?.aborted) return cancelled();
      log.error(`Error processing ${path}:`, err instanceof Error ? err.message : String(err));
      skipped++;
    }
    options.onProgress?.(i + 1, paths.length, path);
  }
  if (skipped > 0) log.warn(`Skipped ${skipped} / ${paths.length} files due to errors`);
  log.log(`Scan complete: ${cache.size - 1} file summaries cached (${skipped} skipped)`);
  return { cache, cancelled: false, badRules: rules.badRules };
}

/** A repository opened in the browser through a directory handle. */
export function webRepoSource(root: FileSystemDirectoryHandle): RepoSource {
  const folder = async (dir: string) => {
    let h = root;
    for (const part of dir.split('/').filter(Boolean)) h = await h.getDirectoryHandle(part);
    return h;
  };
  const readText = async (path: string) => {
    const parts = path.split('/');
    const file = parts.pop()!;
    return (await (await (await folder(parts.join('/'))).getFileHandle(file)).getFile()).text();
  };
  return {
    name: root.name,
    tag: 'RepoScanner',
    hasGitDir: async () => {
      try {
        await root.getDirectoryHandle('.git');
        return true;
      } catch {
        return false;
      }
    },
    readIgnoreFile: async (path) => {
      try {
        return await readText(path);
      } catch {
        return null;
      }
    },
    list: async (dir) => {
      const out: RepoEntry[] = [];
      const h = await folder(dir);
      for await (const entry of (h as unknown as { values(): AsyncIterable<FileSystemHandle> }).values()) {
        out.push({ name: entry.name, isDirectory: entry.kind === 'directory', isFile: entry.kind === 'file', isSymlink: false });
      }
      return out;
    },
    readText,
  };
}

/** A repository folder on this machine, read through the shell's file-system service. */
export function desktopRepoSource(repoPath: string): RepoSource {
  const root = repoPath.replace(/[\\/]+$/, '');
  const at = (rel: string) => (rel ? `${root}/${rel}` : root);
  return {
    name: root.split(/[\\/]/).pop() ?? '',
    tag: 'DesktopRepoScanner',
    // The folder of a document below the top is in its repository too, as the shell judges it.
    hasGitDir: async () => (await fs.exists(`${root}/.git`)) || (await shell.repositoryTop(root)) !== null,
    readIgnoreFile: async (path) => {
      try {
        return (await fs.exists(at(path))) ? await fs.readTextFile(at(path)) : null;
      } catch {
        return null;
      }
    },
    // A folder that cannot be read has no entries for the scan.
    list: async (dir) => {
      try {
        return await fs.readDir(at(dir));
      } catch {
        return [];
      }
    },
    readText: (path) => fs.readTextFile(at(path)),
    readUserExcludes: () => fs.readGitExcludes().catch(() => null),
    gitFiles: async () => {
      let out: shell.CommandOutput;
      try {
        out = await shell.execute(
          'git',
          ['-c', 'core.fsmonitor=false', 'ls-files', '--cached', '--others', '--exclude-standard', '-z'],
          { cwd: root, env: { GIT_TERMINAL_PROMPT: '0', LC_ALL: 'C' } },
        );
      } catch {
        return null;
      }
      if (out.code !== 0) return null;
      // A folder listed with a trailing "/" is a repository of its own, and so is one holding a
      // ".git" that git did not take for one; a tracked link or a path under a folder that became a
      // link is not read.
      const kinds = new Map<string, Promise<fs.FileInfo | null>>();
      const info = (rel: string) => {
        if (!kinds.has(rel)) kinds.set(rel, fs.lstat(at(rel)).catch(() => null));
        return kinds.get(rel)!;
      };
      const regular = async (rel: string) => {
        const parts = rel.split('/');
        for (let i = 1; i < parts.length; i++) {
          const dir = parts.slice(0, i).join('/');
          const kind = await info(dir);
          if (!kind?.isDirectory || kind.isSymlink || (await info(`${dir}/.git`))) return false;
        }
        const file = await info(rel);
        return !!file?.isFile && !file.isSymlink;
      };
      const paths = [...new Set(out.stdout.split('\0'))].filter((p) => p !== '' && !p.endsWith('/'));
      const keep = await Promise.all(paths.map(regular));
      return paths.filter((_, i) => keep[i]);
    },
  };
}

/** Browser scan: checks the handle, then scans. */
export async function scanRepositoryWeb(args: {
  dirHandle: FileSystemDirectoryHandle | null | undefined;
  userPrompt: string;
  onProgress?: ScanProgress;
  signal?: AbortSignal;
}): Promise<ScanResult> {
  if (!args.dirHandle) throw new Error('Please open a Git repository first via KevoGit.');
  const source = webRepoSource(args.dirHandle);
  if (!(await source.hasGitDir())) throw new Error('The opened folder is not a Git repository.');
  return scanRepository(source, args);
}

/** Desktop scan: checks the path, then scans. */
export async function scanRepositoryDesktop(args: {
  repoPath: string | null | undefined;
  userPrompt: string;
  onProgress?: ScanProgress;
  signal?: AbortSignal;
}): Promise<ScanResult> {
  if (!args.repoPath) throw new Error('No repository path provided. Please open a repository first via KevoGit.');
  const source = desktopRepoSource(args.repoPath);
  if (!(await source.hasGitDir())) throw new Error('The opened folder is not a Git repository (no .git directory found).');
  createLogger(source.tag, { always: true }).log(`Scanning repository: ${args.repoPath}`);
  return scanRepository(source, args);
}
