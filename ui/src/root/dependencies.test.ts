// The folder rules of the interface. Imports run one way, down the layers below; folders on one
// layer do not import each other, and no folders import each other in a loop. A feature reaches
// another feature, and the application state, only through its index.ts; the shared folders below
// the features may be reached file by file; the root alone loads features' register.ts.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = path.resolve(__dirname, '..');

/** From the top down. A folder imports only folders of the layers under its own. */
const LAYERS: readonly (readonly string[])[] = [
  // The root: the window, the bars, the workspace and the feature wiring; nothing imports it.
  ['root'],
  // Features, each layer above the ones it uses.
  ['export'],
  ['notes', 'import', 'language'],
  ['cloud', 'git', 'ai', 'themes', 'dialogs', 'preview'],
  ['files', 'editor', 'analytics', 'team'],
  // Shared: the application state, registries and hosts; the formats and connections features
  // share; the kit, texts, the current-file record, the gate to the shell and the settings.
  ['app'],
  ['vault', 'realtime', 'markdown'],
  ['ui-kit', 'i18n'],
  ['document', 'platform', 'config', 'locales'],
];
const LAYER = new Map(LAYERS.flatMap((folders, depth) => folders.map((folder) => [folder, depth] as const)));
/** Reached file by file; the others only through their index.ts. */
const SHARED = new Set(['vault', 'realtime', 'markdown', 'ui-kit', 'i18n', 'platform', 'config', 'locales']);
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.mock\(\s*|declare\s+module\s+)['"]([^'"]+)['"]/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(ts|tsx|js|mjs)$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [full] : [];
  });
}

/** The top folder under src and the rest of the path, without extension and "/index". */
function place(file: string): { top: string; inner: string } {
  const parts = path.relative(SRC, file).replace(/\.(tsx?|jsx?|mjs|json|css)$/, '').split(path.sep);
  const [top, ...rest] = parts;
  const inner = rest.join('/').replace(/(^|\/)index$/, '');
  return { top, inner };
}

const isTestCode = (file: string) => /\.test\.tsx?$/.test(file) || file.split(path.sep).includes('testing');

/** The folder an import reaches from another folder, or null (a package, a style sheet, the same folder). */
function crossing(fromFile: string, specifier: string): { from: string; to: string; inner: string } | null {
  // Packages, and style sheets (harness pages load the application's sheet), are not modules of a folder.
  if (!specifier.startsWith('.') || specifier.endsWith('.css')) return null;
  if (!fromFile.slice(SRC.length + 1).includes(path.sep)) return null; // main.tsx, test-setup.ts
  const from = place(fromFile).top;
  const to = place(path.resolve(path.dirname(fromFile), specifier));
  if (to.top === from || to.top === '..') return null; // within the folder; stand-ins and scripts
  return { from, to: to.top, inner: to.inner };
}

/** Why the import breaks the rules, or null when it keeps them. */
function violation(fromFile: string, specifier: string): string | null {
  const step = crossing(fromFile, specifier);
  if (!step) return null;
  const { from, to, inner } = step;
  for (const folder of [from, to]) if (!LAYER.has(folder)) return `${folder} has no layer`;
  const [above, below] = [LAYER.get(from)!, LAYER.get(to)!];
  if (below === above) return `${from} imports ${to} on its own layer`;
  if (below < above) return `${from} imports ${to} from a layer above`;
  if (SHARED.has(to) || inner === '') return null;
  if (from === 'root' && inner === 'register') return null;
  // Test helpers of a feature (its testing/ folder) serve the tests of every feature.
  if (isTestCode(fromFile) && inner.startsWith('testing/')) return null;
  return `${from} reaches into ${to}/${inner}`;
}

/** Each loop of folders that import each other, as the path round it, starting from its first name in order. */
function cycles(imports: ReadonlyMap<string, ReadonlySet<string>>): string[] {
  const found: string[] = [];
  const seen = new Set<string>();
  for (const start of [...imports.keys()].sort()) {
    // The shortest way from the start back to itself, breadth first; a loop is told once.
    const cameFrom = new Map<string, string>();
    const queue = [start];
    while (queue.length > 0) {
      const at = queue.shift()!;
      for (const next of [...(imports.get(at) ?? [])].sort()) {
        if (next === start) {
          const loop = [start];
          for (let back = at; back !== start; back = cameFrom.get(back)!) loop.splice(1, 0, back);
          const key = [...loop].sort().join(' ');
          if (!seen.has(key)) found.push([...loop, start].join(' -> '));
          seen.add(key);
          queue.length = 0;
          break;
        }
        if (!cameFrom.has(next) && next !== start) {
          cameFrom.set(next, at);
          queue.push(next);
        }
      }
    }
  }
  return found;
}

function importsOfTree(): { file: string; specifier: string; declared: boolean }[] {
  return sourceFiles(SRC).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((match) => ({
      file,
      specifier: match[1],
      declared: match[0].startsWith('declare'),
    })),
  );
}

