import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { THEME_LIMITS, checkThemeImport, nameFromCssFile, unsafeThemeCss } from './themeCss';
import {
  applyStoredTheme,
  applyTheme,
  getCustomThemes,
  handleThemeImport,
  themeRefusedAtStart,
  CUSTOM_THEMES_KEY,
  THEME_CUSTOM_KEY,
  THEME_KEY,
} from './themes';
import { compareVersions, checkForUpdate, fetchLatestRelease, resetUpdateCheckForTests } from './updates';

const sheet = () => document.querySelector('link[data-theme]')?.getAttribute('href') ?? document.getElementById('custom-theme-style')?.textContent;

beforeEach(() => {
  localStorage.clear();
  document.head.innerHTML = '';
});

describe('stored theme', () => {
  it('a stored custom theme that is gone falls back to the default sheet and leaves the keys alone', () => {
    localStorage.setItem(THEME_KEY, 'gone');
    localStorage.setItem(THEME_CUSTOM_KEY, 'true');
    applyStoredTheme();
    expect(sheet()).toBe('themes/default.css');
    expect(document.body.getAttribute('data-theme')).toBe('default');
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(THEME_CUSTOM_KEY)]).toEqual(['gone', 'true']);
  });

  it.each(['{not json', '{"a":1}', '"text"'])('a corrupt custom list (%s) counts as empty', (raw) => {
    localStorage.setItem(CUSTOM_THEMES_KEY, raw);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(getCustomThemes()).toEqual([]);
  });

  it('importing a name twice replaces the theme; switching leaves one sheet in the document', () => {
    handleThemeImport('My Theme', 'one', ':root { --bg-root: #111; }');
    const id = handleThemeImport('My Theme', 'two', ':root { --bg-root: #222; }');
    expect(id).toBe('my-theme');
    expect(getCustomThemes().map((t) => [t.id, t.description])).toEqual([['my-theme', 'two']]);
    expect(sheet()).toContain('#222');
    applyTheme('ocean-blue');
    expect(document.querySelectorAll('link[data-theme], #custom-theme-style')).toHaveLength(1);
    expect(sheet()).toBe('themes/ocean-blue.css');
  });
});

