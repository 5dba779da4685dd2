// The repository scan of the documentation action: walk the repository (skipping what the ignore
// rules, the default list and the binary extensions exclude) and ask the agent for a short summary
// of each file. One walk over a small source interface serves the browser's directory handles and
// the desktop file-system service alike.
import { createLogger, fs } from '../platform';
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

/** The repository's root ignore rules (last match wins) plus the fixed skips. */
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
    return new GitignoreMatcher(text === null ? DEFAULT_IGNORE_PATTERNS : text.split(/\r?\n/));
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

  isIgnored(rawPath: string): boolean {
    const path = rawPath.replace(/\\/g, '/');
    if (path === '.git' || path.startsWith('.git/')) return true;
    const dot = path.lastIndexOf('.');
    if (dot >= 0 && (BINARY_EXTENSIONS as readonly string[]).includes(path.slice(dot).toLowerCase())) return true;
    let ignored = false;
    for (const rule of this.rules) if (rule.regex.test(path)) ignored = !rule.negated;
    return ignored;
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
  /** The root ignore file's text, or null when there is none or it cannot be read. */
  readIgnoreFile(): Promise<string | null>;
  /** The entries of a folder ("" is the top). */
  list(dir: string): Promise<RepoEntry[]>;
  readText(path: string): Promise<string>;
}

export type ScanProgress = (done: number, total: number, path: string) => void;

export interface ScanResult {
  cache: FileSummaryCache;
  cancelled: boolean;
  /** Ignore rules that were skipped because they could not be compiled. */
  badRules: { line: string; reason: string }[];
}

/** Kept paths in the order the source lists them. Symbolic links are never followed. */
async function walk(source: RepoSource, matcher: GitignoreMatcher, dir: string, out: string[], signal?: AbortSignal) {
  if (signal?.aborted) return;
  for (const entry of await source.list(dir)) {
    if (entry.isSymlink) continue;
    const path = dir ? `${dir}/${entry.name}` : entry.name;
    if (matcher.isIgnored(path)) continue;
    if (entry.isDirectory) await walk(source, matcher, path, out, signal);
    else if (entry.isFile) out.push(path);
  }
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
  const matcher = GitignoreMatcher.fromText(await source.readIgnoreFile());
  for (const bad of matcher.badRules) log.warn(`Skipped ignore rule "${bad.line}": ${bad.reason}`);
  const paths: string[] = [];
  await walk(source, matcher, '', paths, signal);
  log.log(`Found ${paths.length} files to scan`);

  const cache = new FileSummaryCache();
  const name = source.name || 'repository';
  cache.add({ filePath: TREE_PATH, fileType: 'tree', summary: [`Repository: ${name}`, '', 'Files:', ...paths].join('\n') });
  const focus = detectSummaryFocus(userPrompt);
  const cancelled = (): ScanResult => {
    cache.clear();
    return { cache, cancelled: true, badRules: matcher.badRules };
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
  return { cache, cancelled: false, badRules: matcher.badRules };
}

/** A repository opened in the browser through a directory handle. */
export function webRepoSource(root: FileSystemDirectoryHandle): RepoSource {
  const folder = async (dir: string) => {
    let h = root;
    for (const part of dir.split('/').filter(Boolean)) h = await h.getDirectoryHandle(part);
    return h;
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
    readIgnoreFile: async () => {
      try {
        return await (await (await root.getFileHandle('.gitignore')).getFile()).text();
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
    readText: async (path) => {
      const parts = path.split('/');
      const file = parts.pop()!;
      return (await (await (await folder(parts.join('/'))).getFileHandle(file)).getFile()).text();
    },
  };
}

/** A repository folder on this machine, read through the shell's file-system service. */
export function desktopRepoSource(repoPath: string): RepoSource {
  const root = repoPath.replace(/[\\/]+$/, '');
  const at = (rel: string) => (rel ? `${root}/${rel}` : root);
  return {
    name: root.split(/[\\/]/).pop() ?? '',
    tag: 'DesktopRepoScanner',
    hasGitDir: () => fs.exists(`${root}/.git`),
    readIgnoreFile: async () => {
      try {
        return (await fs.exists(at('.gitignore'))) ? await fs.readTextFile(at('.gitignore')) : null;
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