describe('folder rule', () => {
  const tree = importsOfTree();

  it('imports run down the layers, and features import other features and the application state only through their index.ts', () => {
    const found: string[] = [];
    for (const { file, specifier, declared } of tree) {
      // Features add their dialog kinds and integrations by augmenting the registries' maps in place.
      if (declared && /(^|\/)app\/(dialogs|plugins)$/.test(specifier)) continue;
      const why = violation(file, specifier);
      if (why) found.push(`${path.relative(SRC, file)}: '${specifier}' (${why})`);
    }
    expect(found).toEqual([]);
  });

  it('no folders import each other in a loop', () => {
    const imports = new Map<string, Set<string>>();
    for (const { file, specifier } of tree) {
      const step = crossing(file, specifier);
      if (step) imports.set(step.from, (imports.get(step.from) ?? new Set()).add(step.to));
    }
    expect(cycles(imports)).toEqual([]);
  });

  it('only the root and the ui-kit draw icons from react-icons/fa6, so dialog icons stay out of the main chunk', () => {
    const mainChunk = ['root', 'ui-kit'].map((folder) => path.join(SRC, folder) + path.sep);
    const found = sourceFiles(SRC).filter(
      (file) => !mainChunk.some((folder) => file.startsWith(folder)) && /['"]react-icons\/fa6['"]/.test(readFileSync(file, 'utf8')),
    );
    expect(found.map((file) => path.relative(SRC, file))).toEqual([]);
  });

  it('nothing but the logger writes to the console (tests, test helpers and harness pages aside)', () => {
    const found = sourceFiles(SRC)
      .filter((file) => !isTestCode(file) && !file.split(path.sep).includes('harness'))
      .filter((file) => file !== path.join(SRC, 'platform', 'logger.ts'))
      .filter((file) => /\bconsole\.(log|warn|error|info|debug)\(/.test(readFileSync(file, 'utf8')));
    expect(found.map((file) => path.relative(SRC, file))).toEqual([]);
  });

  it.each([
    ['git/GitDialog.tsx', '../files', null],
    ['git/GitDialog.tsx', '../files/fileFlows', 'git reaches into files/fileFlows'],
    ['git/GitDialog.tsx', '../app/state', 'git reaches into app/state'],
    ['git/GitDialog.tsx', '../app', null],
    ['git/GitDialog.tsx', '../platform/window', null],
    ['git/deep/x.ts', '../../ui-kit/ModalFrame', null],
    ['root/features.ts', '../git/register', null],
    ['root/App.tsx', '../app', null],
    ['root/App.tsx', '../app/hosts', 'root reaches into app/hosts'],
    ['notes/register.ts', '../git/register', 'notes reaches into git/register'],
    ['main.tsx', './root/App', null],
    ['git/x.test.ts', '../files/testing/desktopBridge', null],
    ['git/x.ts', '../files/testing/desktopBridge', 'git reaches into files/testing/desktopBridge'],
    ['preview/harness/preview.tsx', '../../root/App.css', null],
    // Down the layers; the shared formats and connections file by file.
    ['team/chatService.ts', '../vault', null],
    ['team/KevoTeamPanel.tsx', '../realtime/firebase', null],
    ['analytics/analytics.ts', '../realtime', null],
    // Up, or sideways.
    ['ui-kit/Thing.tsx', '../files', 'ui-kit imports files from a layer above'],
    ['app/track.ts', '../analytics', 'app imports analytics from a layer above'],
    ['app/features.ts', '../git/register', 'app imports git from a layer above'],
    ['vault/qvlt.ts', '../app', 'vault imports app from a layer above'],
    ['files/fileFlows.ts', '../git', 'files imports git from a layer above'],
    ['analytics/analytics.ts', '../team', 'analytics imports team on its own layer'],
    ['i18n/x.test.ts', '../ui-kit', 'i18n imports ui-kit on its own layer'],
    ['export/x.ts', '../root', 'export imports root from a layer above'],
    ['newfeature/x.ts', '../app', 'newfeature has no layer'],
  ])('%s importing %s: %s', (from, specifier, expected) => {
    expect(violation(path.join(SRC, from), specifier)).toBe(expected);
  });

  it.each([
    ['none', { git: ['files', 'app'], files: ['app'], app: [] }, []],
    ['two folders', { app: ['analytics'], analytics: ['app'] }, ['analytics -> app -> analytics']],
    [
      'the shortest way round each loop, once',
      { app: ['analytics'], analytics: ['team'], team: ['files'], files: ['app'], git: ['files'], root: ['git', 'app'] },
      ['analytics -> team -> files -> app -> analytics'],
    ],
    ['two loops', { a: ['b'], b: ['a', 'c'], c: ['d'], d: ['c'] }, ['a -> b -> a', 'c -> d -> c']],
  ])('loops of folders: %s', (_, graph, expected) => {
    const imports = new Map(Object.entries(graph).map(([folder, to]) => [folder, new Set(to)] as const));
    expect(cycles(imports)).toEqual(expected);
  });
});