describe('imported theme sheets are data only', () => {
  it.each([
    ['@import url(http://x.test/a.css); :root{--a:1}'],
    ['@\\69mport "http://x.test/a.css"; :root{--a:1}'],
    ['@IMPORT url(http://x.test/a.css) screen; :root{--a:1}'],
    [':root{--a:1} input[value$="a"]{background:url(http://x.test/k/a)}'],
    [":root{--a:1} a{background:url('//x.test/k')}"],
    [':root{--a:1} a{background:\\75 rl(http://x.test/k)}'],
    [':root{--a:1} a{background-image:image-set("https://x.test/a.png" 1x)}'],
    [':root{--a:1} a{background-image:image-set(url(https://x.test/a.png) 1x)}'],
    [':root{--a:1} a{background-image:-webkit-image-set(url(https://x.test/a.png) 1x)}'],
    [':root{--a:1} a{background-image:-webkit-cross-fade(url(https://x.test/a.png), linear-gradient(red, red), 50%)}'],
    [':root{--a:"/*"} a{background:url(https://x.test/c)} :root{--b:"*/"}'],
    [':root{--bg-root:\\75 rl(https://x.test/v)}'],
    [':root{--bg-root:image-set("https://x.test/v" 1x)}'],
    [':root{--a:1} a{width:expression(alert(1))}'],
    [':root{--a:1} a{background:url(javascript:alert(1))}'],
    [':root{--a:1} @font-face{font-family:x;src:url(https://x.test/f.woff)}'],
  ])('refuses %s', (css) => {
    expect(unsafeThemeCss(css)).not.toBeNull();
    expect(checkThemeImport('x', css)).toBe('error_unsafe_css');
  });

  it('the page gets only checked variables of root rules, never the imported text', () => {
    handleThemeImport(
      'Mine',
      '',
      [
        ':root { --bg-root: #123; --link-color: rgb(1 2 3 / 50%); --y: var(--bg-root); --z: var(--nope); --s: "x}body{color:red" }',
        ':root { --url: url(data:image/png;base64,AAAA); --esc: \\75 rl(x); --fn: linear-gradient(red, blue); --w: var(--url) }',
        '[data-theme] { --t: red } input[value^="a"] { --u: red } .editor { border: 3px solid red }',
        '@media (prefers-color-scheme: light) { :root { --bg-root: #fff } }  @media print { :root { --p: red } }',
        '@supports (color: red) { :root { --q: red } }',
      ].join('\n'),
    );
    const text = sheet() ?? '';
    const own = text.split('}\n')[1];
    expect(own.match(/--[\w-]+: [^;]*/g)).toEqual(['--bg-root: #123', '--link-color: rgb(1 2 3 / 50%)', '--y: var(--bg-root)', '--t: red']);
    expect(text).toMatch(/@media \(prefers-color-scheme: light\) \{\n:root \{\n {2}--bg-root: #fff;\n\}/);
    for (const gone of ['url(', 'value', '3px', 'print', '@supports', 'body']) expect(text).not.toContain(gone);
  });

  it('what an imported theme leaves out takes the default theme\'s value, and the theme dialog keeps the default colours', () => {
    handleThemeImport('Sparse', '', ':root { --bg-modal: #fff; --color-text-modal: #fefefe }');
    const text = sheet() ?? '';
    const [defaults, own, dialog] = text.split('}\n');
    expect(defaults).toContain('--btn-help-bg: #d9f7d9;');
    expect(defaults.match(/--[\w-]+:/g)).toHaveLength(73);
    expect(own).toContain('--color-text-modal: #fefefe;');
    expect(dialog).toMatch(/^\.modal-content\.theme-modal \{/);
    expect(dialog).toContain('--bg-modal: #1e1e1e;');
    expect(dialog).toContain('--color-text-modal: #ffffff;');
  });

  /** The variables the page gets from an imported theme's own :root rule. */
  const kept = (css: string) => {
    handleThemeImport('Chain', '', css);
    return new Map([...(sheet() ?? '').split('}\n')[1].matchAll(/(--[\w-]+): ([^;]*);/g)].map((m) => [m[1], m[2]]));
  };
  const chain = (n: number, start: string) =>
    `:root { --v0: ${start}; ${Array.from({ length: n - 1 }, (_, i) => `--v${i + 1}: var(--v${i});`).join(' ')} }`;

  it('references resolve however long the chain: to a colour kept whole, to nothing dropped whole', () => {
    expect(kept(chain(THEME_LIMITS.variables, '#123')).size).toBe(THEME_LIMITS.variables);
    expect(kept(chain(THEME_LIMITS.variables, 'var(--nowhere)')).size).toBe(0);
  });

  it.each([
    ['a loop', ':root { --a: var(--b); --b: var(--c); --c: var(--a); --d: red; --e: var(--d) }', ['--d', '--e']],
    ['a variable naming itself', ':root { --bg-root: var(--bg-root); --x: var(--bg-root) }', ['--x']],
    ['a reference through a scheme block', ':root { --x: var(--y) } @media (prefers-color-scheme: dark) { :root { --y: red } }', ['--x']],
    [
      'values that double with each step',
      `:root { --d0: red; ${Array.from({ length: 24 }, (_, i) => `--d${i + 1}: color-mix(in srgb, var(--d${i}), var(--d${i}));`).join(' ')} }`,
      Array.from({ length: 8 }, (_, i) => `--d${i}`),
    ],
  ])('%s: what cannot resolve to a short colour is dropped, the rest kept', (_, css, names) => {
    expect([...kept(css).keys()]).toEqual(names);
  });

  it('the work of resolving grows with the sheet, not with its square', () => {
    // Counts lookups in sets and maps while a chain that resolves to nothing is read: doubling
    // the chain must not much more than double them.
    const meters: Array<[object, string]> = [
      [Set.prototype, 'has'],
      [Map.prototype, 'has'],
      [Map.prototype, 'get'],
    ];
    const work = (n: number) => {
      let count = 0;
      const reals = meters.map(([proto, name]) => Reflect.get(proto, name) as (...args: unknown[]) => unknown);
      meters.forEach(([proto, name], i) =>
        Reflect.set(proto, name, function (this: unknown, ...args: unknown[]) {
          count++;
          return reals[i].apply(this, args);
        }),
      );
      try {
        kept(chain(n, 'var(--nowhere)'));
      } finally {
        meters.forEach(([proto, name], i) => Reflect.set(proto, name, reals[i]));
      }
      return count;
    };
    expect(work(1600) / work(800)).toBeLessThan(2.5);
  });

  it('refuses a theme over the size or the variable limit, the size before the sheet is parsed', () => {
    const parse = vi.spyOn(CSSStyleSheet.prototype, 'replaceSync');
    const vars = (n: number) => `:root { ${Array.from({ length: n }, (_, i) => `--c${i}: #${(i % 4096).toString(16).padStart(3, '0')};`).join(' ')} }`;
    expect(checkThemeImport('Big', `:root { --a: #000; }\n/*${'x'.repeat(THEME_LIMITS.kilobytes * 1024)}*/`)).toBe('error_too_large');
    expect(checkThemeImport('Big', `:root { --a: #000; --é: "${'é'.repeat(THEME_LIMITS.kilobytes * 512)}" }`)).toBe('error_too_large');
    expect(parse).not.toHaveBeenCalled();
    expect(checkThemeImport('Many', vars(THEME_LIMITS.variables + 1))).toBe('error_too_many_variables');
    expect(checkThemeImport('Many', vars(THEME_LIMITS.variables))).toBeNull();
    parse.mockRestore();
  });

  it('a stored theme over a limit is not applied at start: the default theme is, and stored', () => {
    const big = `:root { --bg-root: #010203; }\n/*${'x'.repeat(THEME_LIMITS.kilobytes * 1024)}*/`;
    localStorage.setItem(CUSTOM_THEMES_KEY, JSON.stringify([{ id: 'big', name: 'Big One', description: '', css: big }]));
    localStorage.setItem(THEME_KEY, 'big');
    localStorage.setItem(THEME_CUSTOM_KEY, 'true');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parse = vi.spyOn(CSSStyleSheet.prototype, 'replaceSync');
    applyStoredTheme();
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    expect(sheet()).toBe('themes/default.css');
    expect(document.body.getAttribute('data-theme')).toBe('default');
    expect(themeRefusedAtStart()).toEqual({ name: 'Big One', limit: 'size' });
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(THEME_CUSTOM_KEY)]).toEqual(['default', 'false']);
    expect(getCustomThemes().map((t) => t.id)).toEqual(['big']);
  });

  it('form checks in order, and the file-name suggestion', () => {
    expect(checkThemeImport('  ', '')).toBe('error_name');
    expect(checkThemeImport('n', '  ')).toBe('error_css');
    expect(checkThemeImport('n', '.a { --x: 1 }')).toBe('error_invalid_css');
    expect(checkThemeImport('n', ':root { color: red }')).toBe('error_invalid_css');
    expect(checkThemeImport('n', ':root { --x: 1 }')).toBeNull();
    expect(nameFromCssFile('ocean-dark.css')).toBe('Ocean dark');
  });
});

describe('built-in theme sheets', () => {
  const dir = path.resolve(__dirname, '../../public/themes');
  const names = (file: string) => [...readFileSync(path.join(dir, file), 'utf8').split('@media')[0].matchAll(/^\s*(--[\w-]+):/gm)].map((m) => m[1]);
  it('six sheets define the default sheet\'s 73 variables in its order (Black & White adds one)', () => {
    const files = readdirSync(dir).filter((f) => f.endsWith('.css')).sort();
    expect(files).toEqual(['black-white.css', 'dark-high-contrast.css', 'default.css', 'jade-green.css', 'ocean-blue.css', 'sunset-orange.css']);
    const base = names('default.css');
    expect(base).toHaveLength(73);
    for (const f of files.filter((f) => f !== 'black-white.css')) expect(names(f)).toEqual(base);
    expect(names('black-white.css').filter((n) => n !== '--bg-button-hover')).toEqual(base);
  });
});

describe('versions and the release record', () => {
  it.each([
    ['2.1.1', '2.1.10', -1],
    ['2.1', '2.1.0', 0],
    ['2.1.1-beta', '2.1.0', 0],
    ['v2.2.0', '2.1.1', 1],
    ['2.1.1', 'v2.2.0', -1],
  ])('compareVersions(%s, %s) = %d', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    resetUpdateCheckForTests();
  });
  const answer = (body: string, ok = true) => vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status: ok ? 200 : 404 })));

  it.each([
    ['{"version":"v2.2.0","date":"d"}', true, { version: 'v2.2.0', date: 'd' }, true],
    ['{"version":"2.1.1"}', true, { version: '2.1.1', date: '' }, false],
    ['{"version":"2.1"}', true, { version: '2.1', date: '' }, false],
    ['{"version":""}', true, { version: 'unknown', date: '' }, false],
    ['not json', true, { version: 'unknown', date: '' }, false],
    ['{"version":"9.9.9"}', false, { version: 'unknown', date: '' }, false],
  ])('record %s (ok %s)', async (body, ok, release, newer) => {
    answer(body, ok);
    expect(await fetchLatestRelease()).toEqual(release);
    resetUpdateCheckForTests();
    expect((await checkForUpdate()).newer).toBe(newer);
  });

  it('an unreachable host gives unknown and no notice', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    expect(await checkForUpdate()).toMatchObject({ available: 'unknown', newer: false });
  });
});
