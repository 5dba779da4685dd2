// The folder rules of the interface: a feature reaches another feature only through its index.ts;
// the shared folders (platform, i18n, config, locales, ui-kit) reach no feature; the application
// root (app) is reached through its index.ts, and it alone loads features' register.ts.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = path.resolve(__dirname, '..');
const SHARED = new Set(['platform', 'i18n', 'config', 'locales', 'ui-kit']);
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

/** Why the import breaks the rule, or null when it keeps it. */
function violation(fromFile: string, specifier: string): string | null {
  // Packages, and style sheets (harness pages load the application's sheet), are not modules of a feature.
  if (!specifier.startsWith('.') || specifier.endsWith('.css')) return null;
  const from = place(fromFile);
  if (!fromFile.slice(SRC.length + 1).includes(path.sep)) return null; // main.tsx, test-setup.ts
  const to = place(path.resolve(path.dirname(fromFile), specifier));
  if (to.top === from.top || to.top === '..') return null; // within the folder; stand-ins and scripts
  if (SHARED.has(to.top)) return null;
  if (SHARED.has(from.top)) return `shared folder ${from.top} imports ${to.top}`;
  if (to.inner === '') return null;
  if (from.top === 'app' && to.inner === 'register') return null;
  // Test helpers of a feature (its testing/ folder) serve the tests of every feature.
  if (isTestCode(fromFile) && to.inner.startsWith('testing/')) return null;
  return `${from.top} reaches into ${to.top}/${to.inner}`;
}

describe('folder rule', () => {
  it('features import other features and the root only through their index.ts', () => {
    const found: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const text = readFileSync(file, 'utf8');
      for (const match of text.matchAll(IMPORT)) {
        // Features add their dialog kinds and integrations by augmenting the registries' maps in place.
        if (match[0].startsWith('declare') && /(^|\/)app\/(dialogs|plugins)$/.test(match[1])) continue;
        const why = violation(file, match[1]);
        if (why) found.push(`${path.relative(SRC, file)}: '${match[1]}' (${why})`);
      }
    }
    expect(found).toEqual([]);
  });

  it('only the root and the ui-kit draw icons from react-icons/fa6, so dialog icons stay out of the main chunk', () => {
    const mainChunk = ['app', 'ui-kit'].map((folder) => path.join(SRC, folder) + path.sep);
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
    ['app/features.ts', '../git/register', null],
    ['notes/register.ts', '../git/register', 'notes reaches into git/register'],
    ['ui-kit/Thing.tsx', '../files', 'shared folder ui-kit imports files'],
    ['main.tsx', './app/App', null],
    ['git/x.test.ts', '../files/testing/desktopBridge', null],
    ['git/x.ts', '../files/testing/desktopBridge', 'git reaches into files/testing/desktopBridge'],
    ['preview/harness/preview.tsx', '../../app/App.css', null],
  ])('%s importing %s: %s', (from, specifier, expected) => {
    expect(violation(path.join(SRC, from), specifier)).toBe(expected);
  });
});
